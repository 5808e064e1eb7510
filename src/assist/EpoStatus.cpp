/*
 * Finds a $PMTK707 EPO status reply anywhere in the line and turns its five integer fields into
 * the set count, the first set's start, and the last set's end (its start plus 6 hours) as days
 * since the GPS epoch.
 */
#include "assist/EpoStatus.h"

#include "assist/AssistTime.h"
#include "nmea/NmeaText.h"

std::optional<Pmtk707Fields> ParsePmtk707(QByteArrayView line) {
    const qsizetype at = line.indexOf("$PMTK707");
    if (at < 0) return std::nullopt;
    const QByteArrayView sentence = line.sliced(at);
    int32_t v[5] = {};
    for (int field = 2; field <= 6; ++field)
        if (!StrToIntStrict(NmeaField(field, sentence, StarCommaDelims), v[field - 2]))
            return std::nullopt;
    Pmtk707Fields f;
    f.sets = int(v[0]);
    f.dataStart = GpsWeekTowDays(v[1], v[2]);
    f.dataEnd = GpsWeekTowDays(v[3], v[4]) + 0.25;
    return f;
}
