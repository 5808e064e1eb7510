/*
 * Finds the UTC time of day in recorded NMEA sentences and cuts a recording into epochs, each due
 * a number of milliseconds after the first time seen. ParseTimeField reads an "hhmmss[.sss]"
 * field, SentenceTimeOfDayMs picks that field out of the sentences that carry one, and
 * CutIntoEpochs walks the recording line by line, opening an epoch wherever the time changes. When
 * no line carries a time, it falls back to fixed-size byte blocks one second apart.
 */
#include "sim/ReplaySchedule.h"

#include <cstring>

namespace {
constexpr qint64 kDayMs = 24 * 3600 * 1000;

int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// "hhmmss" with optional fraction.
std::optional<qint64> ParseTimeField(QByteArrayView field) {
    if (field.size() < 6) return std::nullopt;
    int d[6];
    for (int i = 0; i < 6; ++i)
        if ((d[i] = Digit(field[i])) < 0) return std::nullopt;
    const int h = d[0] * 10 + d[1], m = d[2] * 10 + d[3], s = d[4] * 10 + d[5];
    // A seconds value of 60 passes so that a leap second is still read.
    if (h > 23 || m > 59 || s > 60) return std::nullopt;
    qint64 ms = 0;
    // The fraction needs at least one digit after the '.', and scale 100, 10, 1 keeps at most
    // three; "123456.78" gives 45296 s, so 45296000 + 700 + 80 = 45296780.
    if (field.size() > 7 && field[6] == '.') {
        int scale = 100;
        for (qsizetype i = 7; i < field.size() && scale > 0; ++i, scale /= 10) {
            const int v = Digit(field[i]);
            if (v < 0) break;
            ms += v * scale;
        }
    }
    return (h * 3600 + m * 60 + s) * qint64(1000) + ms;
}
}  // namespace

std::optional<qint64> SentenceTimeOfDayMs(QByteArrayView line) {
    // "$ttXXX," with the time as the first field, except GLL where it is the fifth.
    if (line.size() < 14 || line[0] != '$' || line[6] != ',') return std::nullopt;
    const QByteArrayView name = line.sliced(3, 3);
    int fieldIndex = 0;
    if (name == "RMC" || name == "GGA" || name == "GNS" || name == "ZDA") fieldIndex = 1;
    else if (name == "GLL") fieldIndex = 5;
    else return std::nullopt;
    qsizetype start = 7;
    // Skips fieldIndex - 1 commas after the address comma: none for the first field, four for GLL.
    for (int i = 1; i < fieldIndex; ++i) {
        const qsizetype comma = line.indexOf(',', start);
        if (comma < 0) return std::nullopt;
        start = comma + 1;
    }
    qsizetype end = start;
    while (end < line.size() && line[end] != ',' && line[end] != '*') ++end;
    return ParseTimeField(line.sliced(start, end - start));
}

std::vector<ReplayEpoch> CutIntoEpochs(QByteArrayView recording, qsizetype fallbackBytesPerSecond) {
    std::vector<ReplayEpoch> epochs;
    std::optional<qint64> previous;  // time of day of the current epoch
    qint64 first = 0, dueOfPrevious = 0;
    qint64 dayOffset = 0;
    const char* data = recording.data();
    const qsizetype size = recording.size();
    qsizetype lineStart = 0;
    while (lineStart < size) {
        const void* nl = std::memchr(data + lineStart, '\n', size_t(size - lineStart));
        const qsizetype lineEnd = nl ? static_cast<const char*>(nl) - data : size;
        QByteArrayView line(data + lineStart, lineEnd - lineStart);
        while (!line.isEmpty() && line.back() == '\r') line.chop(1);
        // A line may carry leading bytes (binary frames glued before the '$').
        const qsizetype dollar = line.indexOf('$');
        // Lines whose '$' sentence carries no readable time stay inside the current epoch.
        const std::optional<qint64> t =
            dollar >= 0 ? SentenceTimeOfDayMs(line.sliced(dollar)) : std::nullopt;
        // Only a change from the current epoch's time opens an epoch, so an RMC and a GGA of the
        // same second share one.
        if (t && (!previous || *t != *previous)) {
            qint64 due;
            if (!previous) {
                first = *t;
                due = 0;
            } else {
                // A drop of more than half a day is a pass through midnight: 23:59:59 (86399000)
                // followed by 00:00:00 (0) adds 86400000, so the epoch is due one second later.
                if (*t < *previous && *previous - *t > kDayMs / 2) dayOffset += kDayMs;  // midnight
                due = *t + dayOffset - first;
                // Any remaining step backwards is placed one second after the previous epoch, so
                // atMs never decreases.
                if (due < dueOfPrevious) due = dueOfPrevious + 1000;  // restarted or joined
            }
            // The epoch starts with this line, or at the start of the recording for the first.
            epochs.push_back({epochs.empty() ? 0 : lineStart, due});
            dueOfPrevious = due;
            previous = t;
        }
        lineStart = lineEnd + 1;
    }
    // Fallback for recordings without times; e.g. 2500 bytes at 1000 per second give epochs {0,0},
    // {1000,1000}, {2000,2000}. An empty recording still yields one epoch {0,0}.
    if (!epochs.empty()) return epochs;
    const qsizetype step = qMax<qsizetype>(1, fallbackBytesPerSecond);
    for (qsizetype at = 0, second = 0; at < size; at += step, ++second)
        epochs.push_back({at, second * 1000});
    if (epochs.empty()) epochs.push_back({0, 0});
    return epochs;
}
