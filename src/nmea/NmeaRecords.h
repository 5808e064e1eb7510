#pragma once
#include <QByteArray>
#include <cstdint>

#include "nmea/SentenceType.h"

inline constexpr int MaxSatellites = 72;
inline constexpr double NoCourse = 10000.0;  // a course no real sentence can carry

struct TNmeaTime {
    uint8_t hour = 0;
    uint8_t minute = 0;
    double seconds = 0;
};

struct TNmeaDate {
    int16_t year = 0;  // two-digit year as written
    uint8_t month = 0;
    uint8_t day = 0;
};

struct TGgaRecord {
    TNmeaTime time;
    double latitude = 0;
    char latHemisphere = 0;
    double longitude = 0;
    char lonHemisphere = 0;
    uint8_t fixQuality = 0;
    QByteArray modeText;  // GNS mode indicator, at most 5 characters
    uint8_t satellitesUsed = 0;
    double hdop = 0;
    double altitude = 0;
    double geoidSeparation = 0;
    double dgpsAge = 0;
    int16_t stationId = -1;
    uint8_t isGns = 0;
    QByteArray text;  // at most 100 characters
};

struct TGllRecord {
    double latitude = 0;
    char latHemisphere = 0;
    double longitude = 0;
    char lonHemisphere = 0;
    TNmeaTime time;
    char status = ' ';
    QByteArray text;
};

struct TGsaRecord {
    char mode = 0;
    uint8_t fixType = 0;
    uint8_t count = 0;
    int16_t prn[MaxSatellites] = {};
    double pdop = 0, hdop = 0, vdop = 0;
    QByteArray text;
};

struct TSatEntry {
    int16_t prn = 0;
    int8_t elevation = 0;
    int16_t azimuth = 0;
    int8_t snr = 0;
    int8_t snr2 = 0;
    SentenceType talker = 0;  // the GSV type that listed it (QZSS and BDS numbers overlap GPS)
};

enum GsvRunState : int8_t { GsvIdle = 0, GsvInProgress = 1, GsvComplete = 2, GsvShown = 3, GsvSequenceError = 4 };

struct TGsvRecord {
    char talkerLetter = 0;
    int8_t runState = GsvIdle;
    uint8_t totalMessages = 0;
    uint8_t messageNumber = 0;
    uint8_t satelliteCount = 0;
    uint32_t talkers = 0;  // a bit per GSV type (bit = code) whose run in this list completed
    TSatEntry sats[MaxSatellites] = {};
    // The GSA used list as it stood when this list began: the satellites of its epoch in the
    // fix, kept here because a GSA that follows the GSV sentences starts the next list's.
    uint8_t usedCount = 0;
    int16_t used[MaxSatellites] = {};
};

struct TRmcRecord {
    TNmeaTime time;
    char status = 0;
    double latitude = 0;
    char latHemisphere = 0;
    double longitude = 0;
    char lonHemisphere = 0;
    double speedKnots = 0;
    double course = NoCourse;
    TNmeaDate date;
    double magneticVariation = 0;
    char magneticDirection = 0;
    char mode = ' ';
    QByteArray text;
};

struct TVtgRecord {
    double courseTrue = NoCourse;
    double courseMagnetic = 0;
    double speedKnots = 0;
    double speedKmh = 0;
    char mode = ' ';
    QByteArray text;
};

struct TMssRecord {
    QByteArray text;
};

// A satellite list of the same layout as the GSV list, filled by the display side.
struct TSatList {
    int count = 0;
    TSatEntry sats[MaxSatellites] = {};
};

// The shared current values the parser leaves for everyone else.
struct NmeaState {
    bool fixValid = false;
    QByteArray utcTimeText;
    QByteArray dateText;
    float pdop = 99.9f, hdop = 99.9f, vdop = 99.9f;
    QByteArray gsaModeText = "A";
    uint8_t gsaFixType = 0;
    QByteArray fixDescription;
    uint8_t ggaQuality = 0;
    QByteArray stationIdText;
    bool deadReckoning = false;
    bool rtkFixed = false;
    double ellipsoidalHeight = 0;
    SentenceType currentType = 0;
    SentenceType previousType = 0;  // written by the dispatcher after a typed line
    int consecutiveGngsa = 0;
    int gsaAccumulated = 0;
    int32_t gsvAccumulated = 0;
    QByteArray gsvSkipLatch;  // talker letter of a run being skipped, empty when none
    bool gsvHasSignalId = false;
    // Per GSV type (code - StGNGSV): the signal ID of that talker's first run in the current
    // list, ' ' for a run without one, '?' for an empty ID field, 0 while the talker has none.
    char gsvListedSignal[8] = {};
    uint32_t seenGsv = 0;  // bit per GSV type code 11..18 (bit index = code)
    bool bdsSeen = false;
    bool galileoSeen = false;
};
