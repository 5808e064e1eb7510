/*
 * Holds the fixed tables and the pure helpers of the TTFF rules. A restart kind's tag, text and
 * validity all come from one linear search over kKinds, so an unknown kind gives null, empty text
 * or false. The trace modes cycle in the order of kTraceModes. The tick difference and clock texts
 * are plain arithmetic that does not depend on the locale.
 */
#include "control/TtffRules.h"

#include <array>
#include <cmath>

namespace {

struct KindRow {
    int kind;
    const char* tag;
    const char* text;
};

constexpr KindRow kKinds[] = {
    {TtffHot, "(H)", "hot"},
    {TtffWarm, "(W)", "warm"},
    {TtffCold, "(C)", "cold"},
    {TtffFactory, "(F)", "factory"},
};

// Returns null for any kind not in the table, for example 3 or 0.
const KindRow* KindRowOf(int kind) {
    for (const KindRow& row : kKinds)
        if (row.kind == kind) return &row;
    return nullptr;
}

struct TraceRow {
    int mode;
    const char* text;
};

// In the order a click steps through them.
constexpr TraceRow kTraceModes[] = {{0, ""}, {1, "TD(H)"}, {4, "TD(C)"}, {8, "TD(F)"}};

}  // namespace

bool IsTtffRestartKind(int kind) {
    return KindRowOf(kind) != nullptr;
}

QString TtffTagOf(int kind) {
    const KindRow* row = KindRowOf(kind);
    return row ? QString::fromLatin1(row->tag) : QString();
}

QString TtffKindText(int kind) {
    const KindRow* row = KindRowOf(kind);
    return row ? QString::fromLatin1(row->text) : QString();
}

bool FixCriterionHolds(const TtffOptions& options, double hdop, double pdop, double vdop) {
    // With the limit off, or not finite, any DOPs pass, even zeros.
    if (!options.hdopLimitOn || !std::isfinite(options.hdopLimit)) return true;
    // The +0.0001 lets 3.00005 pass a 3.0 limit. A zero DOP makes the product 0, so that fix
    // fails.
    return hdop <= options.hdopLimit + 0.0001 && hdop * pdop * vdop > 0;
}

TickDifference TickDifference32(qint64 from, qint64 to) {
    TickDifference d;
    // Only the low 32 bits of each reading are kept. For example, from 4294967000 and to 500 give
    // ms 796 with wrapped set.
    d.from = uint32_t(quint64(from));
    d.to = uint32_t(quint64(to));
    d.ms = d.to - d.from;  // unsigned: modulo 2^32
    d.wrapped = d.to < d.from;
    return d;
}

QString TtffClockText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    // %.2lld pads to at least two digits, so 3725 s gives 01:02:05. Hours have no cap: 360000 s
    // gives 100:00:00.
    return QString::asprintf("%.2lld:%.2lld:%.2lld", seconds / 3600, seconds / 60 % 60,
                             seconds % 60);
}

QString TtffClockTextTenths(qint64 ms) {
    if (ms < 0) ms = 0;
    // For example, 61950 ms gives 00:01:01.9.
    return TtffClockText(ms / 1000) + QString::asprintf(".%.1lld", ms % 1000 / 100);
}

int NextTtffTraceMode(int mode) {
    constexpr int count = int(std::size(kTraceModes));
    for (int i = 0; i < count; ++i)
        if (kTraceModes[i].mode == mode) return kTraceModes[(i + 1) % count].mode;
    return kTraceModes[0].mode;
}

QString TtffTraceModeText(int mode) {
    for (const TraceRow& row : kTraceModes)
        if (row.mode == mode) return QString::fromLatin1(row.text);
    return QString();
}
