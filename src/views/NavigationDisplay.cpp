/*
 * Builds the navigation panel's display model m_ from the parsed NMEA records and the receiver
 * model. The model covers position, altitude, DOPs, speed, course, gauges, the speed chart and the
 * GPS and local time labels. Fields are written through Set, and each public entry point ends in
 * Commit, which increments m_.generation and emits Changed once, and only when dirty_ is set.
 * RefreshNavigation is the full refresh path; OnTimeDisplay updates the time labels for the
 * sentence type just parsed. Host callbacks, each of which may be absent, supply the pause state,
 * the monitor notice sink and system clock setting.
 */
#include "views/NavigationDisplay.h"

#include <cmath>

#include "app/Clock.h"
#include "model/ReceiverModel.h"
#include "nmea/NmeaText.h"
#include "nmea/TwsNMEA.h"

namespace {
// Marks the value as valid; SetInactive builds an invalid NavValue for the "non-Fix" text instead.
NavValue Value(const QString& text, double value) {
    return NavValue{text, value, true};
}

// The shared DOPs are single precision; keep the number the label shows, not float noise.
double DopValue(float dop) {
    // Example: 1.2f widens to about 1.2000000477 as a double, and rounding to four decimals gives
    // back 1.2.
    return std::round(double(dop) * 1e4) / 1e4;
}

// A stored letter from the expected pair is kept; otherwise the sign decides. For example, stored
// 0 with a value of -3.5 and the pair 'E'/'W' gives 'W'.
char HemisphereOf(char stored, double value, char positive, char negative) {
    if (stored == positive || stored == negative) return stored;
    return value < 0 ? negative : positive;
}
}  // namespace

// Raw coordinates as a sentence gave them; ShowPosition stores the magnitudes and the hemisphere
// letters separately.
struct NavigationDisplay::PositionSource {
    double lat = 0, lon = 0;
    char latHemi = 0, lonHemi = 0;
};

NavigationDisplay::NavigationDisplay(const TwsNMEA& nmea, const ReceiverModel& receiver,
                                     NavigationHost host, QObject* parent)
    : QObject(parent), nmea_(nmea), receiver_(receiver), host_(std::move(host)) {
    ResetSpeedChart();
}

bool NavigationDisplay::Seen(int type) const {
    // A GNS fills the GGA record and stands in for a GGA.
    if (type == StGGA) return receiver_.typeSeen[StGGA] || receiver_.typeSeen[StGNS];
    return receiver_.typeSeen[type];
}

bool NavigationDisplay::FixOrDr() const {
    return nmea_.state.fixValid || nmea_.state.deadReckoning;
}

bool NavigationDisplay::DisplayPaused() const {
    // A host without an isPaused callback is treated as never paused.
    return host_.isPaused && host_.isPaused();
}

void NavigationDisplay::Commit() {
    // Commit does nothing when no field changed, so every step can end with it while Changed still
    // fires only once per batch of changes.
    if (!dirty_) return;
    dirty_ = false;
    ++m_.generation;
    emit Changed();
}

void NavigationDisplay::ShowNotice(const QString& text) {
    if (host_.showInMonitor) host_.showInMonitor(text);
}

// ---------------------------------------------------------------- navigation refresh

void NavigationDisplay::RefreshNavigation() {
    const ReceiverFamily family = receiver_.identity.family;
    // Unknown and FamTMC receivers leave the panel untouched and commit nothing.
    if (family == FamUnknown || family == FamTMC) return;
    const NmeaState& st = nmea_.state;
    const TRmcRecord& rmc = nmea_.rmc;

    // Compass modules report the magnetic variation with the RMC.
    if ((family == FamCMS || family == FamCM2) &&
        (rmc.magneticDirection != 0 || rmc.magneticVariation != 0)) {
        Set(m_.variation, QString::asprintf("%s%.1f", rmc.magneticDirection == 'W' ? "-" : "+",
                                            rmc.magneticVariation));
        if (rmc.course < NoCourseLimit) {
            Set(m_.course, Value(CourseText(rmc.course), rmc.course));
            Set(m_.courseUp, Value(CourseUpText(rmc.course), rmc.course));
        }
    }

    Set(m_.fix, FixLabelText(st.fixValid, st.ggaQuality, st.gsaFixType));
    Set(m_.dgpsVisible, true);
    Set(m_.dgps, QString::fromLatin1(st.fixDescription));
    // The DGPS label counts as active only while the last GGA arrived no more than DgpsStaleMs
    // ago; a zero tick means no GGA since start or since the last clear.
    Set(m_.dgpsActive,
        lastGgaTick_ != 0 && Clock::Instance().TickMs() - lastGgaTick_ <= DgpsStaleMs);

    if (FixOrDr()) {
        // The position comes from the first of RMC, GLL and GGA heard in the last second.
        PositionSource source;
        bool found = false;
        // A record whose latitude is exactly 0 is passed over in favour of the next source.
        if (Seen(StRMC) && rmc.latitude != 0) {
            source = {rmc.latitude, rmc.longitude, rmc.latHemisphere, rmc.lonHemisphere};
            found = true;
        } else if (Seen(StGLL) && nmea_.gll.latitude != 0) {
            const TGllRecord& g = nmea_.gll;
            source = {g.latitude, g.longitude, g.latHemisphere, g.lonHemisphere};
            found = true;
        } else if (Seen(StGGA) && nmea_.gga.latitude != 0) {
            const TGgaRecord& g = nmea_.gga;
            source = {g.latitude, g.longitude, g.latHemisphere, g.lonHemisphere};
            found = true;
        }
        // When no source qualifies, the previously shown coordinates stay.
        if (found) ShowPosition(source);
    } else {
        SetInactive();
    }
    ShowGauges();
    Commit();
}

void NavigationDisplay::ShowCoordinates() {
    // The numeric values are signed from the hemisphere letters, while the texts show the letter
    // with the magnitude.
    const double signedLat = m_.lastLatHemi == 'S' ? -m_.lastLat : m_.lastLat;
    const double signedLon = m_.lastLonHemi == 'W' ? -m_.lastLon : m_.lastLon;
    Set(m_.latitude, Value(CoordinateText(m_.lastLatHemi, m_.lastLat, m_.dms), signedLat));
    Set(m_.longitude, Value(CoordinateText(m_.lastLonHemi, m_.lastLon, m_.dms), signedLon));
}

void NavigationDisplay::ShowPosition(const PositionSource& source) {
    const DisplayUnit& unit = Unit();
    Set(m_.lastLat, std::fabs(source.lat));
    Set(m_.lastLon, std::fabs(source.lon));
    Set(m_.lastLatHemi, HemisphereOf(source.latHemi, source.lat, 'N', 'S'));
    Set(m_.lastLonHemi, HemisphereOf(source.lonHemi, source.lon, 'E', 'W'));
    Set(m_.labelsActive, true);
    ShowCoordinates();

    if (Seen(StGGA)) {
        // (The GGA's HDOP is also the shared one, shown with the other DOPs below.)
        const TGgaRecord& gga = nmea_.gga;
        // Ellipsoid height is the mean-sea-level altitude plus the geoid separation, e.g. 100 m +
        // 47.5 m = 147.5 m.
        const double ellipsoid = gga.altitude + gga.geoidSeparation;
        Set(m_.altitudeEllipsoid,
            Value(AltitudeText(ellipsoid, unit), AltitudeInUnit(ellipsoid, unit)));
        Set(m_.altitudeMsl,
            Value(AltitudeText(gga.altitude, unit), AltitudeInUnit(gga.altitude, unit)));
        Set(m_.satsUsed,
            Value(QString::asprintf("%d ", int(gga.satellitesUsed)), double(gga.satellitesUsed)));
    }
    ShowSpeedAndCourse();
    // The DOPs update only while their panel is visible; a hidden panel keeps its last values.
    if (m_.dopPanelVisible) {
        const NmeaState& st = nmea_.state;
        Set(m_.pdop, Value(DopText(st.pdop), DopValue(st.pdop)));
        Set(m_.vdop, Value(DopText(st.vdop), DopValue(st.vdop)));
        Set(m_.hdop, Value(DopText(st.hdop), DopValue(st.hdop)));
    }
}

void NavigationDisplay::ShowSpeedAndCourse() {
    const bool rmcSeen = Seen(StRMC);
    if (!rmcSeen && !Seen(StVTG)) return;
    const DisplayUnit& unit = Unit();
    // RMC is preferred over VTG for both speed and course.
    const double knots = rmcSeen ? nmea_.rmc.speedKnots : nmea_.vtg.speedKnots;
    const double course = rmcSeen ? nmea_.rmc.course : nmea_.vtg.courseTrue;
    Set(m_.speed, Value(SpeedText(knots, unit), knots * unit.speedFactor));
    if (course < NoCourseLimit) {
        Set(m_.course, Value(CourseText(course), course));
        Set(m_.courseUp, Value(CourseUpText(course), course));
    }
    // Only RMC feeds km/h, the fix speed and the chart; a receiver sending VTG alone gets just the
    // speed and course labels.
    if (!rmcSeen) return;
    Set(m_.speedKmh, knots * KnotsToKmh);
    Set(m_.fixSpeed, Value(QString::asprintf("%.1f KmH", m_.speedKmh), m_.speedKmh));
    Set(m_.fixSpeedHighlighted, m_.speedKmh > MovingSpeedKmh);
    if (m_.speedPanelVisible) FeedSpeedChart(m_.speedKmh);
}

void NavigationDisplay::SetInactive() {
    Set(m_.labelsActive, false);
    Set(m_.fixSpeed, NavValue{QStringLiteral("non-Fix"), 0, false});
    Set(m_.fixSpeedHighlighted, false);
}

void NavigationDisplay::ShowGauges() {
    // Without a fix or dead reckoning, both gauges are hidden and the odometer reads zero.
    if (!FixOrDr()) {
        Set(m_.speedGauge.visible, false);
        Set(m_.courseGauge.visible, false);
        Set(m_.odometerTenths, 0);
        return;
    }
    const bool rmcSeen = Seen(StRMC), vtgSeen = Seen(StVTG);
    if (rmcSeen || vtgSeen) {
        const double course = rmcSeen ? nmea_.rmc.course : nmea_.vtg.courseTrue;
        // gaugeKnots_ persists between calls, so when neither RMC nor VTG was seen the previous
        // speed drives the speed gauge.
        gaugeKnots_ = rmcSeen ? nmea_.rmc.speedKnots : nmea_.vtg.speedKnots;
        // 999 and more is the receiver's "no course".
        Set(m_.courseGauge.visible, course < NoCourseLimit);
        if (course < NoCourseLimit) Set(m_.courseGauge.heading, int(std::lround(course)));
    } else {
        Set(m_.courseGauge.visible, false);
    }
    // Above the gauge's range, the speed gauge is hidden and the odometer keeps its last value.
    if (gaugeKnots_ > SpeedGaugeMaxKnots) {
        Set(m_.speedGauge.visible, false);
        return;
    }
    const SpeedNeedle n = SpeedNeedleFor(gaugeKnots_, Unit());
    Set(m_.odometerTenths, OdometerTenths(gaugeKnots_, Unit()));
    Set(m_.speedGauge, SpeedGaugeState{true, n.needle, n.overRange});
}

// ---------------------------------------------------------------- speed chart

void NavigationDisplay::FeedSpeedChart(double kmh) {
    SpeedChartState chart = m_.chart;
    // Shifts the history one place left, dropping the oldest sample, so the newest is always at
    // the back.
    std::copy(chart.kmh.begin() + 1, chart.kmh.end(), chart.kmh.begin());
    chart.kmh.back() = kmh;
    // The bound only rises here: a new peak of 83 km/h sets it to round(99.6) = 100.
    if (kmh > chart.upperBound) chart.upperBound = std::round(kmh * 1.2);
    Set(m_.chart, chart);
    if (kmh > m_.maxSpeed) {
        Set(m_.maxSpeed, kmh);
        Set(m_.maxSpeedText, MaxSpeedText(kmh));
    }
}

void NavigationDisplay::ResetSpeedChart() {
    Set(m_.chart, SpeedChartState());
    Set(m_.maxSpeed, 0.0);
    Set(m_.maxSpeedText, MaxSpeedText(0));
    Commit();
}

void NavigationDisplay::ClearPanel() {
    // Everything but the user's options goes back to the state of a fresh window.
    NavigationModel cleared;
    cleared.unitIndex = m_.unitIndex;
    cleared.dms = m_.dms;
    cleared.dopPanelVisible = m_.dopPanelVisible;
    cleared.speedPanelVisible = m_.speedPanelVisible;
    cleared.maxSpeedText = MaxSpeedText(0);
    // The generation is carried over so that it keeps increasing; Commit then increments it once
    // more.
    cleared.generation = m_.generation;
    m_ = cleared;
    gaugeKnots_ = 0;
    lastGgaTick_ = 0;
    clockRefusalShown_ = false;
    // Set directly because m_ was replaced as a whole rather than through Set, so Commit must
    // publish regardless.
    dirty_ = true;
    Commit();
}

void NavigationDisplay::DgpsLabelDuty() {
    // Turns the DGPS label off once the last GGA is older than DgpsStaleMs, even when no
    // navigation refresh runs.
    if (m_.dgpsActive && Clock::Instance().TickMs() - lastGgaTick_ > DgpsStaleMs)
        Set(m_.dgpsActive, false);
    Commit();
}

// ---------------------------------------------------------------- time labels

void NavigationDisplay::OnTimeDisplay(int type) {
    if (type == StGGA) {
        // The GGA arrival tick is what RefreshNavigation and DgpsLabelDuty measure DGPS staleness
        // against.
        lastGgaTick_ = Clock::Instance().TickMs();
        ShowGgaTime();
    } else if (type == StRMC) {
        ShowRmcTime();
    }
}

void NavigationDisplay::ShowRmcTime() {
    // RMC time needs a fix or dead reckoning, an identified receiver and an unpaused display.
    if (!FixOrDr() || !receiver_.identity.identified || DisplayPaused()) return;
    const TRmcRecord& rmc = nmea_.rmc;
    const GnssDateTime t = GnssDateTimeOf(rmc.date.year, rmc.date.month, rmc.date.day,
                                          rmc.time.hour, rmc.time.minute, rmc.time.seconds);
    const ReceiverFamily family = receiver_.identity.family;
    // GnssUtc gets a flag that is true only for FamUNav and FamMTK; an invalid result leaves the
    // raw date and time on the label.
    const QDateTime utc = GnssUtc(t, family == FamUNav || family == FamMTK);
    if (!utc.isValid()) {
        Set(m_.gpsTimeText, RawDateTimeText(t));
        Commit();
        return;
    }
    Set(m_.gpsTimeText, DateTimeLabelText(utc));
    Set(m_.gpsTime, utc);
    // A pending one-shot request is served with the first valid RMC time after RequestClockUpdate.
    if (m_.oneShotClock) PerformClockUpdate(utc);
    const int bias = Clock::Instance().UtcBiasMinutes();
    Set(m_.localTimeText, DateTimeLabelText(UtcToLocal(utc, bias)));
    Commit();
}

void NavigationDisplay::ShowGgaTime() {
    // Unlike RMC, GGA time needs a valid fix; dead reckoning alone is not enough.
    if (!nmea_.state.fixValid || !receiver_.identity.identified || DisplayPaused()) return;
    const TNmeaTime& t = nmea_.gga.time;
    // Seconds become whole milliseconds first: 12.345 s gives 12345 ms, shown as second 12 and
    // millisecond 345.
    const qint64 ms = std::llround(t.seconds * 1000.0);
    const qint64 utcMs = (qint64(t.hour) * 3600 + t.minute * 60) * 1000 + ms;
    Set(m_.gpsTimeText,
        WithTimeOfDay(m_.gpsTimeText,
                      TimeOfDayText(t.hour, t.minute, int(ms / 1000), int(ms % 1000)), 11));
    constexpr qint64 day = 86400000;
    // Subtracts the bias and wraps into one day; the second modulo fixes negatives. Example: UTC
    // 00:30 (1,800,000 ms) with a bias of 60 gives -1,800,000, which wraps to 84,600,000 ms, shown
    // as 23:30.
    const qint64 localMs =
        ((utcMs - qint64(Clock::Instance().UtcBiasMinutes()) * 60000) % day + day) % day;
    Set(m_.localTimeText,
        WithTimeOfDay(m_.localTimeText,
                      TimeOfDayText(int(localMs / 3600000), int(localMs / 60000 % 60),
                                    int(localMs / 1000 % 60), int(localMs % 1000)),
                      15));
    Commit();
}

void NavigationDisplay::PerformClockUpdate(const QDateTime& utc) {
    if (!host_.setSystemClock) return;
    // The clock is set to the fix time plus ClockLeadMs.
    switch (host_.setSystemClock(utc.addMSecs(ClockLeadMs))) {
        case ClockSetResult::Accepted:
            ShowNotice(QStringLiteral("   ====== Update SystemTime OK !! ====="));
            // A successful set clears the one-shot request, so later RMCs leave the clock alone.
            Set(m_.oneShotClock, false);
            Set(m_.clockUpdated, true);
            break;
        case ClockSetResult::NotPermitted:
            // The request stays and is tried again with the next RMC; say why only once.
            if (!clockRefusalShown_)
                ShowNotice(
                    QStringLiteral("   ====== System time not changed: setting the clock needs the "
                                   "CAP_SYS_TIME capability (run as root or grant it) ====="));
            clockRefusalShown_ = true;
            break;
        // A plain failure keeps the request and says nothing; it is tried again with the next RMC.
        case ClockSetResult::Failed:
            break;
    }
}

void NavigationDisplay::RequestClockUpdate() {
    // Without a valid fix the request is ignored and no notice is shown.
    if (!nmea_.state.fixValid) return;
    Set(m_.oneShotClock, true);
    // Cleared so that a refusal is reported once more for this new request.
    clockRefusalShown_ = false;
    ShowNotice(QStringLiteral("   ..... [Update System Time by GPS Time] ...."));
    Commit();
}

// ---------------------------------------------------------------- options

void NavigationDisplay::SetUnit(int index) {
    // An out-of-range index falls back to unit 0, and the full refresh then re-renders every value
    // in the new unit.
    Set(m_.unitIndex, index >= 0 && index < DisplayUnitCount ? index : 0);
    Commit();
    RefreshNavigation();
}

void NavigationDisplay::SetDms(bool dms) {
    Set(m_.dms, dms);
    // A zero hemisphere letter means no position has been shown yet, so there is nothing to
    // re-render.
    if (m_.lastLatHemi != 0) ShowCoordinates();
    Commit();
}

void NavigationDisplay::ToggleDms() {
    Set(m_.dms, !m_.dms);
    // Unlike SetDms, the toggle redraws the coordinates only while the fix is valid.
    if (nmea_.state.fixValid && m_.lastLatHemi != 0) ShowCoordinates();
    Commit();
}

void NavigationDisplay::SetDopPanelVisible(bool visible) {
    Set(m_.dopPanelVisible, visible);
    Commit();
}

void NavigationDisplay::SetSpeedPanelVisible(bool visible) {
    Set(m_.speedPanelVisible, visible);
    Commit();
}
