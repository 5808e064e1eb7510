/*
 * Supplies the text and number helpers used to read and write sentences: splitting fields by a
 * delimiter set, strict integer and float parsing, 1-based substrings, hex text, time stamps, GPS
 * week text, WGS-84 to ECEF conversion and a byte-string search. Field readers return views into
 * the caller's text, so a result lives only as long as that text; Left, Right and Mid return
 * copies. The inline fast readers in the header fall back to the general readers here when a field
 * is not plain digits. The only state is the constant byte-commonness table that FindBytes reads.
 */
#include "nmea/NmeaText.h"

#include <array>
#include <cstring>

#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

// Fields are counted by delimiters, so the set matters: for "a,b*c", n = 3 with FieldDelims gives
// "c", while n = 2 with CommaDelims gives "b*c". A field number past the last gives an empty view.
QByteArrayView NmeaField(int n, QByteArrayView text, const DelimSet& set) {
    if (n < 1) return {};
    const char* p = text.data();
    const qsizetype size = text.size();
    qsizetype start = 0;
    int field = 1;
    for (qsizetype i = 0; i < size; ++i) {
        if (!set.Has(p[i])) continue;
        // Delimiter i closes field n, so the field is the bytes between the previous delimiter and
        // i.
        if (field == n) return QByteArrayView(p + start, i - start);
        ++field;
        start = i + 1;
    }
    // The last field has no closing delimiter and runs to the end of the text.
    if (field == n) return QByteArrayView(p + start, size - start);
    return {};
}

// A text holds one more field than this count.
int CountDelims(QByteArrayView text, const DelimSet& set) {
    int count = 0;
    for (char c : text) count += set.Has(c) ? 1 : 0;
    return count;
}

namespace {

inline bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

inline int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Decimal digits, or '$' and hex digits, to the end of the text; the magnitude must not pass
// `limit`.
bool ParseMagnitude(const char* p, const char* end, uint64_t limit, uint64_t& out) {
    // The limit is checked after every digit, and limits reach at most 2^32, so value*16+15 never
    // overflows 64 bits. For example, "$1F" gives 31, while "$" alone and "-5" both fail because
    // no sign is read here.
    int base = 10;
    if (p < end && *p == '$') {
        base = 16;
        ++p;
    }
    if (p == end) return false;
    uint64_t value = 0;
    for (; p < end; ++p) {
        const int digit = base == 16 ? HexDigitValue(*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (digit < 0) return false;
        value = value * base + digit;
        if (value > limit) return false;
    }
    out = value;
    return true;
}

}  // namespace

bool StrToIntStrictGeneral(QByteArrayView text, int32_t& value) {
    value = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsBlank(*p)) ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // A negative number may reach 2147483648, so "-2147483648" gives INT32_MIN while "2147483648"
    // fails.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int32_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int32_t>::max());
    uint64_t magnitude = 0;
    // Only leading blanks are skipped, so "12 " fails on the trailing blank.
    if (!ParseMagnitude(p, end, limit, magnitude)) return false;
    // The negation is done in 64 bits so that INT32_MIN does not overflow.
    value = negative ? int32_t(-int64_t(magnitude)) : int32_t(magnitude);
    return true;
}

bool StrToUIntStrict(QByteArrayView text, uint32_t& value) {
    value = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsBlank(*p)) ++p;
    uint64_t magnitude = 0;
    if (!ParseMagnitude(p, end, std::numeric_limits<uint32_t>::max(), magnitude)) return false;
    value = uint32_t(magnitude);
    return true;
}

bool StrToFloatDotGeneral(QByteArrayView text, double& value) {
    value = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && IsBlank(*p)) ++p;
    while (end > p && IsBlank(end[-1])) --end;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // from_chars would also take "inf" and "nan" and a second sign; a number starts with a digit
    // or the point.
    if (p == end || !((*p >= '0' && *p <= '9') || *p == '.')) return false;
    double parsed = 0;
    const auto result = std::from_chars(p, end, parsed, std::chars_format::general);
    // Trailing blanks were trimmed above, so any other leftover character, as in "1.5x", fails.
    // The value stays 0 on failure.
    if (result.ec != std::errc() || result.ptr != end) return false;
    value = negative ? -parsed : parsed;
    return true;
}

// Converts ddmm.mmmm to degrees: 4916.45 gives 49 + 16.45/60 = 49.27417. trunc keeps the sign, so
// -4916.45 gives -49 - 16.45/60.
double NmeaToDegrees(double x) {
    const double degrees = std::trunc(x / 100.0);
    return degrees + (x - 100.0 * degrees) / 60.0;
}

// Fills from the right and pads with '0'. Value 0x1A at width 4 gives "001A". A narrower width
// drops the high digits: 0x1234 at width 2 gives "34". Positions past eight digits stay '0'.
QByteArray HexUpper(uint32_t value, int width) {
    if (width <= 0) return {};
    static constexpr char digits[] = "0123456789ABCDEF";
    QByteArray out(width, '0');
    for (int i = width - 1, shift = 0; i >= 0 && shift < 32; --i, shift += 4)
        out[i] = digits[(value >> shift) & 0xF];
    return out;
}

QByteArray HexBytes(QByteArrayView bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    QByteArray out(bytes.size() * 2, Qt::Uninitialized);
    char* o = out.data();
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *o++ = digits[b >> 4];
        *o++ = digits[b & 0xF];
    }
    return out;
}

QByteArray Left(QByteArrayView text, qsizetype n) {
    if (n <= 0) return {};
    return text.first(std::min(n, text.size())).toByteArray();
}

QByteArray Right(QByteArrayView text, qsizetype n) {
    if (n <= 0) return {};
    return text.last(std::min(n, text.size())).toByteArray();
}

// 1-based, so Mid("GPRMC", 3) gives "RMC". A start below 1 counts as 1, and a start past the end
// gives empty.
QByteArray Mid(QByteArrayView text, qsizetype from) {
    if (from < 1) from = 1;
    if (from > text.size()) return {};
    return text.sliced(from - 1).toByteArray();
}

// Inclusive at both ends: Mid("GPRMC", 3, 4) gives "RM". An end past the text is clamped, and an
// end before the start gives empty.
QByteArray Mid(QByteArrayView text, qsizetype from, qsizetype to) {
    if (from < 1) from = 1;
    if (to > text.size()) to = text.size();
    if (to < from) return {};
    return text.sliced(from - 1, to - from + 1).toByteArray();
}

QByteArrayView Trimmed(QByteArrayView text) {
    // Everything up to the blank counts as white space, like the control characters receivers
    // sometimes leave around a field.
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && static_cast<unsigned char>(*p) <= ' ') ++p;
    while (end > p && static_cast<unsigned char>(end[-1]) <= ' ') --end;
    return QByteArrayView(p, end - p);
}

namespace {
// The flags pick which values are passed, so each format must match them. Without the date, hour,
// minute, second and msec are passed. snprintf returns the length it would have written, or a
// negative value on error, hence the clamp to the buffer.
QByteArray Formatted(const char* format, const QDateTime& t, bool withDate, bool withMs) {
    const QDate d = t.date();
    const QTime tm = t.time();
    char buffer[48];
    int len = 0;
    if (withDate && withMs)
        len = std::snprintf(buffer, sizeof buffer, format, d.year(), d.month(), d.day(), tm.hour(),
                            tm.minute(), tm.second(), tm.msec());
    else if (withDate)
        len = std::snprintf(buffer, sizeof buffer, format, d.year(), d.month(), d.day(), tm.hour(),
                            tm.minute(), tm.second());
    else
        len = std::snprintf(buffer, sizeof buffer, format, tm.hour(), tm.minute(), tm.second(),
                            tm.msec());
    return QByteArray(buffer, std::clamp(len, 0, int(sizeof buffer) - 1));
}
}  // namespace

QByteArray TimeStampText(const QDateTime& local) {
    return Formatted("[%02d:%02d:%02d.%03d]", local, false, true);
}

QByteArray DateTimeStampText(const QDateTime& local) {
    return Formatted("[%04d.%02d.%02d-%02d:%02d:%02d.%03d]", local, true, true);
}

QByteArray DateTimeStampTextNoMs(const QDateTime& local) {
    return Formatted("[%04d.%02d.%02d-%02d:%02d:%02d]", local, true, false);
}

// The bias is applied to the wall-clock reading, whatever zone the value carries.
QDateTime LocalToUtc(const QDateTime& local, int biasMinutes) {
    // With bias -60, a local wall time of 12:00 becomes 11:00 UTC. The result always carries the
    // UTC zone.
    return QDateTime(local.date(), local.time(), QTimeZone::utc())
        .addSecs(qint64(biasMinutes) * 60);
}

QDateTime UtcToLocal(const QDateTime& utc, int biasMinutes) {
    // The negated bias becomes the zone offset: with bias -60, 11:00 UTC shows as 12:00 at +01:00.
    return QDateTime(utc.date(), utc.time(), QTimeZone::utc()).toOffsetFromUtc(-biasMinutes * 60);
}

QByteArray GpsWeekText(const QDateTime& utc) {
    static const QDateTime origin(QDate(1980, 1, 6), QTime(0, 0), QTimeZone::utc());
    const QDateTime wall(utc.date(), utc.time(), QTimeZone::utc());
    // Both times are read as UTC wall clock. For 1980-01-13 00:00:30, days = 7.000347, week = 1,
    // and TOW = round(0.000347 × 86400) = 30.
    const double days = double(origin.msecsTo(wall)) / 86400000.0;
    const int week = int(days / 7.0);
    // Milliseconds round to the nearest whole second of the week.
    const int tow = int(std::lround((days - 7.0 * week) * 86400.0));
    char buffer[48];
    const int len = std::snprintf(buffer, sizeof buffer, "[Week:%d, TOW:%d]", week, tow);
    return QByteArray(buffer, std::clamp(len, 0, int(sizeof buffer) - 1));
}

namespace Wgs84 {

// Because sqrt(1 - e2) = b/a, this is (a - b)/(a + b).
double N() {
    const double root = std::sqrt(1.0 - FirstEccentricitySquared);
    return (1.0 - root) / (1.0 + root);
}

void GeodeticToEcef(double latDeg, double lonDeg, double height, double& x, double& y, double& z) {
    constexpr double degToRad = 3.14159265358979323846 / 180.0;
    const double lat = latDeg * degToRad;
    const double lon = lonDeg * degToRad;
    const double sinLat = std::sin(lat);
    const double cosLat = std::cos(lat);
    // Radius of curvature in the prime vertical.
    const double primeVertical =
        SemiMajorAxis / std::sqrt(1.0 - FirstEccentricitySquared * sinLat * sinLat);
    x = (primeVertical + height) * cosLat * std::cos(lon);
    y = (primeVertical + height) * cosLat * std::sin(lon);
    // The z term scales the prime-vertical radius by (1 - e2). At latitude 0, longitude 0 and
    // height 0 the result is x = 6378137, y = 0, z = 0.
    z = (primeVertical * (1.0 - FirstEccentricitySquared) + height) * sinLat;
}

}  // namespace Wgs84

namespace {
// How common a byte is in receiver text: fields are digits, commas and points, addresses and
// hemispheres a few capitals. FindBytes anchors its search on the needle's rarest byte.
constexpr std::array<uint8_t, 256> BuildByteCommonness() {
    // Bytes not listed keep rank 0, the rarest. Digits, comma and point get 3, and the listed
    // capitals and framing bytes get 2.
    std::array<uint8_t, 256> rank{};
    for (char c = '0'; c <= '9'; ++c) rank[uint8_t(c)] = 3;
    rank[uint8_t(',')] = rank[uint8_t('.')] = 3;
    for (char c : {'G', 'P', 'N', 'A', 'E', 'W', 'M', 'S', 'V', 'L', 'K', 'T', 'R', 'C', '*', '$', '\r', '\n'})
        rank[uint8_t(c)] = 2;
    return rank;
}
constexpr std::array<uint8_t, 256> kByteCommonness = BuildByteCommonness();
}  // namespace

qsizetype FindBytes(QByteArrayView haystack, QByteArrayView needle, qsizetype from) {
    if (from < 0) from = 0;
    const qsizetype n = needle.size();
    // An empty needle matches at from while from is within the haystack, including its end.
    if (n == 0) return from <= haystack.size() ? from : -1;
    const char* data = haystack.data();
    const char* end = data + haystack.size();
    // Fails at once when fewer than n bytes remain after from.
    if (end - (data + from) < n) return -1;
    // Anchor on the needle's rarest byte and let memchr find its candidates.
    qsizetype anchor = 0;
    // Ties keep the earlier byte, and the loop stops at the first rank-0 byte. In "$PUBX" the
    // anchor is 'U' at index 1; in "GSV" every byte ranks 2, so the anchor stays at index 0.
    for (qsizetype i = 1; i < n && kByteCommonness[uint8_t(needle[anchor])] != 0; ++i)
        if (kByteCommonness[uint8_t(needle[i])] < kByteCommonness[uint8_t(needle[anchor])]) anchor = i;
    const char key = needle[anchor];
    const char* last = end - n + anchor;  // last place the anchor byte can stand
    // Starting at from + anchor ensures that no match begins before from.
    for (const char* p = data + from + anchor; p <= last;) {
        p = static_cast<const char*>(std::memchr(p, key, size_t(last - p + 1)));
        if (!p) return -1;
        const char* start = p - anchor;
        if (std::memcmp(start, needle.data(), size_t(n)) == 0) return start - data;
        // After a failed compare, the search resumes one byte past this candidate.
        ++p;
    }
    return -1;
}
