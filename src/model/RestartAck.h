#pragma once
// How each receiver family acknowledges a restart command: the line that marks the moment the
// receiver restarted, which the TTFF measurement takes as its start.
#include <QByteArrayView>
#include <cstdint>
#include <initializer_list>
#include <span>

// Which moment a matching line stands for.
enum class AckTime : uint8_t {
    Line,       // the line itself
    UbxFrame,   // the UBX acknowledgement frame seen before it, when there was one
    F1D9Frame,  // the F1 D9 acknowledgement frame seen before it, when there was one
};

// Acknowledgements that are more than a list of markers.
enum class AckRule : uint8_t {
    Markers,          // any of the markers
    NoFixAnyLine,     // the markers, or any line while there is no fix
    DeadReckoning,    // by firmware variant (dead-reckoning modules)
    PairAcknowledge,  // "$PAIR00" acknowledgement of a restart command
};

struct RestartAckRow {
    uint8_t family;
    std::span<const char* const> markers;
    bool nmea;  // also proves the stream is NMEA: the protocol state becomes 3
    AckTime time;
    AckRule rule;
};

// What the capture knows about the receiver when the line arrives.
struct AckContext {
    bool fixValid = false;
    bool rtk4671 = false;
    uint8_t engineFamily = 0;
};

struct AckMatch {
    bool matched = false;
    bool nmea = false;
    AckTime time = AckTime::Line;
    bool clearsRtkRearm = false;  // the RTK4671 form ends the per-line re-arm
};

// The acknowledgement rows of every family that sends one (one family may have several rows).
std::span<const RestartAckRow> RestartAckTable();
// The first row of the family that the line matches.
AckMatch MatchRestartAck(int family, QByteArrayView line, const AckContext& context);
