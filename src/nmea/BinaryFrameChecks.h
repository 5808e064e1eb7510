#pragma once
// Low-level checks of the binary framings receivers interleave with NMEA.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

// 8-bit Fletcher checksum (CK_A then CK_B) over the bytes.
void FletcherChecksum(QByteArrayView bytes, uint8_t& ckA, uint8_t& ckB);
// True when the text holds at least one complete B5 62 frame with a correct checksum.
bool ContainsValidUbxFrame(QByteArrayView text);

// SiRF binary: A0 A2, 16-bit BE length, payload, 15-bit BE checksum, B0 B3.
bool IsSirfFrame(QByteArrayView bytes);
int SirfPayloadLength(QByteArrayView bytes);
QByteArrayView SirfPayload(QByteArrayView bytes);
int SirfMessageId(QByteArrayView bytes);
// Wraps a payload into a complete SiRF frame.
QByteArray BuildSirfFrame(QByteArrayView payload);
