#pragma once
// What the navigation panel, its gauges, the odometer and the speed chart show, as plain data.
// NavigationDisplay writes it; the widgets and the JSON report read it.
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>

using NavRgb = uint32_t;  // 0xAARRGGBB

namespace NavColours {
inline constexpr NavRgb Active = 0xFFFFB3B3;        // value labels while there is a fix
inline constexpr NavRgb Inactive = 0xFF808080;      // value labels without a fix
inline constexpr NavRgb MovingSpeed = 0xFF6504A6;   // the fix-speed label above 1.5 km/h
inline constexpr NavRgb OverRange = 0xFFFF0080;     // speed gauge beyond its dial
inline constexpr NavRgb ClockUpdated = 0xFF910048;  // local time after the system clock was set
}  // namespace NavColours

// One value label: the text as shown and the number behind it (in the unit shown).
struct NavValue {
    QString text;
    double value = 0;
    bool hasValue = false;

    void Clear() { *this = NavValue(); }
    bool operator==(const NavValue&) const = default;
};

struct SpeedGaugeState {
    bool visible = false;
    int needle = 226;  // degrees clockwise from the top of the dial (see SpeedNeedleFor)
    bool overRange = false;
    bool operator==(const SpeedGaugeState&) const = default;
};

struct CourseGaugeState {
    bool visible = false;
    int heading = 0;  // degrees
    bool operator==(const CourseGaugeState&) const = default;
};

struct SpeedChartState {
    static constexpr int Points = 30;
    std::array<double, Points> kmh{};  // oldest first; the newest speed is the last point
    double upperBound = 2;
    bool operator==(const SpeedChartState&) const = default;
};

struct NavigationModel {
    int unitIndex = 0;  // " Unit " radio group: 0 "KM", 1 "ML", 2 "NM"
    bool dms = false;   // coordinates as degrees, minutes and seconds
    bool dopPanelVisible = true;
    bool speedPanelVisible = true;

    // Value labels take the active colour while a position is shown, the inactive one else.
    bool labelsActive = false;
    QString fix;  // "Fix(3D)", "RTK (Fix)", "non-Fix ", ...
    bool dgpsVisible = false;
    bool dgpsActive = false;       // inactive once no GGA arrived for more than 2 s
    QString dgps;                  // the differential status text ("DGPS(0012)", "RTK fix", ...)
    NavValue latitude, longitude;  // value: signed degrees (negative south and west)
    NavValue altitudeEllipsoid, altitudeMsl;  // value: metres or feet, as the unit says
    NavValue speed;                           // value: in the unit
    NavValue course, courseUp;                // value: degrees
    QString variation;                        // compass families: "+3.1" / "-3.1"
    NavValue fixSpeed;                        // value: km/h; "non-Fix" without a fix
    bool fixSpeedHighlighted = false;
    NavValue satsUsed;
    NavValue pdop, hdop, vdop;
    QString gpsTimeText;        // "yyyy/MM/dd hh:mm:ss.zzz "
    QString localTimeText;      // the same form in local time
    bool clockUpdated = false;  // the one-shot system clock update succeeded

    SpeedGaugeState speedGauge;
    CourseGaugeState courseGauge;
    int odometerTenths = 0;
    SpeedChartState chart;
    double maxSpeed = 0;  // km/h since the chart was reset
    QString maxSpeedText;

    // Display state other parts read.
    double lastLat = 0, lastLon = 0;  // unsigned degrees
    char lastLatHemi = 0, lastLonHemi = 0;
    double speedKmh = 0;
    QDateTime gpsTime;  // UTC; invalid until an RMC with a valid date arrived
    bool oneShotClock = false;

    // Grows whenever anything above changed.
    quint64 generation = 0;
};
