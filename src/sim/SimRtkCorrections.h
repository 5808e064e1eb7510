#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

// How the simulated RTK receiver reacts to the correction stream its host writes: it finds
// the RTCM 3 frames (checked with its own CRC-24Q), reports RTK float while they keep coming
// and RTK fixed once they have come steadily for a while, and falls back to a plain fix when
// they stop.
struct SimRtkTimings {
    int holdMs = 3000;      // a frame keeps the RTK solution alive this long
    int fixAfterMs = 5000;  // a steady stream this long turns float into fixed
};

// CRC-24Q worked bit by bit (the receiver's own, independent of the program's table).
uint32_t SimCrc24q(QByteArrayView bytes);

class SimRtkCorrections {
public:
    void SetTimings(const SimRtkTimings& timings) { timings_ = timings; }
    void Feed(QByteArrayView bytes, qint64 nowMs);
    // The GGA fix quality with a fix: 1 without corrections, 5 float, 4 fixed.
    int Quality(qint64 nowMs) const;
    quint64 GoodFrames() const { return goodFrames_; }
    quint64 BadFrames() const { return badFrames_; }

private:
    SimRtkTimings timings_;
    QByteArray pending_;
    quint64 goodFrames_ = 0;
    quint64 badFrames_ = 0;
    qint64 lastFrameMs_ = -1;
    qint64 streakStartMs_ = -1;
};
