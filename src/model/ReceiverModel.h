#pragma once
#include <QByteArray>
#include <QDateTime>
#include <array>
#include <vector>
#include <cstdint>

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

// The receiver model's own state beside the parser records; written by the dispatcher and
// the identification, read by the displays and the command parts.
struct ReceiverModel {
    FirmwareIdentity identity;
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

    // A window open for N seconds stores sessionSecond + N; open while >= sessionSecond.
    uint32_t Deadline(uint32_t seconds) const { return sessionSecond + seconds; }
    bool IsOpen(uint32_t deadline) const { return deadline != 0 && deadline >= sessionSecond; }
};
