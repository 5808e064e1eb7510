#pragma once
#include <QByteArray>
#include <QDateTime>
#include <array>
#include <vector>
#include <cstdint>

#include "model/DispatchState.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaRecords.h"
#include "nmea/SentenceType.h"

// What identification found out about the connected receiver.
struct FirmwareIdentity {
    bool identified = false;
    bool armed = false;
    int queryCount = 0;
    ReceiverFamily family = FamUnknown;
    QByteArray versionText;
    ConstellationSet primarySet = CsGPS;
    ConstellationSet displaySet = CsALL;
    bool commandPanel = false;
    bool mtkEpo = false;
    int epoDays = 7;
    bool sgee = false;
    bool airohaEpo = false;
    bool hdAgps = false;
    bool antennaReport = false;
    double axnVersion = 0;
    bool vuRuvo = false;
    bool rtk4671 = false;
    bool rtk35x = false;
};

enum AntennaStatusCode : uint8_t { AntennaUnknown = 0, AntennaOk = 1, AntennaOpen = 2, AntennaShort = 3 };

// A captured point in time: the millisecond tick and the local date-time.
struct TickTime {
    qint64 tick = 0;  // 0 while not captured
    QDateTime when;
    bool IsHeld() const { return tick != 0; }
};

// Per-session marks the identification leaves for the rest of the program.
struct IdentificationFlags {
    bool stUsb = false;            // ST firmware built for USB (".USB")
    int drGeneration = 0;          // dead-reckoning firmware generation, 1 or 2
    bool part8040D = false;        // HED 8040D-class part
    bool sirfSdk = false;          // SiRF firmware with "_SDK"
    bool oldBdsFirmware = false;   // the one MediaTek release without EPO
    QByteArray modelPrefix;        // HED model prefix (from F1 D9 0A/05)
    bool rtkWrapped = false;       // RTK commands go wrapped as "$ZUVE,COM4,{...}"
    bool stParameterReplyExpected = false;
    bool fmTuner = false;          // FM/TMC tuner on board
    bool noChecksum = false;       // the No_checksum option
    QByteArray engineText;         // status panel 11 text from identification ("MTK", "RTK", "TD")
    int mtkMakerVariant = 0;       // the maker's MediaTek firmware variant (14: EASY query after
                                   // a factory reset)
};

// ---- Identification results for the window and for later features ----
// Set by firmware identification when a receiver is recognised; the window and the parts that
// own these controls read them. Cleared on connect.
struct IdentifiedFeatures {
    QByteArray protocolRadio;       // protocol radio group: "MTK", "ST", "HED", "ublox" or empty
    bool statusBarShown = false;
    bool startLoggingEnabled = false;
    bool skyBdsForced = false;      // BDS sky picture whatever primarySet says (TD engine)
    bool gnssSelectionShown = false;
    bool ntripButtonShown = false;
    bool compassShown = false;
    bool globeOpen = false;         // 3D globe window beside the main window
    bool languageSet = false;       // rgEng_GB5 follows the system language
    bool languageGb5 = false;
    bool headingLabelsShown = false;  // heading and antenna-distance labels
    bool courseUpShown = false;
    bool warmStartShown = false;
    QByteArray fmTunerLabel;        // "AR1200" for that tuner
    int drSensorType = 0;           // ST DR speed source: 1 odometer, 2 UART, 3 CAN bus
    // Test-page options that follow the family.
    bool hedTtffGroup = false;
    bool hdRawOption = false;
    bool warmOnOption = false;
    bool pmtk120Option = false;
    bool assistButtonVisible = false;  // assistance-data button and its tool-bar twin
    int layoutWidth = 0;               // window size after identification (0: unchanged)
    int layoutHeight = 0;
};

// Reply windows kept in session seconds (0 = closed).
struct ReplyWindows {
    uint32_t engineReply = 0;     // "$PMTK705" of a dead-reckoning module's engine (3 s)
    uint32_t pmtk705Append = 0;   // "$PMTK705" appended to a maker firmware version (3 s)
    bool pmtk705Appended = false;
    uint32_t sirfTag = 0;         // second "$PSRF195" with the maker's tag (8 s)
    uint32_t ubx = 0;             // UBX reply window (3 s after each UBX send)
    uint32_t f1d9 = 0;            // F1 D9 reply window
    uint32_t easyQuery = 0;       // EASY status query scheduled at this second
    uint32_t airohaEasyQuery = 0; // "$PAIR491*36" scheduled at this second
};

// The receiver model's own state beside the parser records; written by the dispatcher and
// the identification, read by the displays and the command parts.
struct ReceiverModel {
    FirmwareIdentity identity;
    IdentificationFlags idFlags;
    ReplyWindows windows;
    uint32_t sessionSecond = 0;
    bool fixValid = false;  // mirrors the parser's value; cleared here on restarts
    int usedCount = 0;
    std::array<bool, SentenceTypeCount> typeSeen{};
    std::array<bool, SentenceTypeCount> typeSeenSnapshot{};
    bool dataSeen = false;
    uint8_t antennaStatus = AntennaUnknown;
    QByteArray lastGgaText;
    TickTime restartAckTime;
    qint64 lastGridRefresh = 0;
    QByteArray engineVersion;  // engine of a dead-reckoning module ($PMTK705 reply)
    uint8_t engineFamily = 0;
    // The satellites-in-view table: the last complete GSV run.
    std::vector<TSatEntry> satsInView;
    // Statistics of the session.
    quint64 validSentences = 0;
    std::array<quint64, SentenceTypeCount> typeCounts{};

    // ---- Identification results (see IdentifiedFeatures) ----
    IdentifiedFeatures features;
    uint32_t hedConfigQueryAt = 0;  // F1 D9 06 43 goes out at this second (0: none)

    // ---- Sentence dispatcher: options, armed replies, label texts (model/DispatchState.h) ----
    DispatchOptions dispatchOptions;  // user options, kept across connections
    DispatchRequests requests;
    DispatchDisplay display;
    UbxNmeaOutputTable ubxNmeaOutput;
    // ---- end of the dispatcher block ----

    // A window open for N seconds stores sessionSecond + N; open while >= sessionSecond.
    uint32_t Deadline(uint32_t seconds) const { return sessionSecond + seconds; }
    bool IsOpen(uint32_t deadline) const { return deadline != 0 && deadline >= sessionSecond; }

    // Every UBX or F1 D9 command sent opens its reply window for 3 s.
    static constexpr uint32_t ReplyWindowSeconds = 3;
    void OpenUbxReplyWindow() { windows.ubx = Deadline(ReplyWindowSeconds); }
    void OpenF1D9ReplyWindow() { windows.f1d9 = Deadline(ReplyWindowSeconds); }
};
