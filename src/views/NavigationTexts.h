#pragma once
// The navigation panel's units, labels and number forms: small pure functions the navigation
// display and its tests share.
#include <QDateTime>
#include <QString>

// One entry of the " Unit " radio group ("KM", "ML", "NM").
struct DisplayUnit {
    const char* item;
    double speedFactor;  // knots to the unit
    const char* speedLabel;
    int gaugeFullScale;  // speed of a quarter turn of the speed gauge, in the unit
    bool feet;           // altitudes in feet rather than metres
};

inline constexpr int DisplayUnitCount = 3;
inline constexpr double KnotsToKmh = 1.852;
inline constexpr double FeetPerMetre = 3.28084;

// The unit at a radio-group index; an index out of range gives "KM".
const DisplayUnit& DisplayUnitAt(int index);

// GGA quality 0..8 ("non-Fix" .. "Simulation"); empty for any other value.
QString FixQualityLabel(int quality);
// GSA fix mode 0..3 (" ", "not Fix", "2D", "3D"); empty for any other value.
QString GsaModeLabel(int mode);
// The fix label from fixValid, the GGA quality and the GSA fix mode.
QString FixLabelText(bool fixValid, int quality, int gsaMode);

// A latitude or longitude (unsigned degrees) with its hemisphere letter, as degrees or as
// degrees, minutes and seconds.
QString CoordinateText(char hemisphere, double degrees, bool dms);
// Metres in the unit's altitude form ("%.3f m " or "%.3f ft ").
double AltitudeInUnit(double metres, const DisplayUnit& unit);
QString AltitudeText(double metres, const DisplayUnit& unit);
QString SpeedText(double knots, const DisplayUnit& unit);  // "%.1f %s "
QString CourseText(double degrees);                        // "%.1f°"
QString CourseUpText(double degrees);                      // "%.2f°"
QString DopText(double dop);                               // "%3.2f"
QString MaxSpeedText(double kmh);                          // "Max Speed :%.1f Km/H "

// A course at or above this is the receiver's way of saying it has none.
inline constexpr double NoCourseLimit = 999.0;

// The speed gauge: the needle is an angle in degrees clockwise from the top of the dial; zero
// speed sits at 226 and each full scale adds a quarter turn. At 496 (three quarter turns) the
// dial is over range and the needle is pinned at 135.
inline constexpr int SpeedNeedleZero = 226;
inline constexpr int SpeedNeedleOverRange = 496;
inline constexpr int SpeedNeedlePinned = 135;
inline constexpr double SpeedGaugeMaxKnots = 9999.0;  // above it the gauge is hidden

struct SpeedNeedle {
    int needle = SpeedNeedleZero;
    bool overRange = false;
};
SpeedNeedle SpeedNeedleFor(double knots, const DisplayUnit& unit);
// The odometer counts tenths of the unit.
int OdometerTenths(double knots, const DisplayUnit& unit);

// The text the latitude and longitude captions copy to the clipboard.
QString PositionClipboardText(double lastLon, double lastLat);

// The GNSS date-time of an RMC: the two-digit year is 2000 + year. Families 3 and 4 report
// dates of 2003 and earlier one GPS week rollover (1024 weeks) too early.
struct GnssDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
};
inline constexpr int WeekRolloverDays = 7168;
GnssDateTime GnssDateTimeOf(int twoDigitYear, int month, int day, int hour, int minute,
                            double seconds);
// "%.2d/%.2d/%.2d %.2d:%.2d:%.2d.%.3d " of the fields as received.
QString RawDateTimeText(const GnssDateTime& t);
// The UTC date-time, invalid when the fields are no calendar date; moved forward 1024 weeks
// when the receiver has the rollover fault.
QDateTime GnssUtc(const GnssDateTime& t, bool weekRolloverFault);
// "yyyy/MM/dd hh:mm:ss.zzz " of a date-time as it stands (no time-zone conversion).
QString DateTimeLabelText(const QDateTime& t);
// "%.2d:%.2d:%.2d.%.3d "
QString TimeOfDayText(int hour, int minute, int second, int msec);
// The label's date part (its first 11 characters) followed by a new time of day; a label of
// 20 characters or fewer has no date part and gets `shortBlanks` blanks instead.
QString WithTimeOfDay(const QString& label, const QString& timeOfDay, int shortBlanks);
