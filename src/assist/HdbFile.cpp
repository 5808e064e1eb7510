/*
 * Checks and repacks HDB assist files. A file's kind comes from its size alone, and the kind's
 * geometry gives the record size, payload size and records per frame. HdbFileProblem walks the
 * file record by record and requires each record to be a whole F1 D9 frame with matching check
 * bytes. HdbUploadFrames cuts the file into groups of whole records, keeps only each record's
 * payload, and wraps each group's payloads in one new frame. HexFrameLines separately turns a text
 * file of hex frames into text and byte pairs.
 */
#include "assist/HdbFile.h"

#include <cctype>

#include "model/BinaryFrames.h"
#include "nmea/BinaryFrameChecks.h"

namespace {

const HdbGeometry kNone{};
const HdbGeometry kGnss{HdbKind::Gnss, 73, 65, 5, 0x32, "HDB", "file_gnss_aid_eph.hdb"};
const HdbGeometry kBds{HdbKind::Bds, 100, 92, 3, 0x33, "BDS", "file_local_bd_aid_eph.hdb"};

// Takes a record of at least six bytes. A record is a frame when it starts F1 D9, its
// little-endian length at bytes 4-5 equals the payload size, and its two trailing bytes equal the
// checksum over everything between the sync and check bytes (class, id, length and payload). For
// GNSS that is 2 + 2 + 2 + 65 + 2 = 73 bytes.
bool RecordIsFrame(QByteArrayView record, int payloadSize) {
    if (uint8_t(record[0]) != 0xF1 || uint8_t(record[1]) != 0xD9) return false;
    const int length = uint8_t(record[4]) | (uint8_t(record[5]) << 8);
    if (length != payloadSize) return false;
    uint8_t a = 0, b = 0;
    FletcherChecksum(record.sliced(2, record.size() - 4), a, b);
    return a == uint8_t(record[record.size() - 2]) && b == uint8_t(record[record.size() - 1]);
}

bool IsHexText(QByteArrayView text) {
    // An odd length fails here, so every accepted line decodes to whole bytes.
    if (text.size() % 2 != 0) return false;
    for (char c : text)
        if (!std::isxdigit(uchar(c))) return false;
    return true;
}

}  // namespace

HdbKind HdbKindOf(qint64 size) {
    // A size that is a multiple of both, such as 7300, counts as GNSS because that test comes
    // first.
    if (size > 0 && size % 73 == 0) return HdbKind::Gnss;
    if (size > 0 && size % 100 == 0) return HdbKind::Bds;
    return HdbKind::None;
}

const HdbGeometry& HdbGeometryOf(HdbKind kind) {
    switch (kind) {
        case HdbKind::Gnss:
            return kGnss;
        case HdbKind::Bds:
            return kBds;
        case HdbKind::None:
            break;
    }
    return kNone;
}

QString HdbFileProblem(QByteArrayView data) {
    const HdbGeometry& g = HdbGeometryOf(HdbKindOf(data.size()));
    if (g.kind == HdbKind::None)
        return QStringLiteral("Not an HDB file: %1 bytes is not a multiple of 73 or 100")
            .arg(data.size());
    // The size is a whole multiple of recordSize here, so every slice is a full record.
    for (qsizetype at = 0; at < data.size(); at += g.recordSize) {
        if (!RecordIsFrame(data.sliced(at, g.recordSize), g.payloadSize))
            return QStringLiteral("Not an HDB file: record %1 of %2 is not a whole %3-byte frame")
                .arg(at / g.recordSize + 1)
                .arg(data.size() / g.recordSize)
                .arg(g.recordSize);
    }
    return {};
}

QByteArray HdbUploadFrame(QByteArrayView data, const HdbGeometry& g, int first, int records) {
    QByteArray payload;
    payload.reserve(records * g.payloadSize);
    for (int i = 0; i < records; ++i) {
        const QByteArrayView record =
            data.sliced(qsizetype(first + i) * g.recordSize, g.recordSize);
        // Offset 6 skips the sync, class, id and length bytes, and payloadSize stops before the
        // two check bytes.
        payload += record.sliced(6, g.payloadSize);
    }
    return BuildFrame(FrameSync::F1D9, kHdbFrameClass, g.frameId, payload);
}

QList<QByteArray> HdbUploadFrames(QByteArrayView data) {
    const HdbGeometry& g = HdbGeometryOf(HdbKindOf(data.size()));
    QList<QByteArray> frames;
    if (g.kind == HdbKind::None) return frames;
    const int records = int(data.size() / g.recordSize);
    // For example, 12 GNSS records give frames of 5, 5 and 2 records, because the last frame takes
    // whatever remains.
    for (int first = 0; first < records; first += g.recordsPerFrame)
        frames << HdbUploadFrame(data, g, first, qMin(g.recordsPerFrame, records - first));
    return frames;
}

QList<HexFrameLine> HexFrameLines(QByteArrayView fileText, int* skipped) {
    QList<HexFrameLine> lines;
    int bad = 0;
    for (const QByteArray& raw : fileText.toByteArray().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty()) continue;
        if (!IsHexText(line)) {
            ++bad;
            continue;
        }
        lines << HexFrameLine{line, QByteArray::fromHex(line)};
    }
    if (skipped) *skipped = bad;
    return lines;
}
