#include "app/OfflineFeeder.h"

#include "app/Clock.h"
#include "app/Session.h"
#include "nmea/NmeaChecksum.h"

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
    if (head.contains("\r\n")) return false;
    // A text log is text: a binary capture has bytes of every value, LF and "\n$" among them.
    qsizetype text = 0;
    for (char c : head) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u < 0x7F) || u == '\n' || u == '\t') ++text;
    }
    if (text * 100 < head.size() * kLfOnlyTextPercent) return false;
    // And its sentence lines are mostly whole sentences. The last piece may be cut short by the
    // end of the head, so only lines that end in LF count.
    qsizetype sentences = 0;
    qsizetype wellFormed = 0;
    for (qsizetype from = 0;;) {
        const qsizetype lf = head.indexOf('\n', from);
        if (lf < 0) break;
        const QByteArrayView line = head.sliced(from, lf - from);
        if (line.startsWith('$')) {
            ++sentences;
            if (IsValidSentence(line)) ++wellFormed;
        }
        from = lf + 1;
    }
    return wellFormed > 0 && wellFormed * 4 >= sentences * 3;
}

void OfflineFeeder::Feed(QByteArrayView bytes) {
    if (!lfOnly_) {
        FeedChunks(bytes);
        return;
    }
    // A text log saved with bare line feeds: give each line the CR LF the receiver sent.
    FeedChunks(RestoreCrLf(bytes, &lastWasCr_));
}

QByteArray OfflineFeeder::RestoreCrLf(QByteArrayView bytes, bool* lastWasCr) {
    bool afterCr = lastWasCr && *lastWasCr;
    QByteArray fixed;
    fixed.reserve(bytes.size() + bytes.size() / 32);
    for (char c : bytes) {
        if (c == '\n' && !afterCr) fixed += '\r';
        fixed += c;
        afterCr = c == '\r';
    }
    if (lastWasCr) *lastWasCr = afterCr;
    return fixed;
}
