#pragma once
// Time as the assistance-data windows reckon it: days (with the time of day as a fraction)
// since the GPS epoch, 6 January 1980 00:00 UTC.
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// The receiver's UTC date-time while it reports a valid fix; nothing otherwise.
using ReceiverUtcSource = std::function<std::optional<QDateTime>()>;

struct UtcSample {
    double days = 0;            // since the GPS epoch
    bool fromReceiver = false;  // the receiver's fix gave it, not the PC clock
    // "[GPS]--" or "[PC]--", as the diagnostic line shows the source.
    QString Tag() const {
        return fromReceiver ? QStringLiteral("[GPS]--") : QStringLiteral("[PC]--");
    }
};

QDateTime GpsEpochUtc();
double DaysSinceGpsEpoch(const QDateTime& utc);
// GPS week and second of week as days since the epoch.
double GpsWeekTowDays(qint64 week, qint64 towSeconds);
// The receiver's time while it has a fix, else the PC clock's UTC.
UtcSample CurrentUtc(const ReceiverUtcSource& receiver);

// Assistance data older than this (days since the start of its first set) wants an update.
inline constexpr double kEpoRefreshDays = 1.0833;

// The validity text of one receiver's data: "AGPS data is empty !" when the first set starts
// within a day of the epoch, "AGPS data is valid for D day(s) H hour(s)" while its end is
// ahead, else "AGPS data is out of date !".
QString EpoValidityText(double dataStartDays, double dataEndDays, double nowDays);
