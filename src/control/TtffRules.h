#pragma once
// The small rules of a TTFF measurement: restart kinds and their tags, the fix criterion, the
// 32-bit tick difference and the texts of status panel 5.
#include <QString>
#include <QtGlobal>
#include <cstdint>

// The restart kinds as the restart commands pass them.
enum TtffRestartKind : uint8_t { TtffHot = 1, TtffWarm = 2, TtffCold = 4, TtffFactory = 8 };

bool IsTtffRestartKind(int kind);
// "(H)", "(W)", "(C)", "(F)"; empty for anything else.
QString TtffTagOf(int kind);
// "hot", "warm", "cold", "factory"; empty for anything else.
QString TtffKindText(int kind);

// The "HDOP" option of the test page. A limit that is not a number (NaN) counts as no limit.
struct TtffOptions {
    bool hdopLimitOn = false;
    double hdopLimit = 3.0;
};

// Whether the DOPs of the last GSA let a valid fix end the measurement: with the limit on,
// HDOP <= limit (+0.0001) and all three DOPs present (their product above 0).
bool FixCriterionHolds(const TtffOptions& options, double hdop, double pdop, double vdop);

// The receiver-side tick is a 32-bit millisecond counter that wraps after 49.7 days; the
// difference between two readings is taken modulo 2^32.
struct TickDifference {
    uint32_t from = 0;  // the two readings as the 32-bit counter shows them
    uint32_t to = 0;
    uint32_t ms = 0;
    bool wrapped = false;  // the counter passed 2^32 (or went back) between them
};
TickDifference TickDifference32(qint64 from, qint64 to);

// "%.2d:%.2d:%.2d" of whole seconds.
QString TtffClockText(qint64 seconds);
// "%.2d:%.2d:%.2d.%.1d": the whole seconds and the tenths digit (cut, not rounded: 2380 ms
// gives 00:00:02.3).
QString TtffClockTextTenths(qint64 ms);

// Trace modes of status panel 17: 0 off, 1 "TD(H)", 4 "TD(C)", 8 "TD(F)".
int NextTtffTraceMode(int mode);
QString TtffTraceModeText(int mode);
