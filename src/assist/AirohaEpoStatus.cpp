/*
 * Parses a $PAIR470 reply into its constellation, validity and data span, and formats that span as
 * a line for the status grid.
 */
#include "assist/AirohaEpoStatus.h"

#include "assist/AssistTime.h"
#include "nmea/NmeaText.h"

std::optional<Pair470Fields> ParsePair470(QByteArrayView line) {
    const qsizetype at = line.indexOf("$PAIR470,");
    if (at < 0) return std::nullopt;
    const QByteArrayView sentence = line.sliced(at);
    int32_t v[6] = {};
    // Fields 2 to 7 fill v[0]..v[5] in order: constellation, sets, then two week/time-of-week
    // pairs; any field that is not an integer rejects the whole line.
    for (int field = 2; field <= 7; ++field)
        if (!StrToIntStrict(NmeaField(field, sentence, StarCommaDelims), v[field - 2]))
            return std::nullopt;
    if (v[0] < 0 || v[0] > 3) return std::nullopt;
    Pair470Fields f;
    f.constellation = v[0];
    // The integer division comes first: 30 sets give 30/4 = 7, so validDays is 6.75.
    f.validDays = double(v[1] / 4) - 0.25;
    f.dataStart = GpsWeekTowDays(v[2], v[3]);
    f.dataEnd = GpsWeekTowDays(v[4], v[5]);
    return f;
}

QString AirohaValidityLine(const Pair470Fields& f, double nowDays) {
    return QLatin1Char(' ') + EpoValidityText(f.dataStart, f.dataEnd, nowDays);
}
