#pragma once
// The binary frames receivers interleave with their NMEA text: finding and cutting them out of
// the receive buffer, and the texts the few decoded ones show in the monitor.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <cstdint>
#include <optional>
#include <vector>

// UbxFrame (B5 62) and F1D9Frame (F1 D9) share one layout: sync (2), class, id, payload length
// (2, little-endian), payload, CK_A, CK_B with the 8-bit Fletcher sums over class to payload.
enum class FrameSync : uint8_t { Ubx, F1D9 };

inline constexpr qsizetype FrameOverhead = 8;  // sync, class, id, length, CK_A, CK_B

struct BinaryFrame {
    QByteArray bytes;  // the whole frame, sync to check bytes
    uint8_t cls = 0;
    uint8_t id = 0;
    bool checksumOk = false;

    qsizetype PayloadLength() const { return bytes.size() - FrameOverhead; }
    QByteArrayView Payload() const {
        return QByteArrayView(bytes).sliced(6, bytes.size() - FrameOverhead);
    }
};

// Classes extraction accepts: UBX 01 02 04 05 06 0A 0B 0D 21, F1 D9 01 02 05 06 0A 0B.
bool IsAcceptedFrameClass(FrameSync kind, uint8_t cls);

// Every complete frame of the kind with an accepted class, in order, without changing the text.
// A candidate whose length runs past the end is not complete: it waits for more data.
std::vector<BinaryFrame> FindFrames(QByteArrayView text, FrameSync kind);
// The same frames cut out of the buffer, so the text around each joins up. Frames with a wrong
// checksum are cut as well (checksumOk tells them apart); incomplete ones stay.
std::vector<BinaryFrame> CutFrames(QByteArray& buffer, FrameSync kind);
// A frame of the kind with its check bytes.
QByteArray BuildFrame(FrameSync kind, uint8_t cls, uint8_t id, QByteArrayView payload);

// Airoha binary: every piece from 04 24 up to and including the next AA 44 is cut out; an
// unterminated piece stays for the next batch. The receiving handler checks the pieces.
std::vector<QByteArray> CutAirohaPieces(QByteArray& buffer);

// ---- UBX decoding ----
// 02/11: "      Subframe:[ChanNum:%d][SatID:%d]" (shown as a monitor marker).
std::optional<QByteArray> UbxSubframeText(QByteArrayView payload);
// 0A/04 with exactly 40 payload bytes: "      HW Ver:%s" and "      FW Ver:%s".
QList<QByteArray> UbxVersionLines(QByteArrayView payload);
// 06/01 with 8 payload bytes naming an NMEA message (F0 00..F0 08): its row in the
// UbxNmeaOutputTable (GGA, GLL, GSA, GSV, RMC, VTG, ZDA) and its port-1 rate.
struct UbxNmeaRate {
    int row = 0;
    int rate = 0;
};
std::optional<UbxNmeaRate> UbxNmeaRateOf(QByteArrayView payload);

// ---- F1 D9 decoding ----
// The monitor lines for a report frame: 0B/02, 0B/10 and 0B/11 give "PL Len : %d" and the
// report (or "  < PL Len error ! >" when the payload length is not the report's), 0B/32 and
// 0B/33 the frame in hexadecimal. Empty for other frames.
QList<QByteArray> F1D9ReportLines(const BinaryFrame& frame);
// 06/00 frame of 16 bytes with the baud rate (payload bytes 4 to 7) replaced.
QByteArray F1D9WithBaudRate(const BinaryFrame& frame, uint32_t rate);
// 0A/05: the model text of the payload (up to the first NUL, trimmed).
QByteArray F1D9ModelText(QByteArrayView payload);
