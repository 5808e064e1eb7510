#pragma once
// The Airoha binary packet (multi-byte fields little-endian):
//   04 24, command id, payload length, payload, XOR checksum of command, length and payload,
//   AA 44.
// On the line every 0x11, 0x13 and 0x77 of a packet is sent as 0x77 followed by the byte
// XOR 0xFF, so the flow-control bytes never appear in it.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

QByteArray BuildAirohaBinaryPacket(uint16_t command, QByteArrayView payload);
QByteArray EscapeAirohaPacket(QByteArrayView packet);

inline constexpr uint16_t kAirohaCmdEpoStart = 1200;
inline constexpr uint16_t kAirohaCmdEpoData = 1201;
inline constexpr uint16_t kAirohaCmdEpoEnd = 1202;
inline constexpr int kAirohaEpoRecordSize = 72;

// Start and end of one constellation's data ('G', 'R', 'E' or 'C'); no byte needs escaping.
QByteArray AirohaEpoStartPacket(char letter);
QByteArray AirohaEpoEndPacket(char letter);
// One 72-byte record, escaped for the line.
QByteArray AirohaEpoDataPacket(QByteArrayView record);
