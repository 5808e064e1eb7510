#pragma once
// The EPO files Airoha receivers take: runs of 72-byte records (bytes 0..2 the GPS hour of the
// record's 6-hour set, byte 3 the satellite), one file per constellation, or GPS and GLONASS
// interleaved set by set (a "GR" file).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>

enum EpoKind : uint8_t {
    EpoKindUnknown = 0,
    EpoKindGps = 1,
    EpoKindGr = 2,
    EpoKindGalileo = 3,
    EpoKindBds = 4
};

// Constellations in the order of the status grid and of "$PAIR470,<index>".
enum AgConstellation : uint8_t { AgGps = 0, AgGlonass = 1, AgGalileo = 2, AgBds = 3 };
inline constexpr int kAgConstellations = 4;
using EpoQuerySet = std::array<bool, kAgConstellations>;

struct EpoKindInfo {
    EpoKind kind;
    const char* name;       // "GPS", "GR", "GALILELO", "BDS"
    const char* caption;    // the button's caption
    const char* hint;       // the button's hint
    const char* webFile;    // file name on the download service
    int baseUrl;            // 1 or 2: which base address the file name is appended to
    uint32_t expectedSize;  // for the progress bar only
    EpoQuerySet queried;    // constellations asked for again afterwards
};
const EpoKindInfo& EpoKindOf(EpoKind kind);
const char* AgConstellationName(int index);  // "GPS", "GLONASS", "GALILEO", "BDS"

// Kind of a file: a whole number of records, at least 32, told by the satellite of the first
// and the last record (1..32: GPS; 1..88: GR; 254: Galileo; 255: BeiDou).
EpoKind DetectAirohaEpoKind(QByteArrayView data);

// A GR file split into its GPS records and its GLONASS records (4032-byte sets of 2304 + 1728
// bytes); both empty when the size is not a whole number of sets.
struct GrParts {
    QByteArray gps;
    QByteArray glonass;
};
GrParts SplitGrFile(QByteArrayView data);
