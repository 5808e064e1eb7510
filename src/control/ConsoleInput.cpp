/*
 * Parses console entries: it detects the "HEXCMD:" prefix in any case, turns its hex digits into
 * bytes, strips comments in parentheses and checks a checksum typed by hand.
 */
#include "control/ConsoleInput.h"

#include "nmea/NmeaChecksum.h"

namespace {
constexpr QLatin1StringView kHexMarker("HEXCMD:");

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}
}  // namespace

bool IsHexCommand(const QString& text) {
    return text.left(kHexMarker.size()).toUpper() == kHexMarker;
}

QString HexCommandDigits(const QString& text) {
    // Example: "hexcmd: B5 62 06" gives "B56206".
    return text.mid(kHexMarker.size()).trimmed().remove(u' ');
}

HexCommand ParseHexDigits(const QString& digits) {
    HexCommand out;
    // An empty or odd digit count fails before any byte is built; a bad character returns empty
    // bytes with Digit.
    if (digits.isEmpty() || digits.size() % 2 != 0) {
        out.error = HexError::Length;
        return out;
    }
    out.bytes.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int high = HexValue(digits[i]);
        const int low = HexValue(digits[i + 1]);
        if (high < 0 || low < 0) return {HexError::Digit, {}};
        // "B5" gives 11 << 4 | 5, which is 0xB5.
        out.bytes.append(char(high << 4 | low));
    }
    return out;
}

QString CommandPart(const QString& text) {
    const QString full = text.trimmed();
    const qsizetype comment = full.indexOf(u'(');
    return comment < 0 ? full : full.left(comment).trimmed();
}

bool CarriesOwnChecksum(QByteArrayView command) {
    return command.indexOf('*') >= 5;
}

bool OwnChecksumValid(QByteArrayView command) {
    const qsizetype size = command.size();
    // The "*" must stand exactly three from the end; the checksum recomputed over everything
    // before it is compared with those last three characters.
    if (size < 4 || command[size - 3] != '*') return false;
    return NmeaChecksumText(command.first(size - 3)) == command.last(3);
}
