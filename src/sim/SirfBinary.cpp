/*
 * Builds the simulated receiver's SiRF binary traffic. Each epoch, the state is turned into
 * payloads for messages 2, 4 and 9, written with big-endian put helpers and wrapped by
 * SimSirfFrame. The file also reads the baud rate out of a message 129 and builds a message 6
 * payload. GPS week and time of week come from UTC plus a fixed leap-second offset.
 */
#include "sim/SirfBinary.h"

#include <QtMath>
#include <algorithm>
#include <cmath>

#include "sim/SimFraming.h"

namespace {

constexpr int kGpsLeapSeconds = 18;  // GPS - UTC since 2017

void PutU8(QByteArray& b, int v) {
    b.append(char(v & 0xFF));
}
void PutBe16(QByteArray& b, int v) {
    PutU8(b, v >> 8);
    PutU8(b, v);
}
// Sent as two 16-bit halves; a negative value still gives its two's-complement low 32 bits, since
// PutU8 masks each byte.
void PutBe32(QByteArray& b, int64_t v) {
    PutBe16(b, int(v >> 16));
    PutBe16(b, int(v));
}

struct Ecef {
    double x, y, z;
};

// WGS-84 geodetic to ECEF, where n is the prime-vertical radius; latitude 0, longitude 0, height 0
// gives (6378137, 0, 0).
Ecef ToEcef(double latDeg, double lonDeg, double h) {
    const double a = 6378137.0;
    const double e2 = 6.69437999014e-3;
    const double lat = qDegreesToRadians(latDeg);
    const double lon = qDegreesToRadians(lonDeg);
    const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1 - e2) + h) * std::sin(lat)};
}

// Message 2: position and velocity in ECEF, mode, HDOP, GPS time and the satellites in the fix.
QByteArray MeasuredNavigation(const SimEpochState& st) {
    QByteArray p;
    PutU8(p, 2);
    // Height above the ellipsoid is the altitude above the geoid plus the geoid separation.
    const double h = st.altitude + st.geoidSeparation;
    const Ecef pos = st.fixValid ? ToEcef(st.latitude, st.longitude, h) : Ecef{0, 0, 0};
    PutBe32(p, std::llround(pos.x));
    PutBe32(p, std::llround(pos.y));
    PutBe32(p, std::llround(pos.z));
    // Velocity along the course, in 1/8 m/s, rotated into ECEF.
    double ve = 0, vn = 0;
    if (st.fixValid) {
        // Knots to m/s (10 kn is about 5.14 m/s), split into east and north by the course, where 0
        // degrees is north.
        const double v = st.speedKnots * 1852.0 / 3600.0;
        ve = v * std::sin(qDegreesToRadians(st.courseDeg));
        vn = v * std::cos(qDegreesToRadians(st.courseDeg));
    }
    const double lat = qDegreesToRadians(st.latitude), lon = qDegreesToRadians(st.longitude);
    // East/north rotated into ECEF; at latitude 0, longitude 0, an eastward speed v gives vy = v
    // and vx = vz = 0.
    const double vx = -std::sin(lon) * ve - std::sin(lat) * std::cos(lon) * vn;
    const double vy = std::cos(lon) * ve - std::sin(lat) * std::sin(lon) * vn;
    const double vz = std::cos(lat) * vn;
    PutBe16(p, int(std::lround(vx * 8)));
    PutBe16(p, int(std::lround(vy * 8)));
    PutBe16(p, int(std::lround(vz * 8)));
    PutU8(p, st.fixValid ? 0x04 : 0x00);  // mode 1: 3-D fix (4+ satellites) or none
    // HDOP in steps of 0.2, capped at 255: an HDOP of 1.3 gives lround(6.5) = 7.
    PutU8(p, st.fixValid ? std::min(255, int(std::lround(st.hdop * 5))) : 0);
    PutU8(p, 0);  // mode 2
    const SimGpsTime gt = SimGpsTimeOf(st.utc);
    PutBe16(p, gt.week);
    PutBe32(p, std::llround(gt.towSeconds * 100));
    // At most 12 used GPS PRNs are listed; the unused slots are written as zero.
    std::vector<int> used;
    for (const SimSatellite& s : st.satellites)
        if (s.used && s.system == SimSystem::Gps && used.size() < 12) used.push_back(s.prn);
    PutU8(p, int(used.size()));
    for (size_t i = 0; i < 12; ++i) PutU8(p, i < used.size() ? used[i] : 0);
    return SimSirfFrame(p);
}

// Message 4: twelve tracker channels with azimuth, elevation, state and ten C/N0 values.
QByteArray MeasuredTracker(const SimEpochState& st) {
    QByteArray p;
    PutU8(p, 4);
    const SimGpsTime gt = SimGpsTimeOf(st.utc);
    PutBe16(p, gt.week);
    PutBe32(p, std::llround(gt.towSeconds * 100));
    PutU8(p, 12);
    int channel = 0;
    for (const SimSatellite& s : st.satellites) {
        if (s.system != SimSystem::Gps || channel == 12) continue;
        PutU8(p, s.prn);
        // Azimuth in 1.5-degree units and elevation in half degrees; extra GPS satellites past
        // channel 12 are skipped.
        PutU8(p, int(std::lround(s.azimuth / 1.5)));
        PutU8(p, s.elevation * 2);
        // The state word is 0xBF for a satellite in the fix, 0x3F for one only tracked and 0
        // without signal.
        PutBe16(p, s.snr > 0 ? (s.used ? 0xBF : 0x3F) : 0);
        for (int k = 0; k < 10; ++k) PutU8(p, s.snr);
        ++channel;
    }
    // Each empty channel is 15 zero bytes: PRN, azimuth, elevation, a 2-byte state and ten C/N0
    // values.
    for (; channel < 12; ++channel) p.append(QByteArray(15, '\0'));
    return SimSirfFrame(p);
}

// Message 9: CPU throughput, the frame the program's stream detection looks for.
QByteArray CpuThroughput() {
    QByteArray p;
    PutU8(p, 9);
    PutBe16(p, 0x0000);
    PutBe16(p, 0x0000);
    PutBe16(p, 0x0000);
    PutBe16(p, 0x0000);
    return SimSirfFrame(p);
}

}  // namespace

SimGpsTime SimGpsTimeOf(const QDateTime& utc) {
    static const QDateTime gpsEpoch(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
    // GPS time runs ahead of UTC by the leap seconds, so they are added to the milliseconds since
    // the GPS epoch.
    const qint64 ms = gpsEpoch.msecsTo(utc) + kGpsLeapSeconds * 1000LL;
    const qint64 weekMs = 7LL * 24 * 3600 * 1000;
    SimGpsTime t;
    // One week and 1500 ms past the epoch gives week 1, time of week 1.5 s.
    t.week = int(ms / weekMs);
    t.towSeconds = double(ms % weekMs) / 1000.0;
    return t;
}

QByteArray GenerateSirfEpoch(const SimEpochState& state) {
    return MeasuredNavigation(state) + MeasuredTracker(state) + CpuThroughput();
}

std::optional<int> SirfSwitchToNmeaBaud(QByteArrayView payload) {
    if (payload.size() < 24 || uint8_t(payload[0]) != 0x81) return std::nullopt;
    const int baud =
        (uint8_t(payload[21]) << 16) | (uint8_t(payload[22]) << 8) | uint8_t(payload[23]);
    return baud;
}

QByteArray SirfSoftwareVersionPayload(const QByteArray& version, const QByteArray& customer) {
    QByteArray p;
    PutU8(p, 6);
    // Both lengths count the terminating NUL, so "AB" is given as 3.
    PutU8(p, int(version.size()) + 1);
    PutU8(p, int(customer.size()) + 1);
    p += version + '\0' + customer + '\0';
    return p;
}
