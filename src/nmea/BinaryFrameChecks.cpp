/*
 * Checks and builds the two binary frame formats seen in the receive stream: UBX frames (B5 62
 * sync, little-endian length, Fletcher checksum) and SiRF frames (A0 A2 start, big-endian length,
 * 15-bit sum checksum, B0 B3 end). IsSirfFrame relies on SirfPayloadLength and SirfPayload, and
 * BuildSirfFrame writes the layout IsSirfFrame checks.
 */
#include "nmea/BinaryFrameChecks.h"

namespace {

inline uint8_t Byte(QByteArrayView bytes, qsizetype i) {
    return static_cast<uint8_t>(bytes[i]);
}

// A0 A2 + length (2) + checksum (2) + B0 B3.
constexpr qsizetype SirfOverhead = 8;

// Sums the payload bytes and keeps the low 15 bits; payload 80 80 gives 0x0100.
uint16_t SirfChecksum(QByteArrayView payload) {
    uint32_t sum = 0;
    for (char c : payload) sum += static_cast<uint8_t>(c);
    return static_cast<uint16_t>(sum & 0x7FFF);
}

}  // namespace

// Both sums wrap at 256, and b accumulates each new a; bytes 01 02 give a=3, b=4.
void FletcherChecksum(QByteArrayView bytes, uint8_t& ckA, uint8_t& ckB) {
    uint8_t a = 0, b = 0;
    for (char c : bytes) {
        a = static_cast<uint8_t>(a + static_cast<uint8_t>(c));
        b = static_cast<uint8_t>(b + a);
    }
    ckA = a;
    ckB = b;
}

bool ContainsValidUbxFrame(QByteArrayView text) {
    const qsizetype size = text.size();
    // Each B5 62 is tried in turn; at + 8 ensures the six header bytes and two checksum bytes can
    // fit.
    for (qsizetype at = text.indexOf("\xB5\x62"); at >= 0 && at + 8 <= size;
         at = text.indexOf("\xB5\x62", at + 1)) {
        const qsizetype length = Byte(text, at + 4) | (qsizetype(Byte(text, at + 5)) << 8);
        const qsizetype end = at + 6 + length;  // one past the payload
        // A frame running past the buffer is skipped, not fatal, since a later sync may still be
        // complete.
        if (end + 2 > size) continue;
        uint8_t ckA = 0, ckB = 0;
        // The checksum covers class, id, length and payload, skipping the sync bytes.
        FletcherChecksum(text.sliced(at + 2, end - (at + 2)), ckA, ckB);
        if (Byte(text, end) == ckA && Byte(text, end + 1) == ckB) return true;
    }
    return false;
}

// The frame must be exactly as long as its length field says, so a slice that ends at a B0 B3
// inside the payload is refused rather than summed over the wrong bytes.
bool IsSirfFrame(QByteArrayView bytes) {
    const qsizetype size = bytes.size();
    if (size < SirfOverhead) return false;
    if (Byte(bytes, 0) != 0xA0 || Byte(bytes, 1) != 0xA2) return false;
    if (Byte(bytes, size - 2) != 0xB0 || Byte(bytes, size - 1) != 0xB3) return false;
    if (SirfPayloadLength(bytes) + SirfOverhead != size) return false;
    const uint16_t stored =
        static_cast<uint16_t>((Byte(bytes, size - 4) << 8) | Byte(bytes, size - 3));
    return stored == SirfChecksum(SirfPayload(bytes));
}

int SirfPayloadLength(QByteArrayView bytes) {
    if (bytes.size() < 4) return 0;
    return (Byte(bytes, 2) << 8) | Byte(bytes, 3);
}

QByteArrayView SirfPayload(QByteArrayView bytes) {
    if (bytes.size() <= 4) return {};
    // Clamped so a truncated slice yields a shorter payload instead of reading past its end.
    return bytes.sliced(4, std::min<qsizetype>(SirfPayloadLength(bytes), bytes.size() - 4));
}

int SirfMessageId(QByteArrayView bytes) {
    return bytes.size() > 4 ? Byte(bytes, 4) : -1;
}

QByteArray BuildSirfFrame(QByteArrayView payload) {
    const auto length = static_cast<uint16_t>(payload.size());
    const uint16_t checksum = SirfChecksum(payload);
    QByteArray frame;
    frame.reserve(payload.size() + SirfOverhead);
    frame.append(char(0xA0)).append(char(0xA2));
    frame.append(char(length >> 8)).append(char(length & 0xFF));
    frame.append(payload);
    frame.append(char(checksum >> 8)).append(char(checksum & 0xFF));
    frame.append(char(0xB0)).append(char(0xB3));
    return frame;
}
