#pragma once
// The recognisers of firmware identification: one small function per receiver dialect, each
// looking for its version reply in the receive buffer. They are listed in one ordered table;
// the first that matches ends the chain. A recogniser does not touch the session: it starts
// from a copy of the current identity and reports what it sets and what has to follow (commands
// to send, reply windows to open), which the identification applies.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "model/ReceiverModel.h"

// What a recogniser sees besides the receive buffer.
struct RecogniserInput {
    QByteArray buffer;          // a copy: the SiRF poll may change the session's buffer meanwhile
    FirmwareIdentity identity;  // current values
    IdentificationFlags flags;
    IdentifiedFeatures features;
    bool ubxWindowOpen = false;  // the UBX reply window of the last burst is open
    bool bdsGsvSeen = false;     // a BDS GSV has been received
    bool stDrMode = false;       // the ST receiver runs as a dead-reckoning receiver
    bool stDrOdometerOption = false;
    int antennaDistance = 0;  // configured antenna distance of RTK_DF receivers (0: none)
    bool systemLanguageGb5 = false;
    int portBaud = 0;
    // The SiRF binary version poll; empty when it may not run. Returns the version string when
    // the receiver answered.
    std::function<std::optional<QByteArray>()> sirfVersionPoll;
};

// A command to write after the match, `delayMs` after the previous one.
struct TimedCommand {
    QByteArray bytes;
    int delayMs = 0;
};

struct RecogniserResult {
    // Starts as the input's values; a recogniser changes only the fields it sets.
    FirmwareIdentity identity;
    IdentificationFlags flags;
    IdentifiedFeatures features;
    QByteArray engineText;                // status panel 11 ("RTK")
    QByteArray panel1Text;                // status panel 1 ("TMC Baud Rate :...")
    std::optional<uint8_t> engineFamily;  // GNSS engine inside a dead-reckoning module
    std::vector<TimedCommand> commands;   // written in order after the completion
    bool easyQuery = false;               // the EASY status query 2 s later
    bool airohaEasyQuery = false;         // "$PAIR491*36" 2 s later
    bool awaitEngineReply = false;        // a dead-reckoning module's "$PMTK705" within 3 s
    bool appendPmtk705 = false;           // the next "$PMTK705" completes the version within 3 s
    bool sirfTagWindow = false;           // a second "$PSRF195" with the maker's tag within 8 s
    bool hedConfigQuery = false;          // F1 D9 06 43 at the next tick

    // Kept whether the recogniser matched or not.
    QByteArray modelPrefix;          // HED model prefix seen in this buffer (F1 D9 0A/05)
    bool antennaReportSeen = false;  // ",ANT_" in the buffer (HED)
    QString warning;                 // a box to show
};

using RecogniserFn = bool (*)(const RecogniserInput& in, RecogniserResult& out);

struct RecogniserRow {
    const char* name;
    RecogniserFn fn;
};

// The chain, in the order the recognisers are tried.
const std::vector<RecogniserRow>& RecogniserTable();

// A fresh result for the input (the identity and flags copied).
RecogniserResult StartResult(const RecogniserInput& in);

// Runs the table over the input; returns the index of the matching row or -1. `out` holds that
// row's result (or, without a match, the kept effects of all rows).
int RunRecognisers(const RecogniserInput& in, RecogniserResult& out);

// Pieces the identification uses elsewhere.
QByteArray SirfSwitchToNmeaFrame(int baud);                           // SiRF message 129
std::optional<QByteArray> FindSirfVersionString(QByteArray& buffer);  // message 6; drops it
double AxnVersionOf(QByteArrayView versionText);

// One binary frame found in the buffer (UBX B5 62 or F1 D9 framing).
struct FletcherFrame {
    uint8_t cls = 0;
    uint8_t id = 0;
    QByteArrayView payload;
};
// Complete frames with the given sync bytes, a correct checksum and one of the classes.
std::vector<FletcherFrame> FindFletcherFrames(QByteArrayView buffer, uint8_t sync1, uint8_t sync2,
                                              std::initializer_list<uint8_t> classes);
