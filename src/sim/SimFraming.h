#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>

// The receiver's own framing helpers. The simulated receiver builds and reads its frames with
// these and never with the program's decoder, so a mistake on one side shows up as a failure.

// XOR of the bytes between '$' and '*' (the body given without either).
uint8_t SimNmeaXor(QByteArrayView body);
// "$" + body + "*" + two upper-case hex digits + CR LF; `body` is without '$'.
QByteArray SimNmeaSentence(QByteArrayView body);
// True when `line` (without CR LF) is "$...*hh" and hh matches (either case).
bool SimNmeaChecksumOk(QByteArrayView line);

// SiRF binary: A0 A2, payload length (2 bytes BE), payload, checksum (15-bit sum of the payload,
// 2 bytes BE), B0 B3.
uint16_t SimSirfChecksum(QByteArrayView payload);
QByteArray SimSirfFrame(QByteArrayView payload);

// One message the host sent, as the receiver's input stage cuts it.
struct SimHostMessage {
    enum class Kind { NmeaLine, SirfFrame };
    Kind kind = Kind::NmeaLine;
    QByteArray bytes;        // the line without CR LF, or the SiRF payload
    bool checksumOk = true;  // SiRF frames: the stored checksum matched
};

// Cuts the receiver's input into NMEA lines ("$" .. CR LF or LF) and SiRF binary frames; any
// other bytes are dropped. Keeps at most a few kilobytes of an unfinished message.
class SimHostInput {
public:
    QList<SimHostMessage> Feed(QByteArrayView bytes);
    void Clear() { pending_.clear(); }

private:
    QByteArray pending_;
};
