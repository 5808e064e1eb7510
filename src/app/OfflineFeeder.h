#pragma once
#include <QByteArray>
#include <QByteArrayView>

class ManualClock;
class Session;

// Feeds recorded bytes through an offline session as a live link would deliver them: one
// drain step per chunk, 35 ms of simulated time per drain, the one-second tick every 1000 ms.
class OfflineFeeder {
public:
    OfflineFeeder(Session& session, ManualClock& clock, int chunkBytes, int drainMs = 35);
    void Feed(QByteArrayView bytes);
    void Finish();  // a last drain for what is still in the ring

    // Text logs saved with bare LF line ends get CR LF back; raw captures are fed as they are.
    // The head is taken for such a log when it holds no CR LF, is printable text, and at least
    // three in four of its lines that start with '$' are sentences with a valid checksum.
    static bool LooksLfOnly(QByteArrayView head);
    static constexpr int kLfOnlyTextPercent = 95;
    // The text with CR before every LF that has none; `lastWasCr` carries across pieces.
    static QByteArray RestoreCrLf(QByteArrayView bytes, bool* lastWasCr = nullptr);
    void SetLfOnly(bool on) { lfOnly_ = on; }

private:
    void DrainOnce(QByteArrayView chunk);
    void FeedChunks(QByteArrayView bytes);

    Session& session_;
    ManualClock& clock_;
    int chunkBytes_;
    int drainMs_;
    int sinceTick_ = 0;
    bool lfOnly_ = false;
    bool lastWasCr_ = false;
};
