#pragma once
// The MediaTek binary protocol frame (all multi-byte fields little-endian):
//   04 24, total length (payload + 9), command id, payload, XOR checksum of length, command and
//   payload, 0D 0A.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

inline constexpr int kMtkPacketOverhead = 9;

QByteArray BuildMtkBinaryPacket(uint16_t command, QByteArrayView payload);

// Commands of the EPO transfer.
inline constexpr uint16_t kMtkCmdAck = 2;           // receiver's answer to one EPO packet
inline constexpr uint16_t kMtkCmdEpo1 = 722;        // EPO_1 data
inline constexpr uint16_t kMtkCmdEpo2 = 723;        // EPO II data
inline constexpr uint16_t kMtkCmdBackToNmea = 253;  // leave binary mode
inline constexpr uint16_t kMtkClosingSequence = 0xFFFF;

// The receiver's answer to packet `sequence`: accepted (result 1) or rejected (result 0).
QByteArray MtkEpoAckPacket(uint16_t sequence, bool accepted);
// Back to NMEA at `baud` (14 bytes).
QByteArray MtkBackToNmeaPacket(uint32_t baud);

// "$PMTK253,1,115200*00": the receiver switches to binary mode at 115200 baud.
inline constexpr char kMtkSwitchToBinary[] = "$PMTK253,1,115200*00\r\n";
inline constexpr int kMtkBinaryBaud = 115200;
