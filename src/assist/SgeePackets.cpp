/*
 * Turns an SGEE file into the transfer's sentence list: a start sentence, the size sentence built
 * from the file length in hex, then one "$PSRF114" data sentence per 100-byte piece. Each sentence
 * is listed with the "$PSRF156,20,72,<code>,0" and ",1" replies that acknowledge or reject it. The
 * sirf5 flag picks both the sentence forms and the case of the hex digits.
 */
#include "assist/SgeePackets.h"

#include "nmea/NmeaChecksum.h"

namespace {

QByteArray Checked(const QByteArray& body) {
    return body + NmeaChecksumText(body);
}

const char* const kHexUpper = "0123456789ABCDEF";
const char* const kHexLower = "0123456789abcdef";

// "," and the byte in hexadecimal without a leading zero.
void AppendHexByte(QByteArray& out, uint8_t byte, const char* digits) {
    out += ',';
    if (byte >= 0x10) out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

QByteArray DataSentence(int n, QByteArrayView bytes, bool sirf5) {
    QByteArray body = sirf5 ? QByteArray("$PSRF114,4b,0,") : QByteArray("$PSRF114,18,");
    body += QByteArray::number(n) + ',' + QByteArray::number(bytes.size());
    body.reserve(body.size() + bytes.size() * 3 + 8);
    const char* digits = sirf5 ? kHexLower : kHexUpper;
    for (char c : bytes) AppendHexByte(body, uint8_t(c), digits);
    if (sirf5) body += ",0";
    return Checked(body);
}

SgeePacket Packet(QByteArray sentence, const char* code) {
    const QByteArray stem = QByteArray("$PSRF156,20,72,") + code;
    return {std::move(sentence), stem + ",0", stem + ",1"};
}

}  // namespace

// Example: 6150 bytes give cntPack 61, lastPack 50 and the size field "1806".
SgeeInfo SgeeInfoOf(qint64 size, bool sirf5) {
    SgeeInfo info;
    info.fnSize = size;
    info.cntPack = int(size / info.packLen);
    info.lastPack = int(size % info.packLen);
    const QByteArray hex = QByteArray::number(size, 16);
    info.sizeCmd = Checked(sirf5 ? "$PSRF114,4a,0," + hex + ",0" : "$PSRF114,17," + hex);
    return info;
}

QList<SgeePacket> BuildSgeePackets(QByteArrayView data, bool sirf5) {
    const SgeeInfo info = SgeeInfoOf(data.size(), sirf5);
    QList<SgeePacket> packets;
    packets.reserve(info.cntPack + 3);
    packets << Packet(sirf5 ? "$PSRF114,49,0,0,0*1E" : "$PSRF114,16,0*14", "16");
    packets << Packet(info.sizeCmd, "17");
    int n = 0;
    // A short tail still gets its own sentence: 6150 bytes make 62 data sentences, 64 in all.
    for (qsizetype at = 0; at < data.size(); at += info.packLen) {
        const QByteArrayView piece =
            data.sliced(at, qMin<qsizetype>(info.packLen, data.size() - at));
        packets << Packet(DataSentence(++n, piece, sirf5), "18");
    }
    return packets;
}
