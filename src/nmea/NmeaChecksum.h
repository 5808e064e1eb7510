#pragma once
#include <QByteArray>
#include <QByteArrayView>

// "*" and two upper-case hex digits of the XOR of every character after the first.
QByteArray NmeaChecksumText(QByteArrayView body);
// body + checksum + CR LF, the form every NMEA-style command is sent in.
QByteArray WithChecksumCrLf(QByteArrayView body);
// Framing and checksum test of one received line (without CR LF).
bool IsValidSentence(QByteArrayView line);
