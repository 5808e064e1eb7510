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

// 8-bit Fletcher check bytes of UBX (B5 62) and F1 D9 frames, over class, id, length and
// payload: A is the running sum, B the sum of the A values.
QByteArray SimFletcherCheck(QByteArrayView classToPayload);

// One message the host sent, as the receiver's input stage cuts it.
struct SimHostMessage {
    enum class Kind { NmeaLine, SirfFrame, FletcherFrame };
    Kind kind = Kind::NmeaLine;
    // The line without CR LF, the SiRF payload, or the whole UBX / F1 D9 frame (sync to check
    // bytes).
    QByteArray bytes;
    bool checksumOk = true;  // SiRF frames: the stored checksum matched
};

// Cuts the receiver's input into NMEA lines ("$" .. CR LF or LF), SiRF binary frames and UBX /
// F1 D9 frames (only those whose check bytes match); any other bytes are dropped. Keeps at most a
// few kilobytes of an unfinished message.
class SimHostInput {
public:
    QList<SimHostMessage> Feed(QByteArrayView bytes);
    void Clear() { pending_.clear(); }

private:
    QByteArray pending_;
};
