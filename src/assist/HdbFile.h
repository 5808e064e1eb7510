#pragma once
// HD AGPS files ("HDB") for HED receivers: a GNSS ephemeris file of 73-byte F1 D9 records and a
// BeiDou local-ephemeris file of 100-byte records. For the upload, the records' payloads are
// packed five (GNSS, F1 D9 0B 32) or three (BeiDou, 0B 33) to a frame.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>

enum class HdbKind : uint8_t { None, Gnss, Bds };

struct HdbGeometry {
    HdbKind kind = HdbKind::None;
    int recordSize = 0;       // 73 or 100
    int payloadSize = 0;      // 65 or 92
    int recordsPerFrame = 0;  // 5 or 3
    uint8_t frameId = 0;      // 0x32 or 0x33 (class 0x0B)
    const char* tag = "";     // "HDB" or "BDS"
    const char* fileName = "";
};

inline constexpr uint8_t kHdbFrameClass = 0x0B;

// By size: a non-zero multiple of 73 is a GNSS file, else a non-zero multiple of 100 a BeiDou
// file, else none.
HdbKind HdbKindOf(qint64 size);
const HdbGeometry& HdbGeometryOf(HdbKind kind);

// Empty when `data` is an HDB file whose every record is a whole F1 D9 frame of the kind's
// size with matching check bytes; otherwise what is wrong with it.
QString HdbFileProblem(QByteArrayView data);

// The upload frames of a file, in sending order (empty for a file that is not HDB).
QList<QByteArray> HdbUploadFrames(QByteArrayView data);
// One upload frame from `records` whole records of `data` starting at record `first`.
QByteArray HdbUploadFrame(QByteArrayView data, const HdbGeometry& g, int first, int records);

// The lines of a prepared hex frame file: each non-empty line, trimmed. Lines that are not
// hexadecimal byte pairs are left out and counted in `skipped`.
struct HexFrameLine {
    QByteArray text;
    QByteArray bytes;
};
QList<HexFrameLine> HexFrameLines(QByteArrayView fileText, int* skipped = nullptr);
