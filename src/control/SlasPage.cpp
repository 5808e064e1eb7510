/*
 * Switches the receiver's SLAS output with fixed sentences through the injected sender and turns
 * its checked binary packets into the page's six value lines. A position packet is only stored;
 * the next message-type packet combines it with its type, replaces the lines, clears the grey
 * state and signals Changed. SlasOff schedules a grey-out for the following session second, which
 * OnSecondTick carries out.
 */
#include "control/SlasPage.h"

namespace {
uint8_t U8(QByteArrayView bytes, qsizetype at) {
    return uint8_t(bytes[at]);
}
int32_t I32Le(QByteArrayView bytes, qsizetype at) {
    return int32_t(uint32_t(U8(bytes, at)) | uint32_t(U8(bytes, at + 1)) << 8 |
                   uint32_t(U8(bytes, at + 2)) << 16 | uint32_t(U8(bytes, at + 3)) << 24);
}
constexpr qsizetype kPacketOverhead = 9;  // sync 2, id 2, length 2, checksum 1, end 2
}  // namespace

std::optional<AirohaPacket> ParseAirohaPacket(QByteArrayView piece) {
    // The size test comes first so the sync and end indexes are in range.
    if (piece.size() < kPacketOverhead || U8(piece, 0) != 0x04 || U8(piece, 1) != 0x24 ||
        U8(piece, piece.size() - 2) != 0xAA || U8(piece, piece.size() - 1) != 0x44)
        return std::nullopt;
    const int id = U8(piece, 2) | U8(piece, 3) << 8;
    const int length = U8(piece, 4) | U8(piece, 5) << 8;
    // Id and length are little-endian; the XOR runs over id, length and payload, and the checksum
    // byte follows the payload. E.g. a 16-byte payload needs a 25-byte piece with the checksum at
    // index 22.
    if (piece.size() != length + kPacketOverhead) return std::nullopt;
    uint8_t x = 0;
    for (qsizetype i = 2; i < 6 + length; ++i) x ^= U8(piece, i);
    if (x != U8(piece, 6 + length)) return std::nullopt;
    return AirohaPacket{id, piece.sliced(6, length).toByteArray()};
}

std::optional<SlasPosition> DecodeSlasPosition(QByteArrayView payload) {
    if (payload.size() < 16) return std::nullopt;
    SlasPosition p;
    p.qzssPrn = U8(payload, 0);
    p.gmsCode = U8(payload, 1);
    p.hour = U8(payload, 3);
    p.minute = U8(payload, 4);
    p.second = U8(payload, 5);
    // Byte 2 is not read; the millisecond is high byte first, while the coordinates are
    // little-endian.
    p.millisecond = U8(payload, 6) << 8 | U8(payload, 7);
    p.gmsLatitude = I32Le(payload, 8);
    p.gmsLongitude = I32Le(payload, 12);
    return p;
}

QStringList SlasValueLines(const SlasPosition& p, int messageType) {
    return {
        QString::asprintf("%.2d%.2d%.2d.%.3d", p.hour, p.minute, p.second, p.millisecond),
        QString::number(p.qzssPrn),
        QString::number(p.gmsCode),
        QString::asprintf("%.3f", p.gmsLatitude / 1000.0),
        QString::asprintf("%.3f", p.gmsLongitude / 1000.0),
        QString::number(messageType),
    };
}

const QStringList& SlasPage::Labels() {
    static const QStringList labels = {"UTC",     "QZSS_PRN", "GMS_Code",
                                       "GMS_Lat", "GMS_Lon",  "MSG_Type"};
    return labels;
}

SlasPage::SlasPage(std::function<bool(const QByteArray&)> send,
                   std::function<uint32_t()> sessionSecond, QObject* parent)
    : QObject(parent), send_(std::move(send)), sessionSecond_(std::move(sessionSecond)) {}

void SlasPage::SlasOn() {
    if (send_) send_("$PAIR420,1*21\r\n");
}

void SlasPage::SlasOff() {
    if (send_) send_("$PAIR420,0*20\r\n");
    // Without a counter the grey-out is set for second 1.
    greyAt_ = (sessionSecond_ ? sessionSecond_() : 0) + 1;
}

void SlasPage::ShowSlasFrame(const QByteArray& piece) {
    if (!showing_) return;
    const std::optional<AirohaPacket> packet = ParseAirohaPacket(piece);
    if (!packet) return;
    if (packet->messageId == MsgPosition) {
        // The record is cleared before each decode; a short payload leaves it cleared.
        position_ = DecodeSlasPosition(packet->payload).value_or(SlasPosition{});
    } else if (packet->messageId == MsgMessage) {
        // The type is payload byte 1, or 0 when the payload is shorter than two bytes.
        const int type = packet->payload.size() > 1 ? U8(packet->payload, 1) : 0;
        values_ = SlasValueLines(position_, type);
        grey_ = false;
        emit Changed();
    }
}

void SlasPage::OnSecondTick() {
    // Greys only on the tick whose session second equals greyAt_; clearing greyAt_ keeps it from
    // repeating.
    if (greyAt_ == 0 || !sessionSecond_ || sessionSecond_() != greyAt_) return;
    greyAt_ = 0;
    grey_ = true;
    emit Changed();
}
