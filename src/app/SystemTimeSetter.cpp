/*
 * Converts a QDateTime to a timespec and sets CLOCK_REALTIME, telling a permission refusal apart
 * from other failures.
 */
#include "app/SystemTimeSetter.h"

#include <cerrno>
#include <ctime>

ClockSetResult SetSystemClockUtc(const QDateTime& utc) {
    if (!utc.isValid()) return ClockSetResult::Failed;
    const qint64 ms = utc.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    // 1500 ms gives tv_sec 1 and tv_nsec 500000000.
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    if (clock_settime(CLOCK_REALTIME, &ts) == 0) return ClockSetResult::Accepted;
    return errno == EPERM ? ClockSetResult::NotPermitted : ClockSetResult::Failed;
}
