#pragma once
#include <QDateTime>

// How a request to set the system clock ended.
enum class ClockSetResult { Accepted, NotPermitted, Failed };

// Sets the system's real-time clock to a UTC instant. The kernel keeps UTC, so no time-zone
// bias is involved. Setting the clock needs the CAP_SYS_TIME capability (root has it);
// without it the clock is left alone and NotPermitted is returned.
ClockSetResult SetSystemClockUtc(const QDateTime& utc);
