/*
 * Gives the core its clock: the installed one when set, else a SystemClock built on first use.
 */
#include "app/Clock.h"

#include <QElapsedTimer>
#include <QTimeZone>

namespace {
SystemClock& SystemInstance() {
    static SystemClock clock;
    return clock;
}
Clock* installed = nullptr;
}  // namespace

Clock& Clock::Instance() { return installed ? *installed : SystemInstance(); }

void Clock::Install(Clock* clock) { installed = clock; }

qint64 SystemClock::TickMs() const {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // The tick counts milliseconds since its first read plus 1000, so it starts at 1000, the same
    // value ManualClock starts from.
    return timer.elapsed() + 1000;
}

QDateTime SystemClock::LocalNow() const { return QDateTime::currentDateTime(); }

int SystemClock::UtcBiasMinutes() const {
    // offsetFromUtc is in seconds east of UTC; at UTC+2 it is 7200, which gives a bias of -120.
    return -QDateTime::currentDateTime().offsetFromUtc() / 60;
}
