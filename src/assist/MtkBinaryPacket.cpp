/*
 * Builds MediaTek binary packets. The EPO acknowledgement and back-to-NMEA commands are fixed
 * payloads wrapped by this one builder.
 */
#include "assist/MtkBinaryPacket.h"

namespace {
void AppendLe16(QByteArray& to, uint16_t v) {
    to.append(char(v & 0xFF));
    to.append(char(v >> 8));
}
}  // namespace

QByteArray BuildMtkBinaryPacket(uint16_t command, QByteArrayView payload) {
    QByteArray packet;
    packet.reserve(payload.size() + kMtkPacketOverhead);
    packet.append('\x04');
    packet.append('\x24');
    AppendLe16(packet, uint16_t(payload.size() + kMtkPacketOverhead));
    AppendLe16(packet, command);
    packet.append(payload.data(), payload.size());
    uint8_t sum = 0;
    // The loop starts at index 2 so that the 04 24 preamble stays out of the XOR.
    for (qsizetype i = 2; i < packet.size(); ++i) sum ^= uint8_t(packet[i]);
    packet.append(char(sum));
    packet.append("\r\n", 2);
    return packet;
}

QByteArray MtkEpoAckPacket(uint16_t sequence, bool accepted) {
    QByteArray payload;
    // The payload is the sequence plus one result byte, so the whole packet is 3 + 9 = 12 bytes.
    AppendLe16(payload, sequence);
    payload.append(char(accepted ? 1 : 0));
    return BuildMtkBinaryPacket(kMtkCmdAck, payload);
}

QByteArray MtkBackToNmeaPacket(uint32_t baud) {
    QByteArray payload(1, '\0');
    // One zero byte comes first, then the baud little-endian: 115200 (0x1C200) gives 00 C2 01 00.
    for (int i = 0; i < 4; ++i) payload.append(char((baud >> (8 * i)) & 0xFF));
    return BuildMtkBinaryPacket(kMtkCmdBackToNmea, payload);
}
