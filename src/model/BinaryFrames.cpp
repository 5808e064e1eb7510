/*
 * Finds, cuts and builds binary frames that start with one of two sync pairs and share one header
 * layout, and turns a few decoded payloads into monitor text. ForEachFrame steps from sync to sync
 * and asks CandidateLength whether a complete frame of an accepted class starts there. FindFrames
 * copies each such frame out, while CutFrames also rebuilds the buffer from the text between
 * frames so the surrounding text joins up. MakeFrame records class, id and whether the two
 * trailing Fletcher bytes match. The decoders read little-endian fields at fixed payload offsets.
 */
#include "model/BinaryFrames.h"

#include <cstdio>
#include <cstring>

#include "nmea/BinaryFrameChecks.h"
#include "nmea/NmeaText.h"

namespace {

inline uint8_t U8(QByteArrayView b, qsizetype i) {
    return static_cast<uint8_t>(b[i]);
}
inline uint16_t U16(QByteArrayView b, qsizetype i) {
    // Little-endian: the byte at i is the low half, so bytes 14 00 read as 20. Nothing checks the
    // range; callers must know both bytes exist.
    return uint16_t(U8(b, i) | (U8(b, i + 1) << 8));
}
inline int32_t I32(QByteArrayView b, qsizetype i) {
    // Bytes are widened to uint32_t before shifting so the top byte can reach bit 31, and the
    // result is then taken as signed: FF FF FF FF gives -1.
    return int32_t(uint32_t(U8(b, i)) | (uint32_t(U8(b, i + 1)) << 8) |
                   (uint32_t(U8(b, i + 2)) << 16) | (uint32_t(U8(b, i + 3)) << 24));
}

QByteArrayView SyncBytes(FrameSync kind) {
    return kind == FrameSync::Ubx ? QByteArrayView("\xB5\x62", 2) : QByteArrayView("\xF1\xD9", 2);
}

// One candidate at a sync position: its total length when complete, 0 when it is not a frame
// of an accepted class, -1 when it runs past the end of the text (waits for more data).
qsizetype CandidateLength(QByteArrayView text, qsizetype at, FrameSync kind) {
    const qsizetype left = text.size() - at;
    // The class byte at offset 2 must be present before anything can be decided, so a shorter tail
    // waits. A rejected class returns 0 before the length is read.
    if (left < 3) return -1;
    if (!IsAcceptedFrameClass(kind, U8(text, at + 2))) return 0;
    if (left < 6) return -1;
    // Payload length plus the 8 fixed bytes: a length field of 14 00 gives 28, and with only 27
    // bytes left the candidate waits (-1).
    const qsizetype total = qsizetype(U16(text, at + 4)) + FrameOverhead;
    return total <= left ? total : -1;
}

BinaryFrame MakeFrame(QByteArrayView bytes) {
    BinaryFrame frame;
    frame.bytes = bytes.toByteArray();
    frame.cls = U8(bytes, 2);
    frame.id = U8(bytes, 3);
    uint8_t a = 0, b = 0;
    // The check bytes are the last two and cover class to the end of the payload: for a 28-byte
    // frame end is 26, and bytes 2 to 25 are summed.
    const qsizetype end = bytes.size() - 2;
    FletcherChecksum(bytes.sliced(2, end - 2), a, b);
    frame.checksumOk = U8(bytes, end) == a && U8(bytes, end + 1) == b;
    return frame;
}

// Walks the complete frames of the text; calls visit(at, length) for each.
template <typename Visit>
void ForEachFrame(QByteArrayView text, FrameSync kind, Visit visit) {
    const QByteArrayView sync = SyncBytes(kind);
    qsizetype at = FindBytes(text, sync);
    // Each search starts past at, so the loop always moves forward and ends. An incomplete
    // candidate is passed over by its sync only, so a later sync inside its claimed length can
    // still yield a frame.
    while (at >= 0) {
        const qsizetype length = CandidateLength(text, at, kind);
        // A frame is skipped whole; anything else (unlisted class, incomplete) only by its sync.
        const qsizetype next = length > 0 ? at + length : at + 1;
        if (length > 0) visit(at, length);
        at = FindBytes(text, sync, next);
    }
}

QByteArray Printf(const char* format, auto... args) {
    char text[160];
    const int n = std::snprintf(text, sizeof text, format, args...);
    // snprintf returns the length it wanted, which can exceed the buffer, or a negative value on
    // error; the clamp keeps the size within the 159 characters actually written, and at 0 on
    // error.
    return QByteArray(text, qBound(0, n, int(sizeof text) - 1));
}

// Text of a fixed-size string field: up to the first NUL, blanks trimmed.
QByteArray FieldText(QByteArrayView bytes) {
    const qsizetype nul = bytes.indexOf('\0');
    return Trimmed(nul >= 0 ? bytes.first(nul) : bytes).toByteArray();
}

struct ReportLayout {
    uint8_t id;
    qsizetype payloadLength;
    QList<QByteArray> (*lines)(QByteArrayView payload);
};

// Offsets 0 and 4 are scaled by 1e-5 (2503312 prints 25.03312), and offset 8 is printed as is. The
// second line is the 16-bit value at 20, the bytes at 12 to 15 and the 32-bit value at 16.
QList<QByteArray> PositionTimeReport(QByteArrayView p) {  // 0B/02
    return {Printf("Lat:%.5f, Lon:%.5f (%d m)", I32(p, 0) * 1e-5, I32(p, 4) * 1e-5, I32(p, 8)),
            Printf("%2d.%.2d.%.2d-%.2d:%.2d:%.2d", int(U16(p, 20)), int(U8(p, 12)), int(U8(p, 13)),
                   int(U8(p, 14)), int(U8(p, 15)), int(I32(p, 16)))};
}

// A byte 0 of 1 labels the line LLA, and any other value ECEF. Offsets 1 and 5 are scaled by 1e-7
// and offset 9 by 1/100, so 12345 prints 123.45.
QByteArray PositionReportText(QByteArrayView p) {  // 0B/10
    return Printf("(%s) Lat:%.5f, Lon:%.5f (%.2f m)-[%d]", U8(p, 0) == 1 ? "LLA" : "ECEF",
                  I32(p, 1) * 1e-7, I32(p, 5) * 1e-7, I32(p, 9) / 100.0, int(I32(p, 13)));
}

QList<QByteArray> PositionReport(QByteArrayView p) {
    return {PositionReportText(p)};
}

// Byte 2 is read as signed, so FE prints as -2.
QList<QByteArray> TimeReport(QByteArrayView p) {  // 0B/11
    return {
        Printf("(%s) %2d.%.2d.%.2d-%.2d:%.2d:%.2d", U8(p, 0) == 0 ? "UTC" : "TOW", int(U16(p, 3)),
               int(U8(p, 5)), int(U8(p, 6)), int(U8(p, 7)), int(U8(p, 8)), int(U8(p, 9))),
        Printf("iSec_ns:%d  wTacc_s:%d  iTacc_ns:%d  Leap_sec:%d", int(I32(p, 10)), int(U16(p, 14)),
               int(I32(p, 16)), int(int8_t(U8(p, 2))))};
}

// Each length reaches the last field its decoder reads: 22 covers the 16-bit value at 20, 17 the
// 32-bit value at 13, and 20 the 32-bit value at 16.
constexpr ReportLayout kReports[] = {
    {0x02, 22, PositionTimeReport},
    {0x10, 17, PositionReport},
    {0x11, 20, TimeReport},
};

// The NMEA messages (class F0) whose rates the output table keeps, by message id.
constexpr int kNmeaRateRow[9] = {0, 1, 2, 3, 4, 5, -1, -1, 6};  // 00 GGA .. 05 VTG, 08 ZDA

}  // namespace

bool IsAcceptedFrameClass(FrameSync kind, uint8_t cls) {
    static constexpr uint8_t ubx[] = {0x01, 0x02, 0x04, 0x05, 0x06, 0x0A, 0x0B, 0x0D, 0x21};
    static constexpr uint8_t f1d9[] = {0x01, 0x02, 0x05, 0x06, 0x0A, 0x0B};
    if (kind == FrameSync::Ubx) return std::memchr(ubx, cls, sizeof ubx) != nullptr;
    return std::memchr(f1d9, cls, sizeof f1d9) != nullptr;
}

std::vector<BinaryFrame> FindFrames(QByteArrayView text, FrameSync kind) {
    std::vector<BinaryFrame> frames;
    ForEachFrame(text, kind, [&](qsizetype at, qsizetype length) {
        frames.push_back(MakeFrame(text.sliced(at, length)));
    });
    return frames;
}

// rest gathers the text before each frame and then the tail, and kept marks how far the buffer has
// been copied. Example: AB, a 10-byte frame, then CD gives at 2 and kept 12, and the buffer
// becomes ABCD.
std::vector<BinaryFrame> CutFrames(QByteArray& buffer, FrameSync kind) {
    std::vector<BinaryFrame> frames;
    QByteArray rest;
    qsizetype kept = 0;  // buffer text up to here is already in rest
    ForEachFrame(buffer, kind, [&](qsizetype at, qsizetype length) {
        frames.push_back(MakeFrame(QByteArrayView(buffer).sliced(at, length)));
        rest.append(buffer.constData() + kept, at - kept);
        kept = at + length;
    });
    // With no frame the buffer is left as it was, incomplete candidates included.
    if (!frames.empty()) {
        rest.append(buffer.constData() + kept, buffer.size() - kept);
        buffer = std::move(rest);
    }
    return frames;
}

QByteArray BuildFrame(FrameSync kind, uint8_t cls, uint8_t id, QByteArrayView payload) {
    QByteArray frame = SyncBytes(kind).toByteArray();
    frame.reserve(payload.size() + FrameOverhead);
    frame.append(char(cls)).append(char(id));
    frame.append(char(payload.size() & 0xFF)).append(char((payload.size() >> 8) & 0xFF));
    frame.append(payload);
    uint8_t a = 0, b = 0;
    // Class, id, length and payload are summed before the check bytes are appended.
    FletcherChecksum(QByteArrayView(frame).sliced(2), a, b);
    frame.append(char(a)).append(char(b));
    return frame;
}

std::vector<QByteArray> CutAirohaPieces(QByteArray& buffer) {
    std::vector<QByteArray> pieces;
    const QByteArrayView start("\x04\x24", 2), end("\xAA\x44", 2);
    QByteArray rest;
    qsizetype kept = 0;
    // The end marker is searched from at + 2, so it cannot overlap the start marker. Example: X,
    // then 04 24 01 AA 44, then Y leaves XY and one 5-byte piece.
    for (qsizetype at = FindBytes(buffer, start); at >= 0;) {
        const qsizetype stop = FindBytes(buffer, end, at + 2);
        if (stop < 0) break;  // unterminated: waits for the rest
        pieces.push_back(buffer.mid(at, stop + 2 - at));
        rest.append(buffer.constData() + kept, at - kept);
        kept = stop + 2;
        at = FindBytes(buffer, start, kept);
    }
    if (!pieces.empty()) {
        rest.append(buffer.constData() + kept, buffer.size() - kept);
        buffer = std::move(rest);
    }
    return pieces;
}

std::optional<QByteArray> UbxSubframeText(QByteArrayView payload) {
    if (payload.size() < 2) return std::nullopt;
    return Printf("      Subframe:[ChanNum:%d][SatID:%d]", int(U8(payload, 0)),
                  int(U8(payload, 1)));
}

QList<QByteArray> UbxVersionLines(QByteArrayView payload) {
    // Longer replies carry extension strings; they identify the receiver but are not shown.
    if (payload.size() != 40) return {};
    // Bytes 30 to 39 hold the hardware text and bytes 0 to 29 the firmware text; each is cut at
    // its first NUL.
    return {"      HW Ver:" + FieldText(payload.sliced(30, 10)),
            "      FW Ver:" + FieldText(payload.first(30))};
}

std::optional<UbxNmeaRate> UbxNmeaRateOf(QByteArrayView payload) {
    if (payload.size() != 8 || U8(payload, 0) != 0xF0) return std::nullopt;
    const uint8_t message = U8(payload, 1);
    // Id 08 maps to row 6. Ids 06 and 07, and any id from 09 up, give no row.
    if (message >= std::size(kNmeaRateRow) || kNmeaRateRow[message] < 0) return std::nullopt;
    // Rates per port follow the message: I2C, then port 1 (the first UART).
    return UbxNmeaRate{kNmeaRateRow[message], int(U8(payload, 3))};
}

QList<QByteArray> F1D9ReportLines(const BinaryFrame& frame) {
    if (frame.cls != 0x0B) return {};
    if (frame.id == 0x32 || frame.id == 0x33) return {HexBytes(frame.bytes)};
    for (const ReportLayout& layout : kReports) {
        if (layout.id != frame.id) continue;
        const QByteArrayView payload = frame.Payload();
        QList<QByteArray> lines{Printf("PL Len : %d", int(payload.size()))};
        // A payload of the wrong length gets only the error line, so a decoder never reads a
        // payload shorter than its offsets need.
        if (payload.size() != layout.payloadLength)
            lines << QByteArray("  < PL Len error ! >");
        else
            lines << layout.lines(payload);
        return lines;
    }
    return {};
}

QByteArray F1D9WithBaudRate(const BinaryFrame& frame, uint32_t rate) {
    QByteArray payload = frame.Payload().toByteArray();
    // The rate goes into payload bytes 4 to 7 low byte first, as far as the payload reaches:
    // 115200 is written as 00 C2 01 00. The frame is rebuilt so its check bytes fit the new
    // payload.
    for (int i = 0; i < 4 && 4 + i < payload.size(); ++i)
        payload[4 + i] = char((rate >> (8 * i)) & 0xFF);
    return BuildFrame(FrameSync::F1D9, 0x06, 0x00, payload);
}

QByteArray F1D9ModelText(QByteArrayView payload) {
    return FieldText(payload);
}
