#pragma once
// Text and number helpers shared by every part that reads or writes sentences. Texts are
// 8-bit byte strings; positions are 1-based where the caller gives them.
#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <cstring>
#include <optional>

// Byte-string search (memmem): Qt's own search is slow for the short needles of the hot path.
qsizetype FindBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from = 0);
inline bool HasBytes(QByteArrayView haystack, QByteArrayView needle) {
    return FindBytes(haystack, needle) >= 0;
}

// text begins with prefix; the first two bytes are compared inline, which settles most lines.
inline bool PrefixIs(QByteArrayView text, QByteArrayView prefix) {
    const qsizetype n = prefix.size();
    if (text.size() < n) return false;
    if (n == 0) return true;
    if (text[0] != prefix[0] || (n > 1 && text[1] != prefix[1])) return false;
    return n <= 2 || std::memcmp(text.data() + 2, prefix.data() + 2, size_t(n - 2)) == 0;
}

// A set of delimiter characters: any member ends a field.
struct DelimSet {
    bool member[256] = {};
    constexpr DelimSet(std::initializer_list<char> chars) {
        for (char c : chars) member[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool Has(char c) const { return member[static_cast<unsigned char>(c)]; }
};
inline constexpr DelimSet FieldDelims{',', '*'};  // counting fields, reading the last field
inline constexpr DelimSet CommaDelims{','};       // reading the fields that are not last
inline constexpr DelimSet StarCommaDelims{'*', ','};

// Field n (n >= 1) of the text: field 1 runs up to the first delimiter. Empty beyond the last.
QByteArrayView NmeaField(int n, QByteArrayView text, const DelimSet& set);
int CountDelims(QByteArrayView text, const DelimSet& set);

// Leading blanks, optional sign, decimal digits or '$' and hex digits, nothing after.
bool StrToIntStrictGeneral(QByteArrayView text, int32_t& value);
inline bool StrToIntStrict(QByteArrayView text, int32_t& value) {
    // Most fields are empty or a few plain digits: settle those here, inline.
    const qsizetype n = text.size();
    if (n == 0) {
        value = 0;
        return false;
    }
    if (n <= 9) {
        uint32_t v = 0;
        qsizetype i = 0;
        for (; i < n; ++i) {
            const unsigned digit = unsigned(uint8_t(text[i])) - unsigned('0');
            if (digit > 9) break;
            v = v * 10 + digit;
        }
        if (i == n) {
            value = int32_t(v);
            return true;
        }
    }
    return StrToIntStrictGeneral(text, value);
}
bool StrToUIntStrict(QByteArrayView text, uint32_t& value);
// Decimal number with '.' whatever the locale; surrounding blanks allowed; empty fails.
bool StrToFloatDotGeneral(QByteArrayView text, double& value);
inline bool StrToFloatDot(QByteArrayView text, double& value) {
    // The usual field, [-]digits[.digits] with at most 15 digits, is read as an integer over a
    // power of ten: both are exact doubles, so the one division rounds correctly, exactly as
    // the general reader does.
    static constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* p = text.data();
    const char* end = p + text.size();
    const bool negative = p < end && *p == '-';
    if (negative) ++p;
    uint64_t mantissa = 0;
    int digits = 0, fraction = -1;
    for (; p < end; ++p) {
        const unsigned digit = unsigned(uint8_t(*p)) - unsigned('0');
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
            ++digits;
            if (fraction >= 0) ++fraction;
        } else if (*p == '.' && fraction < 0) {
            fraction = 0;
        } else {
            break;
        }
    }
    if (p == end && digits > 0 && digits <= 15) {
        const double v = double(mantissa) / kPow10[fraction > 0 ? fraction : 0];
        value = negative ? -v : v;
        return true;
    }
    return StrToFloatDotGeneral(text, value);
}
double NmeaToDegrees(double x);
QByteArray HexUpper(uint32_t value, int width);
// The whole byte string as upper-case hexadecimal, two digits per byte, no separators.
QByteArray HexBytes(QByteArrayView bytes);

QByteArray Left(QByteArrayView text, qsizetype n);
QByteArray Right(QByteArrayView text, qsizetype n);
QByteArray Mid(QByteArrayView text, qsizetype from);              // 1-based, to the end
QByteArray Mid(QByteArrayView text, qsizetype from, qsizetype to);  // 1-based, inclusive
QByteArrayView Trimmed(QByteArrayView text);

// "[hh:nn:ss.zzz]", "[yyyy.mm.dd-hh:nn:ss.zzz]" and "[yyyy.mm.dd-hh:nn:ss]" of a local time.
QByteArray TimeStampText(const QDateTime& local);
QByteArray DateTimeStampText(const QDateTime& local);
QByteArray DateTimeStampTextNoMs(const QDateTime& local);

// local = UTC - bias/1440 days; UTC = local + bias/1440 days (bias in minutes).
QDateTime LocalToUtc(const QDateTime& local, int biasMinutes);
QDateTime UtcToLocal(const QDateTime& utc, int biasMinutes);
// "[Week:%d, TOW:%d]" for a UTC date-time.
QByteArray GpsWeekText(const QDateTime& utc);

// WGS-84 ellipsoid used by the coordinate conversions of the displays.
namespace Wgs84 {
inline constexpr double SemiMajorAxis = 6378137.0;
inline constexpr double SemiMinorAxis = 6356752.3142451;
inline constexpr double BOverASquared =
    (SemiMinorAxis * SemiMinorAxis) / (SemiMajorAxis * SemiMajorAxis);
inline constexpr double FirstEccentricitySquared = 1.0 - BOverASquared;
inline constexpr double SecondEccentricitySquared = FirstEccentricitySquared / BOverASquared;
double N();  // (1 - sqrt(1 - e2)) / (1 + sqrt(1 - e2))
// Geodetic latitude/longitude in degrees and ellipsoidal height in metres to ECEF metres.
void GeodeticToEcef(double latDeg, double lonDeg, double height, double& x, double& y, double& z);
}  // namespace Wgs84
