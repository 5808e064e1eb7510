#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <array>
#include <cstdint>
#include <vector>

// The constellations the simulated receiver tracks, in NMEA 4.10 system-ID order (ID = value+1).
enum class SimSystem : uint8_t { Gps, Glonass, Galileo, Beidou, Qzss, Navic };
constexpr int kSimSystemCount = 6;

struct SimSatellite {
    SimSystem system = SimSystem::Gps;
    int prn = 0;  // as the GSV of its own talker numbers it (GLONASS 65..96)
    int elevation = 0;
    int azimuth = 0;
    int snr = 0;  // 0: not tracked (empty field)
    bool used = false;
};

// Everything one epoch of output says.
struct SimEpochState {
    QDateTime utc;
    bool fixValid = false;
    int fixQuality = 1;  // GGA quality with a fix: 1 GPS, 5 RTK float, 4 RTK fixed
    double latitude = 0;   // degrees, north positive
    double longitude = 0;  // degrees, east positive
    double altitude = 0;   // metres above mean sea level
    double geoidSeparation = 0;
    double speedKnots = 0;
    double courseDeg = 0;
    double pdop = 99.99;
    double hdop = 99.99;
    double vdop = 99.99;
    std::vector<SimSatellite> satellites;  // in view, grouped by system

    int UsedCount() const;
};

// Where the receiver is and what it sees: a slow circle around a fixed point, satellites whose
// azimuths drift with time. Everything follows from the UTC time, so repeated runs agree.
struct SimScenario {
    double latitude = 24.784312;
    double longitude = 121.009847;
    double altitude = 62.4;
    double geoidSeparation = 17.3;
    double radiusM = 12.0;   // of the circle driven around the point
    double periodS = 600.0;  // one turn
    QList<SimSystem> systems = {SimSystem::Gps,    SimSystem::Glonass, SimSystem::Galileo,
                                SimSystem::Beidou, SimSystem::Qzss,    SimSystem::Navic};
    double ttffSeconds = 5;  // no fix during the first seconds after a start
};

// The state at `utc`, `sinceStartS` seconds after the last (re)start of the receiver.
SimEpochState SimEpochAt(const SimScenario& scenario, const QDateTime& utc, double sinceStartS);

enum class SimSentence : uint8_t { Rmc, Gga, Gsa, Gsv, Vtg, Gll };

// How a family writes its epoch.
struct SimNmeaFormat {
    QByteArray talker = "GN";  // of RMC, GGA, GSA, VTG and GLL
    std::vector<SimSentence> order = {SimSentence::Rmc, SimSentence::Gga, SimSentence::Gsa,
                                      SimSentence::Gsv, SimSentence::Vtg, SimSentence::Gll};
    std::array<QByteArray, kSimSystemCount> gsvTalkers = {"GP", "GL", "GA", "GB", "GQ", "GI"};
    bool nmea410 = true;    // GSA system ID, GSV signal ID, RMC navigational status
    int timeDecimals = 2;   // hhmmss.ss
    int coordDecimals = 5;  // ddmm.mmmmm
    // When the epoch is longer than this many bytes, parts are left out (GLL, the smaller
    // constellations, VTG, GLONASS, then GSV and GSA; RMC and GGA always stay). 0: no limit.
    int byteBudget = 0;
};

// About 90 % of what the line carries in one epoch period, the margin a receiver leaves itself.
int SimEpochByteBudget(int baud, double rateHz);

// One epoch of NMEA sentences with checksums and CR LF.
QByteArray GenerateEpoch(const SimEpochState& state, const SimNmeaFormat& format = {});

// A GSV run of one system (exposed for tests).
QList<QByteArray> SimGsvRun(const SimEpochState& state, SimSystem system,
                            const SimNmeaFormat& format);

// `epochs` epochs at `rateHz` from `start`, with the fix already valid: a long stream for
// throughput measurements.
QByteArray GenerateNmeaStream(const QDateTime& start, int epochs, double rateHz,
                              const SimNmeaFormat& format = {}, const SimScenario& scenario = {});
