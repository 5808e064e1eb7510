#pragma once
// The receiver's MediaTek EPO state as its last "$PMTK707" reply reported it.
#include <QByteArrayView>
#include <QString>
#include <optional>

struct EpoStatus {
    double dataStart = 0;  // days since the GPS epoch of the first set's start (0: unknown)
    double dataEnd = 0;    // end of the last set held
    double validDays = 0;  // whole days held minus a quarter; 0 when nothing is known
    bool needUpdate = false;
    bool statusQueryPending = false;
};

// "$PMTK707,<sets>,<first week>,<first tow>,<last week>,<last tow>*hh": the times of the
// reply's fields 2 to 6, or nothing when one of them is not an integer.
struct Pmtk707Fields {
    int sets = 0;
    double dataStart = 0;
    double dataEnd = 0;  // the end of the last set: its start plus 6 hours
};
std::optional<Pmtk707Fields> ParsePmtk707(QByteArrayView line);

inline constexpr char kMtkEpoStatusQuery[] = "$PMTK607*33\r\n";
