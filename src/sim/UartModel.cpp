#include "sim/UartModel.h"

#include <algorithm>
#include <cstdint>

namespace {

// Floor division for a possibly negative numerator (the listener also looks before the burst).
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// The sender's line: idle (1) before the burst, then per byte a start bit, 8 data bits LSB
// first and a stop bit, then idle again.
class SenderLine {
public:
    SenderLine(QByteArrayView burst, int64_t leadUnits, int64_t bitUnits)
        : burst_(burst), lead_(leadUnits), bit_(bitUnits), bits_(int64_t(burst.size()) * 10) {}

    int64_t BitCount() const { return bits_; }
    int64_t BitIndexAt(int64_t t) const { return FloorDiv(t - lead_, bit_); }
    int64_t BitStart(int64_t index) const { return lead_ + index * bit_; }

    int BitValue(int64_t index) const {
        if (index < 0 || index >= bits_) return 1;
        int inByte = int(index % 10);
        if (inByte == 0) return 0;
        if (inByte == 9) return 1;
        return (uint8_t(burst_[index / 10]) >> (inByte - 1)) & 1;
    }
    int LevelAt(int64_t t) const { return BitValue(BitIndexAt(t)); }

    // The first bit index after `index` whose value differs from `level`, or -1 when the line
    // keeps that level for good.
    int64_t NextChange(int64_t index, int level) const {
        int64_t i = std::max<int64_t>(index + 1, 0);
        while (i < bits_ && BitValue(i) == level) ++i;
        if (i < bits_) return i;
        return level == 0 ? bits_ : -1;  // after the burst the line is idle high
    }

private:
    QByteArrayView burst_;
    int64_t lead_;
    int64_t bit_;
    int64_t bits_;
};

}  // namespace

QByteArray ResampleUart(QByteArrayView burst, int senderBaud, int receiverBaud, int leadBits) {
    if (senderBaud <= 0 || receiverBaud <= 0) return {};
    if (senderBaud == receiverBaud) return burst.toByteArray();
    const int64_t rd = senderBaud;
    const int64_t rh = receiverBaud;
    // One second is 64 * rd * rh units: a sender bit is 64*rh, a listener bit 64*rd, and the
    // listener's edge search runs in steps of 1/32 of the faster bit.
    const int64_t senderBit = 64 * rh;
    const int64_t listenerBit = 64 * rd;
    const int64_t step = 2 * rd * rh / std::max(rd, rh);
    SenderLine line(burst, int64_t(std::max(leadBits, 0)) * senderBit, senderBit);
    const int64_t end = line.BitStart(line.BitCount() + 40);

    QByteArray out;
    out.reserve(int(std::min<int64_t>(line.BitCount() / 10 * (rh / rd + 1) + 8, 1 << 24)));
    int64_t t = 0;
    int prev = 1;
    while (t < end) {
        const int level = line.LevelAt(t);
        if (prev == 1 && level == 0) {
            const int64_t first = t + listenerBit * 3 / 2;  // middle of data bit 0
            int value = 0;
            for (int k = 0; k < 8; ++k)
                if (line.LevelAt(first + k * listenerBit)) value |= 1 << k;
            out.append(char(value));
            t = first + 8 * listenerBit;  // middle of the stop bit
            prev = 1;
            continue;
        }
        prev = level;
        // The level holds until the next bit boundary where it changes: jump to the first step
        // at or after it instead of walking every step of a long idle or low stretch.
        const int64_t change = line.NextChange(line.BitIndexAt(t), level);
        if (change < 0) break;
        const int64_t boundary = line.BitStart(change);
        t += std::max<int64_t>(1, CeilDiv(boundary - t, step)) * step;
    }
    return out;
}
