/*
 * Builds the framed binary packets the receiver reads, and escapes them for the line. Start and
 * end packets go out unescaped; data packets are escaped.
 */
#include "assist/AirohaPacket.h"

QByteArray BuildAirohaBinaryPacket(uint16_t command, QByteArrayView payload) {
    QByteArray p;
    // Header 2 bytes, command 2, length 2, checksum 1 and tail 2 make 9. A 72-byte record gives 81
    // bytes before escaping.
    p.reserve(payload.size() + 9);
    p.append('\x04').append('\x24');
    p.append(char(command & 0xFF)).append(char(command >> 8));
    p.append(char(payload.size() & 0xFF)).append(char((payload.size() >> 8) & 0xFF));
    p.append(payload.data(), payload.size());
    uint8_t x = 0;
    // The XOR starts at index 2, leaving out the two header bytes.
    for (qsizetype i = 2; i < p.size(); ++i) x ^= uint8_t(p[i]);
    p.append(char(x)).append('\xAA').append('\x44');
    return p;
}

QByteArray EscapeAirohaPacket(QByteArrayView packet) {
    QByteArray out;
    out.reserve(packet.size() + 8);
    for (char c : packet) {
        const uint8_t b = uint8_t(c);
        // Each such byte becomes two: 0x11 turns into 77 EE, 0x13 into 77 EC and 0x77 into 77 88.
        // The output can be longer than the 8 reserved extra bytes.
        if (b == 0x11 || b == 0x13 || b == 0x77) {
            out.append('\x77');
            out.append(char(b ^ 0xFF));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray AirohaEpoStartPacket(char letter) {
    return BuildAirohaBinaryPacket(kAirohaCmdEpoStart, QByteArrayView(&letter, 1));
}

QByteArray AirohaEpoEndPacket(char letter) {
    return BuildAirohaBinaryPacket(kAirohaCmdEpoEnd, QByteArrayView(&letter, 1));
}

QByteArray AirohaEpoDataPacket(QByteArrayView record) {
    return EscapeAirohaPacket(BuildAirohaBinaryPacket(kAirohaCmdEpoData, record));
}
