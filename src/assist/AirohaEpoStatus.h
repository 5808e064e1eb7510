#pragma once
// "$PAIR470,<constellation>,<sets>,<week>,<tow>,<week>,<tow>*hh": what an Airoha receiver holds
// for one constellation.
#include <QByteArrayView>
#include <QString>
#include <optional>

struct Pair470Fields {
    int constellation = 0;  // 0 GPS, 1 GLONASS, 2 GALILEO, 3 BDS
    double validDays = 0;   // whole days minus a quarter
    double dataStart = 0;   // days since the GPS epoch
    double dataEnd = 0;     // the last set's start (no 6-hour extension on these receivers)
};
// Nothing when a field is not an integer or the constellation is not one of the four.
std::optional<Pair470Fields> ParsePair470(QByteArrayView line);

// The grid's validity line: the validity text with a leading blank.
QString AirohaValidityLine(const Pair470Fields& fields, double nowDays);
