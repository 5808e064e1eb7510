#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <map>

// RTCM 3 transport frame: D3, 6 reserved bits and a 10-bit length, the message (its first 12
// bits are the message number), then the 24-bit CRC-24Q of everything before it.
namespace Rtcm3 {
inline constexpr uint8_t Preamble = 0xD3;
inline constexpr int HeaderBytes = 3;
inline constexpr int CrcBytes = 3;
inline constexpr int MaxMessageBytes = 1023;

// CRC-24Q (polynomial 0x1864CFB, initial value 0) over the bytes.
uint32_t Crc24q(QByteArrayView bytes);
// A whole frame around a message (used by tests and benchmarks to make streams).
QByteArray BuildFrame(QByteArrayView message);
}  // namespace Rtcm3

// Counts the RTCM 3 frames of a correction stream as it passes: frames by message number, the
// frames whose CRC does not match, and when each number was seen last. The stream itself is not
// changed: this only watches what goes to the receiver. Fed with chunks cut anywhere.
class RtcmMonitor {
public:
    struct TypeStats {
        quint64 count = 0;
        qint64 firstMs = 0;
        qint64 lastMs = 0;
    };

    void Feed(QByteArrayView chunk, qint64 nowMs);
    void Reset();

    quint64 Frames() const { return frames_; }
    quint64 CrcErrors() const { return crcErrors_; }
    quint64 Bytes() const { return bytes_; }
    const std::map<int, TypeStats>& Types() const { return types_; }
    // Frames a second of one message number over the time it has been seen (0 with one frame).
    double Rate(int type) const;
    // Seconds since the last frame of that number (-1: never seen).
    double AgeSeconds(int type, qint64 nowMs) const;
    // One line per message number: "1074: 120 frames, 1.0/s, age 0.3 s".
    QList<QByteArray> SummaryLines(qint64 nowMs) const;

private:
    QByteArray pending_;
    quint64 frames_ = 0;
    quint64 crcErrors_ = 0;
    bool resyncing_ = false;  // after a damaged frame, until the next good one
    quint64 bytes_ = 0;
    std::map<int, TypeStats> types_;
};
