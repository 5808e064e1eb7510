/*
 * Pure helpers that turn receiver values into the navigation panel's texts and numbers. A table
 * maps the unit radio group to speed factors, labels, gauge scales and altitude units. Small
 * lookup tables turn GGA quality and GSA mode codes into fix labels. The remaining functions
 * format coordinates, altitudes, speeds and DOPs, derive the speed needle angle and odometer
 * tenths, and build GNSS date-times with the week-rollover correction. The time labels are written
 * digit by digit.
 */
#include "views/NavigationTexts.h"

#include <QTimeZone>
#include <cmath>

namespace {
// Miles use 1.15151515, not the statute mile's 1.15078: readouts elsewhere depend on it.
constexpr DisplayUnit kUnits[DisplayUnitCount] = {
    {"KM", KnotsToKmh, "Km/H", 121, false},
    {"ML", 1.15151515, "Ml/H", 80, true},
    {"NM", 1.0, "Knot", 20, true},
};

// Indexed directly by the GGA quality 0..8; FixQualityLabel does the bounds check.
const char* const kQualityLabels[] = {"non-Fix",     "Fix", "DGPS Fix", "PPS Fix",   "RTK (Fix)",
                                      "RTK (Float)", "DR",  "Manual",   "Simulation"};
const char* const kModeLabels[] = {" ", "not Fix", "2D", "3D"};
}  // namespace

const DisplayUnit& DisplayUnitAt(int index) {
    // Index -1 or 3 both give the "KM" entry, so callers never index past the table.
    return kUnits[index >= 0 && index < DisplayUnitCount ? index : 0];
}

QString FixQualityLabel(int quality) {
    return quality >= 0 && quality <= 8 ? QString::fromLatin1(kQualityLabels[quality]) : QString();
}

QString GsaModeLabel(int mode) {
    return mode >= 0 && mode <= 3 ? QString::fromLatin1(kModeLabels[mode]) : QString();
}

// Worked cases: no fix with quality 0 gives "non-Fix "; quality 1 with mode 3 gives "Fix(3D)";
// quality 0 with mode 2 gives "2D "; quality 4 gives "RTK (Fix)". Only the RTK and combined forms
// lack the trailing blank.
QString FixLabelText(bool fixValid, int quality, int gsaMode) {
    const bool modeKnown = gsaMode >= 1 && gsaMode <= 3;
    // Without a fix, a quality above 8 has no label and leaves just the single blank.
    if (!fixValid) return quality < 1 ? QStringLiteral("non-Fix ") : FixQualityLabel(quality) + ' ';
    if (quality <= 0) return modeKnown ? GsaModeLabel(gsaMode) + ' ' : QStringLiteral("Fix ");
    if (!modeKnown) return FixQualityLabel(quality) + ' ';
    // An RTK solution says all there is to say; the GSA mode adds nothing to it.
    if (quality == 4 || quality == 5) return FixQualityLabel(quality);
    return QStringLiteral("%1(%2)").arg(FixQualityLabel(quality), GsaModeLabel(gsaMode));
}

QString CoordinateText(char hemisphere, double degrees, bool dms) {
    // The sign is dropped here; the hemisphere letter carries it.
    degrees = std::fabs(degrees);
    if (!dms) return QString::asprintf("%c %10.8f°", hemisphere, degrees);
    // Split whole arc seconds at the shown precision, so 59.999999" never prints as 60".
    const double totalSeconds = std::round(degrees * 3600.0 * 1e5) / 1e5;
    const int whole = int(totalSeconds / 3600.0);
    const int minutes = int((totalSeconds - whole * 3600.0) / 60.0);
    const double seconds = totalSeconds - whole * 3600.0 - minutes * 60.0;
    return QString::asprintf("%c %3d°%.2d'%4.5f\"", hemisphere, whole, minutes, seconds);
}

double AltitudeInUnit(double metres, const DisplayUnit& unit) {
    // Only the KM entry keeps metres; the ML and NM entries have feet set.
    return unit.feet ? metres * FeetPerMetre : metres;
}

QString AltitudeText(double metres, const DisplayUnit& unit) {
    return QString::asprintf(unit.feet ? "%.3f ft " : "%.3f m ", AltitudeInUnit(metres, unit));
}

QString SpeedText(double knots, const DisplayUnit& unit) {
    // 10 knots in KM: 10 × 1.852 = 18.52, shown as "18.5 Km/H ".
    return QString::asprintf("%.1f %s ", knots * unit.speedFactor, unit.speedLabel);
}

QString CourseText(double degrees) {
    return QString::asprintf("%.1f°", degrees);
}
QString CourseUpText(double degrees) {
    return QString::asprintf("%.2f°", degrees);
}
QString DopText(double dop) {
    return QString::asprintf("%3.2f", dop);
}
QString MaxSpeedText(double kmh) {
    return QString::asprintf("Max Speed :%.1f Km/H ", kmh);
}

// 10 knots in KM: 18.52 × 90 / 121 = 13.78, plus 226 gives 240 after rounding. Three full scales
// (about 363 km/h) reach 496, so the needle is pinned at 135.
SpeedNeedle SpeedNeedleFor(double knots, const DisplayUnit& unit) {
    SpeedNeedle n;
    n.needle =
        int(std::lround(knots * unit.speedFactor * 90.0 / unit.gaugeFullScale + SpeedNeedleZero));
    if (n.needle >= SpeedNeedleOverRange) {
        n.needle = SpeedNeedlePinned;
        n.overRange = true;
    }
    return n;
}

// The knots are converted to the unit and scaled by ten: 10 knots in KM give 185.2, rounded to 185
// tenths.
int OdometerTenths(double knots, const DisplayUnit& unit) {
    return int(std::lround(knots * 10.0 * unit.speedFactor));
}

QString PositionClipboardText(double lastLon, double lastLat) {
    // Longitude comes first with eight decimals, latitude second with six.
    return QString::asprintf("Lon:%7.8f, Lat:%7.6f", lastLon, lastLat);
}

GnssDateTime GnssDateTimeOf(int twoDigitYear, int month, int day, int hour, int minute,
                            double seconds) {
    GnssDateTime t;
    // Every two-digit year is placed in 2000..2099; no earlier century is possible.
    t.year = 2000 + twoDigitYear;
    t.month = month;
    t.day = day;
    t.hour = hour;
    t.minute = minute;
    // Seconds are rounded to whole milliseconds before the split, so 59.9996 becomes second 60,
    // msec 0, which GnssUtc then rejects as no valid time.
    const long long ms = std::llround(seconds * 1000.0);
    t.second = int(ms / 1000);
    t.msec = int(ms % 1000);
    return t;
}

QString RawDateTimeText(const GnssDateTime& t) {
    return QString::asprintf("%.2d/%.2d/%.2d %.2d:%.2d:%.2d.%.3d ", t.year, t.month, t.day, t.hour,
                             t.minute, t.second, t.msec);
}

QDateTime GnssUtc(const GnssDateTime& t, bool weekRolloverFault) {
    const QDate date(t.year, t.month, t.day);
    const QTime time(t.hour, t.minute, t.second, t.msec);
    // A month 0 or second 60, for example, yields an invalid QDateTime rather than a clamped one.
    if (!date.isValid() || !time.isValid()) return QDateTime();
    QDateTime utc(date, time, QTimeZone::utc());
    // 7168 days is 1024 weeks; only dates of 2003 and earlier are moved.
    if (weekRolloverFault && t.year <= 2003) utc = utc.addDays(WeekRolloverDays);
    return utc;
}

namespace {
// Writes `value` as `width` decimal digits with leading zeros. The time labels follow every RMC
// and GGA, so they are put together by hand rather than through a format string.
QChar* PutDigits(QChar* out, int value, int width) {
    // Negative values print their magnitude; digits beyond the width are dropped, so 12345 at
    // width 4 writes "2345".
    value = qAbs(value);
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = QChar(u'0' + value % 10);
    return out + width;
}

// Writes exactly 13 characters, "hh:mm:ss.zzz ", and returns the position after the blank.
QChar* PutTimeOfDay(QChar* p, int hour, int minute, int second, int msec) {
    p = PutDigits(p, hour, 2);
    *p++ = u':';
    p = PutDigits(p, minute, 2);
    *p++ = u':';
    p = PutDigits(p, second, 2);
    *p++ = u'.';
    p = PutDigits(p, msec, 3);
    *p++ = u' ';
    return p;
}
}  // namespace

QString DateTimeLabelText(const QDateTime& t) {
    const QDate d = t.date();
    const QTime time = t.time();
    // A year outside 0..9999 does not fit four digits, so the hand-built path is skipped for it.
    if (d.year() < 0 || d.year() > 9999) return t.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss.zzz "));
    // 10 characters of date, one blank and 13 of time fill all 24 characters, so none stays
    // uninitialised.
    QString text(24, Qt::Uninitialized);  // "yyyy/MM/dd hh:mm:ss.zzz "
    QChar* p = text.data();
    p = PutDigits(p, d.year(), 4);
    *p++ = u'/';
    p = PutDigits(p, d.month(), 2);
    *p++ = u'/';
    p = PutDigits(p, d.day(), 2);
    *p++ = u' ';
    PutTimeOfDay(p, time.hour(), time.minute(), time.second(), time.msec());
    return text;
}

// Every value in range fits its width, so the fast path writes exactly 13 characters.
QString TimeOfDayText(int hour, int minute, int second, int msec) {
    // "%.2d:%.2d:%.2d.%.3d "; values out of their range keep their own digits.
    if (hour < 0 || hour > 99 || minute < 0 || minute > 99 || second < 0 || second > 99 ||
        msec < 0 || msec > 999)
        return QString::asprintf("%.2d:%.2d:%.2d.%.3d ", hour, minute, second, msec);
    QString text(13, Qt::Uninitialized);
    PutTimeOfDay(text.data(), hour, minute, second, msec);
    return text;
}

QString WithTimeOfDay(const QString& label, const QString& timeOfDay, int shortBlanks) {
    // A full 24-character label keeps its "yyyy/MM/dd " part; an empty or time-only label gets
    // shortBlanks blanks instead.
    const QString datePart = label.size() <= 20 ? QString(shortBlanks, ' ') : label.left(11);
    return datePart + timeOfDay;
}
