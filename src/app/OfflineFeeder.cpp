#include "app/OfflineFeeder.h"

#include "app/Clock.h"
#include "app/Session.h"

OfflineFeeder::OfflineFeeder(Session& session, ManualClock& clock, int chunkBytes, int drainMs)
    : session_(session), clock_(clock), chunkBytes_(qMax(1, chunkBytes)), drainMs_(drainMs) {}

void OfflineFeeder::FeedChunks(QByteArrayView bytes) {
    for (qsizetype at = 0; at < bytes.size(); at += chunkBytes_)
        DrainOnce(bytes.sliced(at, qMin<qsizetype>(chunkBytes_, bytes.size() - at)));
}

void OfflineFeeder::DrainOnce(QByteArrayView chunk) {
    session_.Pipeline().PushToRing(chunk);
    session_.Pipeline().DrainStep();
    clock_.Advance(drainMs_);
    sinceTick_ += drainMs_;
    if (sinceTick_ >= 1000) {
        sinceTick_ -= 1000;
        session_.OnSecondTick();
    }
}

void OfflineFeeder::Finish() {
    ReceivePipeline& pipe = session_.Pipeline();
    pipe.DrainStep();
    // A live link would see more data and more ticks; at the end of a recording, give the
    // stream recognition its second and cut what is left.
    if (pipe.State() != PsNmea) session_.OnSecondTick();
    if (pipe.State() == PsNmea && !pipe.rxTextBuffer.isEmpty()) pipe.ExtractSentences();
}

bool OfflineFeeder::LooksLfOnly(QByteArrayView head) {
    return !head.contains("\r\n") && head.contains("\n$");
}

void OfflineFeeder::Feed(QByteArrayView bytes) {
    if (!lfOnly_) {
        FeedChunks(bytes);
        return;
    }
    // A text log saved with bare line feeds: give each line the CR LF the receiver sent.
    QByteArray fixed;
    fixed.reserve(bytes.size() + bytes.size() / 32);
    for (char c : bytes) {
        if (c == '\n' && !lastWasCr_) fixed += '\r';
        fixed += c;
        lastWasCr_ = c == '\r';
    }
    FeedChunks(fixed);
}
