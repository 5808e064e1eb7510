#include "nmea/NmeaChecksum.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char HexDigits[] = "0123456789ABCDEF";

uint8_t XorOf(const char* p, const char* end) {
    // Eight bytes at a time, folded at the end: XOR does not care about byte order.
    uint64_t wide = 0;
    for (; end - p >= 8; p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        wide ^= word;
    }
    wide ^= wide >> 32;
    wide ^= wide >> 16;
    wide ^= wide >> 8;
    auto sum = static_cast<uint8_t>(wide);
    for (; p < end; ++p) sum ^= static_cast<uint8_t>(*p);
    return sum;
}

}  // namespace

QByteArray NmeaChecksumText(QByteArrayView body) {
    const uint8_t sum = body.isEmpty() ? 0 : XorOf(body.data() + 1, body.data() + body.size());
    const char text[3] = {'*', HexDigits[sum >> 4], HexDigits[sum & 0xF]};
    return QByteArray(text, 3);
}

QByteArray WithChecksumCrLf(QByteArrayView body) {
    QByteArray out;
    out.reserve(body.size() + 5);
    out.append(body);
    out.append(NmeaChecksumText(body));
    out.append("\r\n", 2);
    return out;
}

bool IsValidSentence(QByteArrayView line) {
    const qsizetype size = line.size();
    if (size < 4) return false;
    const char* p = line.data();
    if (p[0] == '$' && p[size - 3] == '*') {
        const uint8_t sum = XorOf(p + 1, p + size - 3);
        // Upper-case digits only: a receiver that writes "*4b" is not speaking NMEA.
        return p[size - 2] == HexDigits[sum >> 4] && p[size - 1] == HexDigits[sum & 0xF];
    }
    return line.startsWith("@@Eq");
}
