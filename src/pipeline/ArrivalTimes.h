#pragma once
// When received bytes came in. Every chunk read from the port is marked with the tick of its
// read; a byte's position in the received stream then gives the tick its chunk arrived at.
// Timing a fix by the arrival of its sentence rather than by when the drain step got round to
// the line keeps the drain's 35 ms out of the figure.
#include <QtGlobal>
#include <deque>

// A known arrival tick (not in the future), else now.
inline qint64 ArrivalOrNow(qint64 arrival, qint64 now) {
    return arrival > 0 && arrival <= now ? arrival : now;
}

class ArrivalTimes {
public:
    static constexpr size_t MaxMarks = 256;

    // A chunk of `bytes` bytes arrived at `tick`.
    void Mark(qint64 bytes, qint64 tick);
    // Bytes received so far: the position just after the newest byte.
    quint64 Received() const { return received_; }
    // The tick the byte at `position` (0-based in the received stream) arrived at; 0 when it is
    // older than the marks kept or not received yet.
    qint64 TickOf(quint64 position) const;

private:
    struct ChunkMark {
        quint64 start;  // position of the chunk's first byte
        quint64 end;    // position just after its last byte
        qint64 tick;
    };
    std::deque<ChunkMark> marks_;
    quint64 received_ = 0;
};
