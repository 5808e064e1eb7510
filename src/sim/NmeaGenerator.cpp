#include "sim/NmeaGenerator.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

#include "sim/SimFraming.h"

namespace {

struct SystemInfo {
    int systemId;  // NMEA 4.10 GSA system ID
    int signalId;  // GSV signal ID of the one signal tracked
    std::vector<int> prns;
};

// One signal per system: GPS L1 C/A, GLONASS L1OF, Galileo E1, BDS B1I, QZSS L1 C/A, NavIC L5.
const SystemInfo& InfoOf(SimSystem system) {
    static const std::array<SystemInfo, kSimSystemCount> table = {{
        {1, 1, {2, 5, 7, 9, 13, 15, 18, 20, 25, 29, 30}},
        {2, 1, {65, 66, 72, 73, 79, 80, 81}},
        {3, 7, {3, 5, 8, 13, 15, 21, 27}},
        {4, 1, {6, 9, 14, 16, 21, 33, 39, 42}},
        {5, 1, {2, 3, 7}},
        {6, 1, {2, 3, 5, 6}},
    }};
    return table[size_t(system)];
}

// Small deterministic hash so satellites differ from each other and from second to second.
uint32_t Mix(uint32_t a, uint32_t b) {
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u + (a << 6) + (a >> 2));
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

QByteArray Fixed(double v, int decimals) {
    return QByteArray::number(v, 'f', decimals);
}

QByteArray TwoDigits(int v) {
    return QByteArray::number(v).rightJustified(2, '0');
}

QByteArray TimeField(const QDateTime& utc, int decimals) {
    const QTime t = utc.time();
    QByteArray s = TwoDigits(t.hour()) + TwoDigits(t.minute()) + TwoDigits(t.second());
    if (decimals > 0) {
        QByteArray frac = QByteArray::number(t.msec()).rightJustified(3, '0');
        frac = decimals <= 3 ? frac.left(decimals) : frac + QByteArray(decimals - 3, '0');
        s += '.' + frac;
    }
    return s;
}

QByteArray DateField(const QDateTime& utc) {
    const QDate d = utc.date();
    return TwoDigits(d.day()) + TwoDigits(d.month()) + TwoDigits(d.year() % 100);
}

// "ddmm.mmmmm,N" / "dddmm.mmmmm,E" with the minutes rounded as a whole (never "60.00000").
QByteArray CoordinateFields(double degrees, bool latitude, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const long long units = std::llround(std::fabs(degrees) * 60.0 * scale);
    const long long perDegree = 60LL * (long long)scale;
    const long long whole = units / perDegree;
    const double minutes = double(units % perDegree) / scale;
    QByteArray s = QByteArray::number(whole).rightJustified(latitude ? 2 : 3, '0');
    s += Fixed(minutes, decimals).rightJustified(decimals + 3, '0');
    s += ',';
    s += latitude ? (degrees < 0 ? 'S' : 'N') : (degrees < 0 ? 'W' : 'E');
    return s;
}

QByteArray Rmc(const SimEpochState& st, const SimNmeaFormat& f) {
    QByteArray b = f.talker + "RMC," + TimeField(st.utc, f.timeDecimals) + ',';
    if (st.fixValid) {
        b += "A," + CoordinateFields(st.latitude, true, f.coordDecimals) + ',' +
             CoordinateFields(st.longitude, false, f.coordDecimals) + ',' +
             Fixed(st.speedKnots, 3) + ',' + Fixed(st.courseDeg, 2) + ',';
    } else {
        b += "V,,,,,,,";
    }
    b += DateField(st.utc) + ",,," + (st.fixValid ? 'A' : 'N');
    if (f.nmea410) b += ",V";
    return SimNmeaSentence(b);
}

QByteArray Gga(const SimEpochState& st, const SimNmeaFormat& f) {
    QByteArray b = f.talker + "GGA," + TimeField(st.utc, f.timeDecimals) + ',';
    if (st.fixValid) {
        b += CoordinateFields(st.latitude, true, f.coordDecimals) + ',' +
             CoordinateFields(st.longitude, false, f.coordDecimals) + ',' +
             QByteArray::number(st.fixQuality) + ',' +
             TwoDigits(std::min(st.UsedCount(), 99)) + ',' + Fixed(st.hdop, 2) + ',' +
             Fixed(st.altitude, 1) + ",M," + Fixed(st.geoidSeparation, 1) + ",M,,";
    } else {
        b += ",,,,0,00,99.99,,,,,,";
    }
    return SimNmeaSentence(b);
}

QByteArray Vtg(const SimEpochState& st, const SimNmeaFormat& f) {
    QByteArray b = f.talker + "VTG,";
    if (st.fixValid) {
        b += Fixed(st.courseDeg, 2) + ",T,,M," + Fixed(st.speedKnots, 3) + ",N," +
             Fixed(st.speedKnots * 1.852, 3) + ",K,A";
    } else {
        b += ",T,,M,,N,,K,N";
    }
    return SimNmeaSentence(b);
}

QByteArray Gll(const SimEpochState& st, const SimNmeaFormat& f) {
    QByteArray b = f.talker + "GLL,";
    if (st.fixValid) {
        b += CoordinateFields(st.latitude, true, f.coordDecimals) + ',' +
             CoordinateFields(st.longitude, false, f.coordDecimals) + ',' +
             TimeField(st.utc, f.timeDecimals) + ",A,A";
    } else {
        b += ",,,," + TimeField(st.utc, f.timeDecimals) + ",V,N";
    }
    return SimNmeaSentence(b);
}

QByteArray Gsa(const SimEpochState& st, SimSystem system, const SimNmeaFormat& f) {
    QByteArray b = f.talker + "GSA,A," + (st.fixValid ? '3' : '1');
    int filled = 0;
    for (const SimSatellite& s : st.satellites) {
        if (s.system != system || !s.used || filled == 12) continue;
        b += ',' + TwoDigits(s.prn);
        ++filled;
    }
    for (; filled < 12; ++filled) b += ',';
    b += ',' + Fixed(st.pdop, 2) + ',' + Fixed(st.hdop, 2) + ',' + Fixed(st.vdop, 2);
    if (f.nmea410) b += ',' + QByteArray::number(InfoOf(system).systemId, 16).toUpper();
    return SimNmeaSentence(b);
}

QList<SimSystem> SystemsInView(const SimEpochState& st) {
    QList<SimSystem> systems;
    for (const SimSatellite& s : st.satellites)
        if (!systems.contains(s.system)) systems.append(s.system);
    return systems;
}

// What a receiver short of line time leaves out, step by step, until its epoch fits: GLL, the
// smaller constellations one by one, VTG, GLONASS, then the satellites in view and the GSAs.
// RMC and GGA always stay.
struct Trim {
    bool noGll = false, noVtg = false, noGsv = false, noGsa = false;
    QList<SimSystem> dropped;
};

const std::array<void (*)(Trim&), 9> kTrimSteps = {
    [](Trim& t) { t.noGll = true; },
    [](Trim& t) { t.dropped << SimSystem::Navic; },
    [](Trim& t) { t.dropped << SimSystem::Qzss; },
    [](Trim& t) { t.dropped << SimSystem::Beidou; },
    [](Trim& t) { t.dropped << SimSystem::Galileo; },
    [](Trim& t) { t.noVtg = true; },
    [](Trim& t) { t.dropped << SimSystem::Glonass; },
    [](Trim& t) { t.noGsv = true; },
    [](Trim& t) { t.noGsa = true; },
};

QByteArray BuildEpoch(const SimEpochState& full, const SimNmeaFormat& f, const Trim& trim) {
    SimEpochState st = full;
    if (!trim.dropped.isEmpty()) {
        std::erase_if(st.satellites,
                      [&](const SimSatellite& s) { return trim.dropped.contains(s.system); });
        // Keep at least one system so a lone GSA still has something to describe.
        if (st.satellites.empty() && !full.satellites.empty())
            for (const SimSatellite& s : full.satellites)
                if (s.system == full.satellites.front().system) st.satellites.push_back(s);
    }
    const QList<SimSystem> systems = SystemsInView(st);
    QByteArray out;
    for (SimSentence kind : f.order) {
        switch (kind) {
            case SimSentence::Rmc:
                out += Rmc(st, f);
                break;
            case SimSentence::Gga:
                out += Gga(st, f);
                break;
            case SimSentence::Vtg:
                if (!trim.noVtg) out += Vtg(st, f);
                break;
            case SimSentence::Gll:
                if (!trim.noGll) out += Gll(st, f);
                break;
            case SimSentence::Gsa:
                if (trim.noGsa || systems.isEmpty()) break;
                // 4.10 gives each system its own GSA; older multi-system output does the same
                // without the system ID.
                for (SimSystem system : systems) out += Gsa(st, system, f);
                break;
            case SimSentence::Gsv:
                if (trim.noGsv) break;
                for (SimSystem system : systems) out += SimGsvRun(st, system, f).join();
                break;
        }
    }
    return out;
}

}  // namespace

int SimEpochState::UsedCount() const {
    return int(std::count_if(satellites.begin(), satellites.end(),
                             [](const SimSatellite& s) { return s.used; }));
}

SimEpochState SimEpochAt(const SimScenario& sc, const QDateTime& utc, double sinceStartS) {
    SimEpochState st;
    st.utc = utc.toUTC();
    st.fixValid = sinceStartS >= sc.ttffSeconds;
    const qint64 ms = st.utc.toMSecsSinceEpoch();
    const double t = double(ms % (24LL * 3600 * 1000)) / 1000.0;  // seconds into the UTC day
    const uint32_t second = uint32_t(ms / 1000);

    // Position on the circle and the velocity along it.
    const double omega = 2 * M_PI / std::max(sc.periodS, 1.0);
    const double east = sc.radiusM * std::cos(omega * t);
    const double north = sc.radiusM * std::sin(omega * t);
    const double metresPerDegree = 111320.0;
    st.latitude = sc.latitude + north / metresPerDegree;
    st.longitude =
        sc.longitude + east / (metresPerDegree * std::cos(qDegreesToRadians(sc.latitude)));
    st.altitude = sc.altitude + 0.8 * std::sin(t / 97.0);
    st.geoidSeparation = sc.geoidSeparation;
    const double ve = -sc.radiusM * omega * std::sin(omega * t);
    const double vn = sc.radiusM * omega * std::cos(omega * t);
    st.speedKnots = std::hypot(ve, vn) * 3600.0 / 1852.0;
    st.courseDeg = std::fmod(qRadiansToDegrees(std::atan2(ve, vn)) + 360.0, 360.0);

    for (SimSystem system : sc.systems) {
        int usedHere = 0;
        for (int prn : InfoOf(system).prns) {
            const uint32_t key = uint32_t(system) * 1000u + uint32_t(prn);
            const uint32_t h = Mix(key, 0);
            SimSatellite s;
            s.system = system;
            s.prn = prn;
            s.azimuth = int(std::fmod(double(h % 360) + t / 120.0, 360.0));
            const double el = 5 + double(h / 360 % 80) + 4 * std::sin(t / 1800.0 + (h % 7));
            s.elevation = std::clamp(int(el), 1, 89);
            s.snr = std::clamp(18 + s.elevation / 3 + int(h >> 20) % 9 + int(Mix(key, second) % 5),
                               0, 55);
            s.used = st.fixValid && s.elevation >= 10 && s.snr >= 28 && usedHere < 12;
            if (s.used) ++usedHere;
            st.satellites.push_back(s);
        }
    }
    if (st.fixValid) {
        const int used = std::max(st.UsedCount(), 4);
        st.hdop = std::round((0.5 + 6.0 / used) * 100) / 100;
        st.vdop = std::round(st.hdop * 130) / 100;
        st.pdop = std::round(std::hypot(st.hdop, st.vdop) * 100) / 100;
    }
    return st;
}

int SimEpochByteBudget(int baud, double rateHz) {
    if (baud <= 0 || rateHz <= 0) return 0;
    return int(baud / 10.0 / rateHz * 0.9);
}

QList<QByteArray> SimGsvRun(const SimEpochState& st, SimSystem system, const SimNmeaFormat& f) {
    std::vector<const SimSatellite*> sats;
    for (const SimSatellite& s : st.satellites)
        if (s.system == system) sats.push_back(&s);
    QList<QByteArray> run;
    const int count = int(sats.size());
    const int messages = (count + 3) / 4;
    for (int m = 0; m < messages; ++m) {
        QByteArray b = f.gsvTalkers[size_t(system)] + "GSV," + QByteArray::number(messages) + ',' +
                       QByteArray::number(m + 1) + ',' + TwoDigits(count);
        for (int i = m * 4; i < std::min(count, m * 4 + 4); ++i) {
            const SimSatellite& s = *sats[size_t(i)];
            b += ',' + TwoDigits(s.prn) + ',' + TwoDigits(s.elevation) + ',' +
                 QByteArray::number(s.azimuth).rightJustified(3, '0') + ',' +
                 (s.snr > 0 ? TwoDigits(s.snr) : QByteArray());
        }
        if (f.nmea410) b += ',' + QByteArray::number(InfoOf(system).signalId, 16).toUpper();
        run.append(SimNmeaSentence(b));
    }
    return run;
}

QByteArray GenerateEpoch(const SimEpochState& st, const SimNmeaFormat& f) {
    Trim trim;
    QByteArray out = BuildEpoch(st, f, trim);
    for (auto step = kTrimSteps.begin();
         f.byteBudget > 0 && out.size() > f.byteBudget && step != kTrimSteps.end(); ++step) {
        (*step)(trim);
        out = BuildEpoch(st, f, trim);
    }
    return out;
}

QByteArray GenerateNmeaStream(const QDateTime& start, int epochs, double rateHz,
                              const SimNmeaFormat& format, const SimScenario& scenario) {
    QByteArray out;
    const qint64 periodMs = qMax<qint64>(1, qRound64(1000.0 / rateHz));
    for (int i = 0; i < epochs; ++i) {
        const QDateTime utc = start.addMSecs(periodMs * i);
        out += GenerateEpoch(SimEpochAt(scenario, utc, scenario.ttffSeconds + 1.0), format);
    }
    return out;
}
