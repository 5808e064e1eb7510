#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <cstdint>
#include <initializer_list>

// Version queries the simulated receiver answers. A rule fires on a byte pattern of the host's
// stream, so it covers NMEA-style commands with or without a checksum ("$PSTMGETPAR,1500") and
// binary polls (a whole UBX or F1 D9 frame) alike.
struct SimQueryRule {
    QByteArray trigger;   // what the host sends (the start of a line, or a complete poll frame)
    QByteArray reply;     // complete bytes the receiver sends back
    int ignoreFirst = 0;  // a receiver still busy starting up leaves the first queries unanswered
};

// Reply builders on the receiver's own framing.
QByteArray SimNmeaReplies(std::initializer_list<const char*> bodies);  // bodies without '$'
// B5 62 (UBX) or F1 D9 framing: sync, class, id, length (LE), payload, 8-bit Fletcher sums.
QByteArray SimFletcherFrame(uint8_t sync1, uint8_t sync2, uint8_t cls, uint8_t id,
                            QByteArrayView payload);
// The UBX version reply (class 0A id 04): a 30-byte software string, a 10-byte hardware string,
// then 30-byte extension strings; `extraBytes` blanks make a reply that breaks the layout.
QByteArray SimUbxVersionReply(const char* software, const char* hardware,
                              std::initializer_list<const char*> extensions, int extraBytes = 0);
// F1 D9 model reply (class 0A id 05) and version reply (0A 04: two 16-byte strings).
QByteArray SimF1D9ModelReply(const char* model);
QByteArray SimF1D9VersionReply(const char* firmware, const char* hardware);

// Watches the host's byte stream for the triggers of a rule list and gives the replies due.
class SimQueryResponder {
public:
    QList<QByteArray> Feed(const QList<SimQueryRule>& rules, QByteArrayView heard);
    void Reset();

private:
    QByteArray pending_;
    QHash<int, int> heardCount_;  // per rule
    const QList<SimQueryRule>* rules_ = nullptr;
};
