/*
 * Recognises RTCM 3 frames in the host's byte stream, counts good and bad ones, and turns their
 * timing into a GGA fix quality. Feed resynchronises byte by byte on any mismatch and keeps the
 * time of the last frame and of the start of the current unbroken run; Quality reads only those
 * two times.
 */
#include "sim/SimRtkCorrections.h"

uint32_t SimCrc24q(QByteArrayView bytes) {
    uint32_t crc = 0;
    for (const char c : bytes) {
        crc ^= uint32_t(uint8_t(c)) << 16;
        for (int bit = 0; bit < 8; ++bit) {
            crc <<= 1;
            if (crc & 0x1000000) crc ^= 0x1864CFB;
        }
    }
    return crc & 0xFFFFFF;
}

void SimRtkCorrections::Feed(QByteArrayView bytes, qint64 nowMs) {
    pending_.append(bytes);
    qsizetype at = 0;
    while (at + 6 <= pending_.size()) {
        // A frame starts with 0xD3 followed by a byte whose top six bits are zero; the payload
        // length is the 10 bits that follow.
        if (uint8_t(pending_[at]) != 0xD3 || (uint8_t(pending_[at + 1]) & 0xFC) != 0) {
            ++at;
            continue;
        }
        const int length = (uint8_t(pending_[at + 1]) & 0x03) << 8 | uint8_t(pending_[at + 2]);
        // A frame is 3 header bytes, the payload and 3 CRC bytes; an incomplete frame stays in
        // pending_ to wait for more input.
        if (at + length + 6 > pending_.size()) break;
        const uint32_t stored = uint32_t(uint8_t(pending_[at + 3 + length])) << 16 |
                                uint32_t(uint8_t(pending_[at + 4 + length])) << 8 |
                                uint8_t(pending_[at + 5 + length]);
        if (SimCrc24q(QByteArrayView(pending_).sliced(at, 3 + length)) != stored) {
            ++badFrames_;
            ++at;
            continue;
        }
        ++goodFrames_;
        // A gap longer than holdMs starts a new streak. With the defaults and one frame each
        // second from 0, quality is 5 until 5000 and 4 from then on; it drops to 1 once more than
        // 3000 ms pass without a frame.
        if (lastFrameMs_ < 0 || nowMs - lastFrameMs_ > timings_.holdMs) streakStartMs_ = nowMs;
        lastFrameMs_ = nowMs;
        at += length + 6;
    }
    pending_.remove(0, at);
    if (pending_.size() > 2048) pending_.remove(0, pending_.size() - 2048);
}

int SimRtkCorrections::Quality(qint64 nowMs) const {
    if (lastFrameMs_ < 0 || nowMs - lastFrameMs_ > timings_.holdMs) return 1;
    return nowMs - streakStartMs_ >= timings_.fixAfterMs ? 4 : 5;
}
