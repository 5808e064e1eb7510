/*
 * Converts UTC date-times and GPS week/second pairs into fractional days since the GPS epoch. It
 * prefers the receiver's time to the PC clock when the receiver gives a valid one, and renders how
 * long EPO data stays valid.
 */
#include "assist/AssistTime.h"

#include <cmath>

#include "app/Clock.h"

QDateTime GpsEpochUtc() {
    return QDateTime(QDate(1980, 1, 6), QTime(0, 0), Qt::UTC);
}

double DaysSinceGpsEpoch(const QDateTime& utc) {
    return double(GpsEpochUtc().msecsTo(utc)) / 86400000.0;
}

double GpsWeekTowDays(qint64 week, qint64 towSeconds) {
    return 7.0 * double(week) + double(towSeconds) / 86400.0;
}

UtcSample CurrentUtc(const ReceiverUtcSource& receiver) {
    if (receiver) {
        if (const std::optional<QDateTime> utc = receiver(); utc && utc->isValid())
            return {DaysSinceGpsEpoch(*utc), true};
    }
    return {DaysSinceGpsEpoch(Clock::Instance().UtcNow().toUTC()), false};
}

QString EpoValidityText(double dataStartDays, double dataEndDays, double nowDays) {
    if (dataStartDays < 1.0) return QStringLiteral("AGPS data is empty !");
    if (dataEndDays > nowDays) {
        const double left = dataEndDays - nowDays;
        // Both parts truncate rather than round: an end 3.6 days ahead gives days 3 and hours
        // trunc(0.6 * 24) = 14, so "3 day(s) 14 hour(s)".
        const int days = int(std::trunc(left));
        const int hours = int(std::trunc((left - days) * 24.0));
        return QStringLiteral("AGPS data is valid for %1 day(s) %2 hour(s)").arg(days).arg(hours);
    }
    return QStringLiteral("AGPS data is out of date !");
}
