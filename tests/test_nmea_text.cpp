// Text, number, checksum and frame helpers used by every sentence reader and command writer.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <QLocale>
#include <QTimeZone>
#include <cmath>

#include "nmea/BinaryFrameChecks.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/NmeaText.h"
#include "nmea/SentenceType.h"

namespace {

// Each int is truncated to a char, so byte values such as 0xB5 or 0xFF can be written as plain
// numbers instead of escapes.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

}  // namespace

// Fields are numbered from 1, and any number outside the line gives an empty view, not an error.
// With CommaDelims the checksum stays glued to field 4 ("3*4F"). With FieldDelims the star also
// splits, so field 4 is "3" and field 5 is "4F". The line holds three commas and one star, so the
// two counts are 4 and 3.
TEST(NmeaFields, FieldsAreOneBasedAndTheLastEndsAtTheStarOnlyWithFieldDelims) {
    const QByteArrayView line = "$GPXYZ,1,,3*4F";
    struct Case {
        int n;
        bool lastSet;
        const char* expected;
    } cases[] = {
        {1, false, "$GPXYZ"}, {2, false, "1"}, {3, false, ""}, {4, false, "3*4F"}, {5, false, ""},
        {4, true, "3"},       {5, true, "4F"}, {6, true, ""},  {0, true, ""},      {-1, true, ""},
    };
    for (const Case& c : cases) {
        // The same line is split with either delimiter set, so the table can show how the star
        // changes the last two fields.
        const QByteArrayView got = NmeaField(c.n, line, c.lastSet ? FieldDelims : CommaDelims);
        EXPECT_EQ(got, QByteArrayView(c.expected)) << "field " << c.n << " last=" << c.lastSet;
    }
    // An empty line, or a line that is only a comma, still yields an empty field for the numbers
    // asked for.
    EXPECT_EQ(NmeaField(1, "", CommaDelims), QByteArrayView(""));
    EXPECT_EQ(NmeaField(2, ",", CommaDelims), QByteArrayView(""));
    EXPECT_EQ(CountDelims(line, FieldDelims), 4);
    EXPECT_EQ(CountDelims(line, CommaDelims), 3);
    EXPECT_EQ(CountDelims("", FieldDelims), 0);
}

// Leading blanks and a sign are allowed, and '$' marks hex after the sign. Trailing blanks, dots,
// "0x" and stray signs fail. The range is exactly int32: "2147483648" is one past the maximum and
// fails, and so does "$80000000" (also 2147483648). Every failing case expects value 0.
TEST(NmeaNumbers, StrictIntegersAcceptDecimalAndDollarHexOnly) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"12", true, 12},
        {"  -7", true, -7},
        {"+5", true, 5},
        {"007", true, 7},
        {"$1F", true, 31},
        {"$ff", true, 255},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$80000000", false, 0},
        {"", false, 0},
        {"   ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"12 ", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"$1G", false, 0},
        {"1-", false, 0},
    };
    for (const Case& c : cases) {
        // Presetting 1234 shows that the output is written on failure too: every failing case must
        // leave 0, not the old value.
        int32_t value = 1234;
        EXPECT_EQ(StrToIntStrict(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Unlike the signed reader, any sign is refused, even '+'. The full 32-bit range is accepted in
// decimal and in '$' hex, and one more digit past it fails.
TEST(NmeaNumbers, StrictUnsignedTakesTheFullRangeAndNoSign) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"4294967295", true, 4294967295u},
        {"$FFFFFFFF", true, 0xFFFFFFFFu},
        {" 42", true, 42},
        {"4294967296", false, 0},
        {"$100000000", false, 0},
        {"-1", false, 0},
        {"+1", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t value = 1234;
        EXPECT_EQ(StrToUIntStrict(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

// Switching the default locale to German, which uses a comma for decimals, shows the reader always
// expects a dot: "1,5" fails. Blanks around the number, a bare leading or trailing dot and
// exponents are accepted. inf, nan, hex floats, an empty exponent and trailing letters are
// refused.
TEST(NmeaNumbers, FloatsUseTheDotWhateverTheLocale) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},      {" -2.25 ", true, -2.25},
        {"+3", true, 3},         {".5", true, 0.5},
        {"5.", true, 5},         {"1e3", true, 1000},
        {"1.5E-2", true, 0.015}, {"4807.038", true, 4807.038},
        {"", false, 0},          {"  ", false, 0},
        {"1,5", false, 0},       {"inf", false, 0},
        {"nan", false, 0},       {"1.2.3", false, 0},
        {"--1", false, 0},       {"+-1", false, 0},
        {"1e", false, 0},        {"0x1p3", false, 0},
        {"12abc", false, 0},
    };
    for (const Case& c : cases) {
        double value = 1234;
        EXPECT_EQ(StrToFloatDot(c.text, value), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    // Restoring the saved default keeps later tests in the same process from parsing under the
    // German locale. EXPECT failures do not return early, so this line is always reached.
    QLocale::setDefault(saved);
}

// The NMEA form is ddmm.mmmm. For 4807.038 the degrees are 48 and the minutes 7.038, giving 48 +
// 7.038/60 = 48.1173. A value under 100 is all minutes: 59.999 becomes 59.999/60 degrees.
TEST(NmeaNumbers, DegreesFromDegreesAndMinutes) {
    EXPECT_NEAR(NmeaToDegrees(4807.038), 48.1173, 1e-9);
    EXPECT_NEAR(NmeaToDegrees(12118.8515), 121.0 + 18.8515 / 60.0, 1e-9);
    EXPECT_NEAR(NmeaToDegrees(59.999), 59.999 / 60.0, 1e-12);
    EXPECT_DOUBLE_EQ(NmeaToDegrees(0), 0);
}

// HexUpper keeps only the low width digits, so 0x1ABC at width 2 gives "BC". It pads with zeros
// past the value, so 1 at width 10 has nine leading zeros, and width 0 gives an empty text.
// HexBytes writes two digits per byte, zero bytes included.
TEST(NmeaText, HexTextsAndSubstrings) {
    EXPECT_EQ(HexUpper(0xAB, 2), "AB");
    EXPECT_EQ(HexUpper(0x1ABC, 2), "BC");
    EXPECT_EQ(HexUpper(5, 4), "0005");
    EXPECT_EQ(HexUpper(0xDEADBEEF, 8), "DEADBEEF");
    EXPECT_EQ(HexUpper(1, 10), "0000000001");
    EXPECT_EQ(HexUpper(1, 0), "");
    EXPECT_EQ(HexBytes(Bytes({0x00, 0xAB, 0x7F, 0xF0})), "00AB7FF0");
    EXPECT_EQ(HexBytes(""), "");

    // Out-of-range counts are clamped. Mid is 1-based, and its third argument is an end position,
    // not a length: Mid("abcdef", 2, 4) covers positions 2 to 4, "bcd". An end before the start,
    // or a start past the text, gives an empty result.
    EXPECT_EQ(Left("abcdef", 2), "ab");
    EXPECT_EQ(Left("ab", 5), "ab");
    EXPECT_EQ(Right("abcdef", 2), "ef");
    EXPECT_EQ(Right("ab", 0), "");
    EXPECT_EQ(Mid("abcdef", 3), "cdef");
    EXPECT_EQ(Mid("abcdef", 7), "");
    EXPECT_EQ(Mid("abcdef", 2, 4), "bcd");
    EXPECT_EQ(Mid("abcdef", 5, 99), "ef");
    EXPECT_EQ(Mid("abcdef", 4, 3), "");
    // Trimming strips tabs, CR, LF and blanks from both ends only. The inner blank in "a b"
    // survives, and an all-blank text becomes empty.
    EXPECT_EQ(Trimmed("\t a b \r\n"), QByteArrayView("a b"));
    EXPECT_EQ(Trimmed("   "), QByteArrayView(""));
}

TEST(NmeaChecksum, CommandsGetTheKnownChecksums) {
    // Commands as the receivers' manuals print them.
    EXPECT_EQ(NmeaChecksumText("$PMTK605"), "*31");
    // The checksum text is always a star plus two uppercase hex digits, with a leading zero where
    // needed, as in "*0C" below.
    EXPECT_EQ(NmeaChecksumText("$PMTK220,1000"), "*1F");
    EXPECT_EQ(NmeaChecksumText("$PSRF100,0,9600,8,1,0"), "*0C");
    EXPECT_EQ(WithChecksumCrLf("$PMTK605"), "$PMTK605*31\r\n");
}

// A line is valid only if it starts with '$' and ends exactly at two uppercase hex digits after a
// star that match its content. A lowercase digit, one changed field, a trailing blank or CR, a
// missing or empty checksum, the '!' prefix and a three-character line all fail. Lines starting
// "@@" follow another rule: "@@Eq..." passes and "@@Ea..." does not.
TEST(NmeaChecksum, ValidityNeedsDollarStarAndUpperCaseDigits) {
    const char* gga =
        "$GPGGA,202640.000,4404.1306,N,12118.8515,W,2,10,0.98,1127.7,M,-19.6,M,0000,0000*6C";
    struct Case {
        QByteArray line;
        bool valid;
    } cases[] = {
        {"$GPRMC,,*4B", true},
        {"$GPRMC,,*4b", false},
        {gga, true},
        {QByteArray(gga).replace("4404", "4405"), false},
        {QByteArray(gga) + " ", false},
        {QByteArray(gga) + "\r", false},
        {"$GPRMC,,", false},
        {"$GPRMC,,*", false},
        {"!AIVDM,1,1,,A,13aG?P0P00PD;88MD5MTDww@2<0L,0*26", false},
        {"@@Eq\x01\x02", true},
        {"@@Ea\x01\x02", false},
        {"$GP", false},
        {"", false},
        {"GPRMC,,*4B", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidSentence(c.line), c.valid) << c.line.constData();
}

// Milliseconds are always three digits (12 gives "012"). The date uses dots and is joined to the
// time with a hyphen, and the NoMs form drops the fraction.
TEST(NmeaTime, StampsAndUtcBias) {
    const QDateTime t(QDate(2024, 3, 5), QTime(7, 8, 9, 12));
    EXPECT_EQ(TimeStampText(t), "[07:08:09.012]");
    EXPECT_EQ(DateTimeStampText(t), "[2024.03.05-07:08:09.012]");
    EXPECT_EQ(DateTimeStampTextNoMs(t), "[2024.03.05-07:08:09]");

    // Bias -60: the zone is one hour ahead of UTC; across midnight both ways.
    const QDateTime local(QDate(2024, 3, 5), QTime(0, 30));
    // The bias is in minutes and UTC is local plus bias. Here 00:30 on the 5th plus -60 minutes is
    // 23:30 on the 4th. UtcToLocal subtracts it again, so a bias of 300 turns 23:30 into 18:30.
    const QDateTime utc = LocalToUtc(local, -60);
    EXPECT_EQ(utc.date(), QDate(2024, 3, 4));
    EXPECT_EQ(utc.time(), QTime(23, 30));
    const QDateTime back = UtcToLocal(utc, -60);
    EXPECT_EQ(back.date(), QDate(2024, 3, 5));
    EXPECT_EQ(back.time(), QTime(0, 30));
    EXPECT_EQ(UtcToLocal(utc, 300).time(), QTime(18, 30));
}

// Weeks count from 1980-01-06 00:00 UTC and TOW is seconds since that week's Sunday. The last
// second of week 0 is 6*86400 + 86399 = 604799. On Monday 2015-04-13 at 20:27:09, TOW is 86400 +
// 73629 = 160029, and 12880 days / 7 = 1840 weeks.
TEST(NmeaTime, GpsWeekAndTimeOfWeek) {
    const auto utc = [](QDate d, QTime t) { return QDateTime(d, t, QTimeZone::utc()); };
    EXPECT_EQ(GpsWeekText(utc(QDate(1980, 1, 6), QTime(0, 0))), "[Week:0, TOW:0]");
    EXPECT_EQ(GpsWeekText(utc(QDate(1980, 1, 12), QTime(23, 59, 59))), "[Week:0, TOW:604799]");
    // 2015-04-12 is the Sunday that began week 1840 (12880 days after the origin).
    EXPECT_EQ(GpsWeekText(utc(QDate(2015, 4, 13), QTime(20, 27, 9))), "[Week:1840, TOW:160029]");
}

// At latitude 0, longitude 0 and height 0, x is the semi-major axis 6378137 m. At the pole, z is
// the semi-minor axis 6356752.3142 m plus the 100 m height. At longitude 90, the 10 m height lands
// on y: 6378137 + 10.
TEST(Wgs84, EllipsoidConstantsAndEcef) {
    EXPECT_NEAR(Wgs84::FirstEccentricitySquared, 6.69437999014e-3, 1e-13);
    EXPECT_NEAR(Wgs84::SecondEccentricitySquared, 6.73949674228e-3, 1e-13);
    EXPECT_NEAR(Wgs84::N(), 1.679220386e-3, 1e-12);
    double x, y, z;
    Wgs84::GeodeticToEcef(0, 0, 0, x, y, z);
    EXPECT_NEAR(x, 6378137.0, 1e-6);
    EXPECT_NEAR(y, 0, 1e-6);
    EXPECT_NEAR(z, 0, 1e-6);
    Wgs84::GeodeticToEcef(90, 0, 100, x, y, z);
    EXPECT_NEAR(z, 6356752.3142 + 100, 1e-3);
    EXPECT_NEAR(x, 0, 1e-6);
    Wgs84::GeodeticToEcef(0, 90, 10, x, y, z);
    EXPECT_NEAR(y, 6378147.0, 1e-6);
}

// The Fletcher sum covers class, id, length and payload. Slicing from 2 for 10 bytes skips the B5
// 62 sync and stops before the two check bytes, which must come out as 7A 12.
TEST(UbxFrames, FletcherAndFrameSearch) {
    // CFG-RATE 100 ms as printed in the protocol manual: B5 62 06 08 06 00 64 00 01 00 01 00 7A 12.
    const QByteArray rate =
        Bytes({0xB5, 0x62, 0x06, 0x08, 0x06, 0x00, 0x64, 0x00, 0x01, 0x00, 0x01, 0x00, 0x7A, 0x12});
    uint8_t a = 0, b = 0;
    FletcherChecksum(QByteArrayView(rate).sliced(2, 10), a, b);
    EXPECT_EQ(a, 0x7A);
    EXPECT_EQ(b, 0x12);
    const QByteArray monVerPoll = Bytes({0xB5, 0x62, 0x0A, 0x04, 0x00, 0x00, 0x0E, 0x34});

    QByteArray broken = rate;
    // Only the second check byte changes (0x12 becomes 0x13), so the frame is otherwise whole.
    broken[13] = char(0x13);
    // The search finds a frame anywhere in the buffer. Leading NMEA text, a stray 0xB5 just before
    // the sync, trailing text, and a broken frame ahead of a good one do not hide it. A frame cut
    // to 13 bytes, a declared length of 0xFFFF with no data, and an empty buffer give false.
    EXPECT_TRUE(ContainsValidUbxFrame(rate));
    EXPECT_TRUE(ContainsValidUbxFrame(monVerPoll));
    EXPECT_TRUE(ContainsValidUbxFrame("$GPGGA,junk\r\n\xB5" + rate + "tail"));
    EXPECT_TRUE(ContainsValidUbxFrame(broken + monVerPoll));
    EXPECT_FALSE(ContainsValidUbxFrame(broken));
    EXPECT_FALSE(ContainsValidUbxFrame(rate.left(13)));
    EXPECT_FALSE(ContainsValidUbxFrame(Bytes({0xB5, 0x62, 0x06, 0x08, 0xFF, 0xFF, 0x00})));
    EXPECT_FALSE(ContainsValidUbxFrame(""));
}

// Each frame is A0 A2, a two-byte payload length, a payload starting with the message id, a
// two-byte checksum and B0 B3. For the poll, the payload is 84 00 and its sum is 0x0084. toNmea is
// 4 + 24 + 4 = 32 bytes, with the checksum at indexes 28 and 29.
TEST(SirfFrames, RealFramesCheckAndRebuild) {
    // Software version poll (message 132), and the switch to NMEA at 9600 baud (message 129)
    // as the binary protocol manual prints it.
    const QByteArray poll = Bytes({0xA0, 0xA2, 0x00, 0x02, 0x84, 0x00, 0x00, 0x84, 0xB0, 0xB3});
    const QByteArray toNmea =
        Bytes({0xA0, 0xA2, 0x00, 0x18, 0x81, 0x02, 0x01, 0x01, 0x00, 0x01, 0x01,
               0x01, 0x05, 0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,
               0x00, 0x01, 0x00, 0x01, 0x25, 0x80, 0x01, 0x3A, 0xB0, 0xB3});
    for (const QByteArray& frame : {poll, toNmea}) {
        EXPECT_TRUE(IsSirfFrame(frame));
        // Rebuilding from the extracted payload must reproduce each whole frame byte for byte,
        // header, checksum and tail included.
        EXPECT_EQ(BuildSirfFrame(SirfPayload(frame)), frame);
    }
    EXPECT_EQ(SirfPayloadLength(toNmea), 24);
    EXPECT_EQ(SirfMessageId(toNmea), 0x81);
    EXPECT_EQ(SirfMessageId(poll), 0x84);
    EXPECT_EQ(SirfPayload(poll), QByteArrayView(Bytes({0x84, 0x00})));

    // Each copy breaks one part. Index 29 is the low checksum byte, index 31 the last tail byte,
    // and index 3 the low length byte (24 becomes 23). poll.left(9) loses the final tail byte.
    QByteArray badSum = toNmea;
    badSum[29] = char(0x3B);
    QByteArray badTail = toNmea;
    badTail[31] = char(0xB4);
    QByteArray badLength = toNmea;
    badLength[3] = char(0x17);
    for (const QByteArray& frame : {badSum, badTail, badLength, poll.left(9), QByteArray()})
        EXPECT_FALSE(IsSirfFrame(frame)) << frame.toHex().constData();

    // 130 bytes of FF sum to 0x817E: only the low 15 bits are kept.
    const QByteArray built = BuildSirfFrame(QByteArray(130, char(0xFF)));
    EXPECT_EQ(built.size(), 138);
    EXPECT_EQ(uint8_t(built[134]), 0x01);
    EXPECT_EQ(uint8_t(built[135]), 0x7E);
    EXPECT_TRUE(IsSirfFrame(built));
}

// The result is the index of the first match at or after from, or -1. An empty needle matches at
// from itself. "AAAB" against "AAB" checks that the search resumes correctly after a partial
// match.
TEST(FindBytes, AgreesWithAPlainSearch) {
    struct Case {
        const char* haystack;
        const char* needle;
        qsizetype from;
        qsizetype expected;
    } cases[] = {
        {"$GPGGA,1,2*33", "GGA", 0, 3},  {"$GPGGA,1,2*33", "GGA", 4, -1},
        {"abc", "abcd", 0, -1},          {"abc", "", 1, 1},
        {"x,GS,GS*", ",GS*", 0, 4},      {"$PSRF195,5x,1*", ",5x", 0, 8},
        {"GG", "GGA", 0, -1},            {"AAAB", "AAB", 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindBytes(c.haystack, c.needle, c.from), c.expected) << c.haystack << " " << c.needle;

    // The fixed seed makes every run repeat the same 20000 cases. The small alphabet forces many
    // repeats and partial matches, and 0xB5 adds a byte above 0x7F.
    std::mt19937 random(7);
    const std::string alphabet = "GPA,0S*$\xB5";
    for (int round = 0; round < 20000; ++round) {
        std::string hay, needle;
        for (int i = int(random() % 40); i > 0; --i) hay += alphabet[random() % alphabet.size()];
        for (int i = 1 + int(random() % 4); i > 0; --i) needle += alphabet[random() % alphabet.size()];
        // from may equal the haystack size, where any non-empty needle must give -1.
        const size_t from = hay.empty() ? 0 : random() % (hay.size() + 1);
        const size_t plain = hay.find(needle, from);
        const qsizetype expected = plain == std::string::npos ? -1 : qsizetype(plain);
        // ASSERT stops at the first mismatch, which is printed with its haystack, needle and
        // start.
        ASSERT_EQ(FindBytes(QByteArrayView(hay.data(), qsizetype(hay.size())),
                            QByteArrayView(needle.data(), qsizetype(needle.size())), qsizetype(from)),
                  expected)
            << hay << " / " << needle << " from " << from;
    }
}

// The short-field reader must give the very same double as the general one.
TEST(NmeaNumbers, ShortDecimalsMatchTheGeneralReaderBitForBit) {
    // The texts have an optional minus, up to 8 integer and 8 fraction digits, and a dot that is
    // optional only when there are no fraction digits. This also produces "", "-", "." and "-.",
    // which both readers must judge alike. memcmp compares bit patterns, so a 0.0 against -0.0
    // mismatch is caught where == would pass.
    std::mt19937 random(99);
    for (int round = 0; round < 50000; ++round) {
        std::string text = random() % 5 == 0 ? "-" : "";
        const int intDigits = int(random() % 9);
        const int fracDigits = int(random() % 9);
        for (int i = 0; i < intDigits; ++i) text += char('0' + random() % 10);
        if (fracDigits > 0 || random() % 3 == 0) text += '.';
        for (int i = 0; i < fracDigits; ++i) text += char('0' + random() % 10);
        const QByteArrayView view(text.data(), qsizetype(text.size()));
        double fast = 0, general = 0;
        const bool fastOk = StrToFloatDot(view, fast);
        const bool generalOk = StrToFloatDotGeneral(view, general);
        ASSERT_EQ(fastOk, generalOk) << text;
        if (fastOk) {
            ASSERT_EQ(std::memcmp(&fast, &general, sizeof fast), 0) << text;
        }
    }
}

// The type search skips lines by 16-byte blocks and a scalar tail: every table text at every
// place across three blocks, followed by tails of every length, against the plain search entry
// by entry in table order.
TEST(SentenceTypes, EveryTextAtEveryOffsetMatchesAPlainSearch) {
    // The reference returns the first code in table order whose text occurs anywhere in the line,
    // and 0 when none does. Code 0 is never searched for.
    const auto plainSearch = [](const std::string& line) {
        for (int code = 1; code < SentenceTypeCount; ++code)
            if (line.find(SentenceTypeText(code)) != std::string::npos) return code;
        return 0;
    };
    // Fillers without a run of three letters, one of them with single letters and blanks
    // that touch the text.
    const std::string fillers[] = {"0123456789", "1,A.2*B 3<4,"};
    // No address, a proprietary address and an address that is itself a type.
    for (const std::string start : {"", "$PSTMX,", "$GPGGA,"}) {
        for (const std::string& filler : fillers) {
            // Padding of at least 80 bytes covers the longest cut used below, 47 bytes before the
            // text plus 19 after.
            std::string padding;
            while (padding.size() < 80) padding += filler;
            for (int code = 1; code < SentenceTypeCount; ++code) {
                const std::string text = SentenceTypeText(code);
                // Offsets up to 47, after the start text, move the type text across three 16-byte
                // blocks. Tail lengths from 0 to 19 cover every length of the scalar remainder.
                for (size_t offset = 0; offset < 48; ++offset) {
                    for (size_t after = 0; after < 20; ++after) {
                        const std::string line = start + padding.substr(0, offset) + text +
                                                 padding.substr(offset, after);
                        ASSERT_EQ(int(SentenceTypeOf(
                                      QByteArrayView(line.data(), qsizetype(line.size())))),
                                  plainSearch(line))
                            << line;
                    }
                }
            }
        }
    }
    // The case that was typed "other": GGA starting on the last byte of the first block.
    EXPECT_EQ(SentenceTypeOf("$PSTMX,01234567890123,GGA,1*1F"), StGGA);
}
