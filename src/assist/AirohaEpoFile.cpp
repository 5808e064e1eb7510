/*
 * Looks up the fixed facts of each EPO file kind, tells a file's kind from its records, and splits
 * a GR file into its GPS and GLONASS parts.
 */
#include "assist/AirohaEpoFile.h"

#include "assist/AirohaPacket.h"

namespace {
// Entry 0 is the Unknown kind that EpoKindOf falls back to; its empty strings and all-false query
// set mean nothing is downloaded or queried.
constexpr EpoKindInfo kKinds[] = {
    {EpoKindUnknown, "unKnow", "", "", "", 0, 0, {false, false, false, false}},
    {EpoKindGps,
     "GPS",
     "GPS_EPO",
     "update GPS EPO",
     "GPS_15.DAT",
     1,
     27648,
     {true, false, false, false}},
    {EpoKindGr,
     "GR",
     "GR_EPO",
     "update GPS_GLONASS EPO",
     "GR_15.DAT",
     1,
     48384,
     {true, true, false, false}},
    {EpoKindGalileo,
     "GALILELO",
     "GA_EPO",
     "update GALILEO EPO",
     "EPO_GAL_7.DAT",
     2,
     19000,
     {false, false, true, false}},
    {EpoKindBds,
     "BDS",
     "BDS_EPO",
     "update BDS EPO",
     "EPO_BDS_3.DAT",
     2,
     34600,
     {false, false, false, true}},
};
constexpr int kGrSetSize = 4032;
constexpr int kGrGpsBytes = 2304;
}  // namespace

const EpoKindInfo& EpoKindOf(EpoKind kind) {
    for (const EpoKindInfo& k : kKinds)
        if (k.kind == kind) return k;
    // A kind not in the table gives the Unknown entry, never a null reference.
    return kKinds[0];
}

const char* AgConstellationName(int index) {
    static const char* const kNames[] = {"GPS", "GLONASS", "GALILEO", "BDS"};
    // An index outside 0..3 gives an empty string.
    return index >= 0 && index < kAgConstellations ? kNames[index] : "";
}

EpoKind DetectAirohaEpoKind(QByteArrayView data) {
    // Truncated files and files of fewer than 32 records are Unknown before any byte is read, so
    // data[3] and the last record are always in range.
    if (data.size() % kAirohaEpoRecordSize != 0 || data.size() < 32 * kAirohaEpoRecordSize)
        return EpoKindUnknown;
    // Byte 3 of a record is its satellite; a GPS file starts at satellite 1 and ends at 32, so the
    // last record decides between GPS and GR.
    const uint8_t first = uint8_t(data[3]);
    const uint8_t last = uint8_t(data[data.size() - kAirohaEpoRecordSize + 3]);
    if (first == 1 && last == 32) return EpoKindGps;
    if (first == 1 && last == 88) return EpoKindGr;
    if (first == 254) return EpoKindGalileo;
    if (first == 255) return EpoKindBds;
    return EpoKindUnknown;
}

GrParts SplitGrFile(QByteArrayView data) {
    GrParts parts;
    // A size that is not a multiple of the set size gives two empty parts rather than a partial
    // split.
    if (data.isEmpty() || data.size() % kGrSetSize != 0) return parts;
    for (qsizetype at = 0; at < data.size(); at += kGrSetSize) {
        // An 8064-byte file holds two sets: gps gets bytes 0..2303 and 4032..6335, and glonass
        // gets 2304..4031 and 6336..8063.
        parts.gps += data.sliced(at, kGrGpsBytes);
        parts.glonass += data.sliced(at + kGrGpsBytes, kGrSetSize - kGrGpsBytes);
    }
    return parts;
}
