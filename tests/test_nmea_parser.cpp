// The standard sentence parser: classification, records, runs of GSA/GSV and shared values.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <algorithm>
#include <random>
#include <string>

#include "TestSupport.h"
#include "app/Clock.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/TwsNMEA.h"

namespace {

// A sentence body with its checksum (the checksum helper is pinned by known vectors elsewhere).
QByteArray Nmea(const QByteArray& body) {
    // Every test sentence is built from its body through this helper, so generated or edited
    // bodies still carry a checksum the parser accepts.
    return body + NmeaChecksumText(body);
}

// A GSA with the given PRN fields padded to twelve, the three DOPs and an optional system ID.
QByteArray Gsa(const char* talker, QList<QByteArray> prns, const char* dops = "1.5,0.9,1.2",
               const char* systemId = nullptr) {
    while (prns.size() < 12) prns.append(QByteArray());
    // With three PRNs given, nine empty strings are appended, so the join always yields twelve PRN
    // fields and the three DOPs follow them; a system ID, when given, becomes one more field after
    // the DOPs.
    QByteArray body = QByteArray("$") + talker + "GSA,A,3," + prns.join(',') + "," + dops;
    if (systemId) body += QByteArray(",") + systemId;
    return Nmea(body);
}

// Every TEST_F runs against one parser whose state carries over from line to line, with a fixed
// clock so that the time text used when there is no fix is predictable.
class NmeaParser : public ::testing::Test {
protected:
    // What the dispatcher does around the parser: remember the type of every typed line.
    bool Feed(const QByteArray& line) {
        // The type starts at 0 so that a line the parser leaves untyped shows up as 0 in lastType.
        SentenceType type = 0;
        const bool ok = parser.ParseStandardSentence(line, type);
        lastType = type;
        // Only typed lines move previousType, as the dispatcher does; a bad checksum or a sentence
        // outside the table leaves it as it was.
        if (type != 0) parser.state.previousType = type;
        return ok;
    }
    void FeedAll(const QList<QByteArray>& lines) {
        for (const QByteArray& line : lines) Feed(line);
    }
    // With the manual clock at 09:08:07 this gives "090807", the time text the parser is expected
    // to fall back to when no fix is valid.
    QByteArray LocalHhmmss() const { return clock.LocalNow().toString("hhmmss").toLatin1(); }

    ManualClock clock{QDateTime(QDate(2024, 1, 2), QTime(9, 8, 7))};
    // Declared after clock, so it is built from an already constructed clock; members are
    // initialised in declaration order.
    ScopedClock scopedClock{clock};
    TwsNMEA parser;
    SentenceType lastType = 0;
};

// Reference sentences from one receiver epoch; several tests take chopped(3) of them to get the
// body without star and checksum.
const QByteArray MtGga =
    "$GPGGA,202640.000,4404.1306,N,12118.8515,W,2,10,0.98,1127.7,M,-19.6,M,0000,0000*6C";
const QByteArray MtGsa = "$GPGSA,A,3,20,16,09,03,07,10,23,19,27,30,,,1.64,0.98,1.31*05";
const QByteArray MtRmc = "$GPRMC,202640.000,A,4404.1306,N,12118.8515,W,0.03,225.97,130415,,,D*73";

}  // namespace

// Classification returns the table entry with the lowest code whose text occurs anywhere in the
// line, not the one nearest the start: "$PSTMGPGSA" is a GPGSA, and "$GPGGA,MSS" stays GGA because
// GGA's code is lower than MSS's.
TEST(SentenceTypes, FirstTableEntryInCodeOrderAnywhereInTheLine) {
    struct Case {
        const char* line;
        int type;
    } cases[] = {
        {"$GPRMC,1", StRMC},
        {"$GNRMC,1", StRMC},
        {"$GPGGA,1", StGGA},
        {"$GPGLL,1", StGLL},
        {"$GPGSA,1", StGPGSA},
        {"$GNGSA,1", StGNGSA},
        {"$BDGSA,1", StBDGSA},
        {"$GAGSA,1", StGAGSA},
        {"$QZGSV,1", StQZGSV},
        {"$GIGSV,1", StGIGSV},
        {"$GNGNS,1", StGNS},
        {"$GPVTG,1", StVTG},
        {"$PKVR,1", StPKV},
        {"  <echo", StEcho},
        {"$PMTK001,604,3*32", StOther},
        {"$GPZDA,1", StOther},
        {"$PXYZ,GNSS", StOther},
        {"", StOther},
        // Code order, not position: RMC (2) beats GGA (3) wherever it stands.
        {"$GPGGA,RMC", StRMC},
        {"$GNGNS,VTG", StVTG},
        {"$GPGSV,  <", StEcho},
        {"$PSTMGPGSA", StGPGSA},
        {"$GPGGA,MSS", StGGA},
        {"GG", StOther},
    };
    // Streaming the line into the message makes a failure name its input.
    for (const Case& c : cases) EXPECT_EQ(SentenceTypeOf(c.line), c.type) << c.line;
}

TEST(SentenceTypes, MatchesAPlainSearchEntryByEntry) {
    // Random lines over the letters of the table texts, against the obvious search.
    const std::string alphabet = "GPNLBDAQZIRMCSVTKHQ<, $";
    // A fixed seed keeps the 40000 generated lines the same on every run.
    std::mt19937 random(12345);
    for (int round = 0; round < 20000; ++round) {
        std::string line;
        // Lengths run from 0 to 23, so the empty line is drawn too.
        const int length = int(random() % 24);
        for (int i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        // Reference search: codes from 1 upward, stopping at the first whose text is a substring;
        // 0 when none matches.
        int expected = 0;
        for (int code = 1; code < SentenceTypeCount && !expected; ++code)
            if (line.find(SentenceTypeText(code)) != std::string::npos) expected = code;
        ASSERT_EQ(SentenceTypeOf(QByteArrayView(line.data(), qsizetype(line.size()))), expected)
            << line;
    }
    // Talker-shaped lines ("$XXXXX," and long fields) take a shortcut: same answers.
    const std::string letters = "GPNLBDAQZIRMCSVTK";
    const std::string body = "0123456789,.*GPNLARMCSVTK <";
    for (int round = 0; round < 20000; ++round) {
        std::string line = "$";
        for (int i = 0; i < 5; ++i) line += letters[random() % letters.size()];
        line += ',';
        // Three draws in four pick from the first 13 body characters (digits, comma, dot, star),
        // so fields mostly look numeric; the rest can bring table letters, a space or '<' into the
        // middle of the line.
        const int length = int(random() % 70);
        for (int i = 0; i < length; ++i)
            line += random() % 4 ? body[random() % 13] : body[random() % body.size()];
        int expected = 0;
        for (int code = 1; code < SentenceTypeCount && !expected; ++code)
            if (line.find(SentenceTypeText(code)) != std::string::npos) expected = code;
        ASSERT_EQ(SentenceTypeOf(QByteArrayView(line.data(), qsizetype(line.size()))), expected)
            << line;
    }
}

// Feed returns true only for a line with a valid checksum whose type is in the table; a type
// without a record parser, like PKVR, still counts.
TEST_F(NmeaParser, ValidityAndTypeDecideTheResult) {
    // An RMC with empty fields still parses; the fix flag stays false and the record keeps the raw
    // line.
    EXPECT_TRUE(Feed("$GPRMC,,*4B"));
    EXPECT_EQ(lastType, StRMC);
    EXPECT_FALSE(parser.state.fixValid);
    EXPECT_EQ(parser.rmc.text, "$GPRMC,,*4B");

    // The same line with a lowercase checksum is expected to be rejected and left untyped.
    EXPECT_FALSE(Feed("$GPRMC,,*4b"));
    EXPECT_EQ(lastType, 0);
    EXPECT_FALSE(Feed("$GPZDA,202640.000,13,04,2015,,*54"));  // valid but not in the table
    EXPECT_EQ(lastType, 0);
    EXPECT_FALSE(Feed(QByteArray(MtGga).chopped(3)));  // no star and checksum
    EXPECT_TRUE(Feed(Nmea("$PKVR,1,2")));              // typed, not parsed
    EXPECT_EQ(lastType, StPKV);
    // currentType is set even for a sentence type that has no record parser.
    EXPECT_EQ(parser.state.currentType, StPKV);
}

TEST_F(NmeaParser, GgaFillsTheRecordAndSharedValues) {
    ASSERT_TRUE(Feed(MtGga));
    const TGgaRecord& g = parser.gga;
    EXPECT_EQ(g.time.hour, 20);
    EXPECT_EQ(g.time.minute, 26);
    EXPECT_DOUBLE_EQ(g.time.seconds, 40.0);
    // Degrees and minutes: 4404.1306 is 44 degrees plus 4.1306 minutes, and the W hemisphere makes
    // the longitude negative.
    EXPECT_NEAR(g.latitude, 44 + 4.1306 / 60, 1e-12);
    EXPECT_EQ(g.latHemisphere, 'N');
    EXPECT_NEAR(g.longitude, -(121 + 18.8515 / 60), 1e-12);
    EXPECT_EQ(g.lonHemisphere, 'W');
    EXPECT_EQ(g.fixQuality, 2);
    EXPECT_EQ(g.satellitesUsed, 10);
    EXPECT_DOUBLE_EQ(g.hdop, 0.98);
    EXPECT_DOUBLE_EQ(g.altitude, 1127.7);
    EXPECT_DOUBLE_EQ(g.geoidSeparation, -19.6);
    EXPECT_DOUBLE_EQ(g.dgpsAge, 0);
    EXPECT_EQ(g.stationId, 0);
    EXPECT_EQ(g.isGns, 0);
    EXPECT_EQ(g.text, MtGga);

    const NmeaState& s = parser.state;
    EXPECT_TRUE(s.fixValid);
    // Quality 2 with the station field "0000" gives "DGPS(0000)" in the shared state, while the
    // record's stationId is the number 0.
    EXPECT_EQ(s.fixDescription, "DGPS(0000)");
    EXPECT_EQ(s.stationIdText, "0000");
    EXPECT_EQ(s.ggaQuality, 2);
    EXPECT_FLOAT_EQ(s.hdop, 0.98f);
    // Ellipsoidal height is altitude plus geoid separation: 1127.7 + (-19.6) = 1108.1.
    EXPECT_NEAR(s.ellipsoidalHeight, 1108.1, 1e-9);
    // No fix before this sentence: the computer's clock stands in for the time.
    EXPECT_EQ(s.utcTimeText, LocalHhmmss());
    // A second GGA, now with the fix flag set by the first, takes the receiver's own time text.
    ASSERT_TRUE(Feed(MtGga));
    EXPECT_EQ(s.utcTimeText, "202640.000");
}

TEST_F(NmeaParser, GgaQualityTable) {
    struct Case {
        const char* quality;
        const char* station;
        uint8_t fixQuality;
        const char* description;
        bool fixValid, rtkFixed, deadReckoning;
        int16_t stationId;
    } cases[] = {
        {"1", "", 1, "GNSS fix", true, false, false, -1},
        {"2", "0123", 2, "DGPS(0123)", true, false, false, 123},
        {"2", "", 2, "DGPS", true, false, false, -1},
        {"3", "", 3, "PPS fix", true, false, false, -1},
        {"4", "7", 4, "RTK fix", true, true, false, 7},
        {"5", "x", 5, "Float RTK", true, false, false, -1},
        {"6", "", 6, "DR", false, false, true, -1},
        {"0", "", 0, "", false, false, false, -1},
        {"12", "", 0, "", false, false, false, -1},
        {"", "", 0, "", false, false, false, -1},
    };
    for (const auto& c : cases) {
        // The station ID is the last field, so an empty case leaves the line ending in a comma
        // before Nmea adds the checksum.
        const QByteArray line = Nmea(QByteArray("$GNGGA,010203.50,4807.038,S,01131.000,E,") +
                                     c.quality + ",08,1.1,545.4,M,46.9,M,1.5," + c.station);
        // The fix flag is forced true before each line so the cases where the quality clears it
        // become visible.
        parser.state.fixValid = true;
        ASSERT_TRUE(Feed(line)) << line.constData();
        const TGgaRecord& g = parser.gga;
        EXPECT_EQ(g.fixQuality, c.fixQuality) << line.constData();
        EXPECT_EQ(parser.state.fixDescription, c.description) << line.constData();
        EXPECT_EQ(parser.state.fixValid, c.fixValid) << line.constData();
        EXPECT_EQ(parser.state.rtkFixed, c.rtkFixed) << line.constData();
        EXPECT_EQ(parser.state.deadReckoning, c.deadReckoning) << line.constData();
        // "0123" reads as 123, while an empty or non-numeric station gives -1; quality "12" is
        // outside the table and reads as 0 with no description.
        EXPECT_EQ(g.stationId, c.stationId) << line.constData();
        // 4807.038 S is -(48 + 7.038 / 60) = -48.1173, and 010203.50 gives 3.5 seconds.
        EXPECT_NEAR(g.latitude, -48.1173, 1e-9);
        EXPECT_NEAR(g.longitude, 11.516666666666667, 1e-9);
        EXPECT_DOUBLE_EQ(g.dgpsAge, 1.5);
        EXPECT_DOUBLE_EQ(g.time.seconds, 3.5);
    }
}

TEST_F(NmeaParser, GgaWithTheWrongFieldCountLeavesACleanRecord) {
    ASSERT_TRUE(Feed(MtGga));
    ASSERT_TRUE(Feed(MtGga));
    // 14 fields and no star: 14 delimiters.
    const QByteArray noStar =
        "$GPGGA,202641.000,4404.1306,N,12118.8515,W,1,10,0.98,1127.7,M,-19.6,M,,0000";
    // ParseGga is called directly, bypassing Feed's checksum test, so the record parser itself
    // sees the 14-delimiter line.
    parser.ParseGga(noStar, parser.gga);
    // The record is reset to quality 0, latitude 0 and station -1 but keeps the text, while the
    // shared state keeps the time and description from the earlier good GGA.
    EXPECT_EQ(parser.gga.fixQuality, 0);
    EXPECT_DOUBLE_EQ(parser.gga.latitude, 0);
    EXPECT_EQ(parser.gga.stationId, -1);
    EXPECT_EQ(parser.gga.text, noStar);
    EXPECT_EQ(parser.state.utcTimeText, "202640.000");
    EXPECT_EQ(parser.state.fixDescription, "DGPS(0000)");
    // Through Feed the same line fails because it has no checksum.
    EXPECT_FALSE(Feed(noStar));

    // One field too many.
    ASSERT_TRUE(Feed(Nmea(QByteArray(MtGga).chopped(3) + ",9")));
    EXPECT_EQ(parser.gga.fixQuality, 0);
    EXPECT_TRUE(parser.state.fixValid);
}

TEST_F(NmeaParser, GnsModeLettersGiveTheQuality) {
    struct Case {
        const char* mode;
        uint8_t quality;
        bool fixValid;
        const char* modeText;
    } cases[] = {
        {"NNN", 0, false, "NNN"},
        {"NAA", 1, true, "NAA"},
        {"DA", 2, true, "DA"},
        {"R", 4, true, "R"},
        {"F", 5, true, "F"},
        {"ENN", 6, false, "ENN"},
        {" AAAAAA ", 1, true, "AAAAA"},
        {"", 0, false, ""},
    };
    for (const auto& c : cases) {
        // The fix flag starts opposite to the expected value so each case proves the parser writes
        // it.
        parser.state.fixValid = !c.fixValid;
        const QByteArray line = Nmea(QByteArray("$GNGNS,122310.0,3722.425671,N,12258.856215,W,") +
                                     c.mode + ",14,0.9,1005.543,6.5,,");
        ASSERT_TRUE(Feed(line)) << line.constData();
        EXPECT_EQ(lastType, StGNS);
        const TGgaRecord& g = parser.gga;
        EXPECT_EQ(g.isGns, 1);
        EXPECT_EQ(g.fixQuality, c.quality) << c.mode;
        EXPECT_EQ(g.modeText, c.modeText) << c.mode;
        EXPECT_EQ(parser.state.fixValid, c.fixValid) << c.mode;
        // rtkFixed follows quality 4 only, which here comes from the mode "R"; "NAA" gives 1, "DA"
        // 2, "F" 5 and "ENN" 6.
        EXPECT_EQ(parser.state.rtkFixed, c.quality == 4) << c.mode;
        EXPECT_EQ(parser.state.ggaQuality, c.quality) << c.mode;
        EXPECT_EQ(g.satellitesUsed, 14);
        EXPECT_DOUBLE_EQ(g.altitude, 1005.543);
        EXPECT_DOUBLE_EQ(g.geoidSeparation, 6.5);
        EXPECT_NEAR(g.latitude, 37 + 22.425671 / 60, 1e-12);
        // GNS keeps the receiver's time even without a fix.
        EXPECT_EQ(parser.state.utcTimeText, "122310.0");
    }
}

TEST_F(NmeaParser, GllStatusOnlyInTheFormWithMode) {
    // Seven fields: the form with a mode letter, so the status 'A' is read and sets the fix flag.
    ASSERT_TRUE(Feed(Nmea("$GPGLL,4916.45,N,12311.12,W,225444,A,A")));
    EXPECT_EQ(lastType, StGLL);
    EXPECT_EQ(parser.gll.status, 'A');
    EXPECT_TRUE(parser.state.fixValid);
    EXPECT_EQ(parser.state.utcTimeText, "225444");
    EXPECT_EQ(parser.gll.time.hour, 22);
    EXPECT_NEAR(parser.gll.latitude, 49 + 16.45 / 60, 1e-12);
    EXPECT_NEAR(parser.gll.longitude, -(123 + 11.12 / 60), 1e-12);

    ASSERT_TRUE(Feed(Nmea("$GPGLL,4916.45,N,12311.12,W,225445,V,N")));
    EXPECT_EQ(parser.gll.status, 'V');
    EXPECT_FALSE(parser.state.fixValid);
    // Status V clears the fix, and the time text falls back to the local clock.
    EXPECT_EQ(parser.state.utcTimeText, LocalHhmmss());

    // The older form: the status is not read and the fix flag is left alone.
    parser.state.fixValid = true;
    ASSERT_TRUE(Feed(Nmea("$GPGLL,4916.45,N,12311.12,W,225446,V")));
    EXPECT_EQ(parser.gll.status, ' ');
    EXPECT_TRUE(parser.state.fixValid);
    EXPECT_EQ(parser.state.utcTimeText, "225446");
}

TEST_F(NmeaParser, GsaEpochFillsPrnsAndDops) {
    ASSERT_TRUE(Feed(MtGsa));
    const TGsaRecord& g = parser.gsa;
    EXPECT_EQ(g.mode, 'A');
    EXPECT_EQ(g.fixType, 3);
    EXPECT_EQ(g.count, 10);
    // Empty PRN fields read as 0, and count is 10 because ten slots are filled.
    const int16_t expected[] = {20, 16, 9, 3, 7, 10, 23, 19, 27, 30, 0, 0};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(g.prn[i], expected[i]) << i;
    EXPECT_DOUBLE_EQ(g.pdop, 1.64);
    EXPECT_DOUBLE_EQ(g.vdop, 1.31);
    EXPECT_FLOAT_EQ(parser.state.pdop, 1.64f);
    // The shared hdop comes from this GSA's middle DOP, 0.98, not from a GGA.
    EXPECT_FLOAT_EQ(parser.state.hdop, 0.98f);
    EXPECT_FLOAT_EQ(parser.state.vdop, 1.31f);
    EXPECT_EQ(parser.state.gsaFixType, 3);
    EXPECT_TRUE(parser.state.fixValid);

    // A new epoch with unreadable DOPs and a 2-letter mode field.
    Feed(MtGga);
    // After "05" the eleven commas leave the other PRN fields empty, then pdop is empty, hdop "x"
    // and vdop empty; all three shared DOPs fall back to 99.9, and a two-letter mode field stores
    // mode 0 while gsaModeText keeps "A".
    ASSERT_TRUE(Feed(Nmea("$GPGSA,MM,3,05" + QByteArray(11, ',') + ",,x,")));
    EXPECT_EQ(parser.gsa.count, 1);
    EXPECT_EQ(parser.gsa.mode, 0);
    EXPECT_EQ(parser.state.gsaModeText, "A");
    EXPECT_FLOAT_EQ(parser.state.pdop, 99.9f);
    EXPECT_FLOAT_EQ(parser.state.hdop, 99.9f);
    EXPECT_FLOAT_EQ(parser.state.vdop, 99.9f);

    // A wrong field count changes nothing.
    Feed(MtGga);
    // Only two PRN fields, so the line fails the field count and the record with PRN 5 stays.
    Feed(Nmea("$GPGSA,M,1,01,02"));
    EXPECT_EQ(parser.gsa.count, 1);
    EXPECT_EQ(parser.gsa.prn[0], 5);
}

TEST_F(NmeaParser, ThreeGngsaInARowPutGalileoThird) {
    // Three GNGSA lines back to back form one epoch of 3 + 2 + 4 = 9 PRNs.
    FeedAll({Gsa("GN", {"01", "03", "06"}), Gsa("GN", {"65", "66"}),
             Gsa("GN", {"02", "30", "140", "141"})});
    const TGsaRecord& g = parser.gsa;
    EXPECT_EQ(parser.state.consecutiveGngsa, 3);
    ASSERT_EQ(g.count, 9);
    // The third line's 02, 30 and 140 become 302, 330 and 440, while 141 is expected unchanged;
    // the first two lines keep their numbers.
    const int16_t expected[] = {1, 3, 6, 65, 66, 302, 330, 440, 141};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(g.prn[i], expected[i]) << i;
    EXPECT_EQ(parser.state.gsaAccumulated, 9);

    // Any other sentence ends the epoch; the next GNGSA starts a new list.
    Feed(MtGga);
    Feed(Gsa("GN", {"02"}));
    EXPECT_EQ(parser.state.consecutiveGngsa, 1);
    EXPECT_EQ(g.count, 1);
    EXPECT_EQ(g.prn[0], 2);
}

TEST_F(NmeaParser, GsaEpochStopsAtTheListSize) {
    const QList<QByteArray> twelve = {"1", "2", "3", "4",  "5",  "6",
                                      "7", "8", "9", "10", "11", "12"};
    // Eight GPGSA lines in a row offer 96 PRNs to one epoch.
    for (int i = 0; i < 8; ++i) Feed(Gsa("GP", twelve));
    EXPECT_EQ(parser.gsa.count, MaxSatellites);
    // The last kept slot holds 12, so the list fills at the end of a whole sentence and later
    // lines add nothing.
    EXPECT_EQ(parser.gsa.prn[MaxSatellites - 1], 12);
    EXPECT_EQ(parser.state.gsaAccumulated, MaxSatellites);
}

TEST_F(NmeaParser, GsaRenumberingByTalkerSystemIdAndFamily) {
    struct Case {
        uint8_t family;
        QByteArray line;
        QList<int16_t> prns;
    } cases[] = {
        {FamUnknown, Gsa("GP", {"05", "70"}), {5, 70}},
        {FamUnknown, Gsa("BD", {"05", "105"}), {205, 205}},
        {FamUni, Gsa("BD", {"05"}), {5}},
        {FamUnknown, Gsa("GA", {"05", "141"}), {305, 141}},
        {FamUnknown, Gsa("GB", {"05"}), {5}},
        {FamUblox, Gsa("GB", {"05", "70"}), {205, 70}},
        {FamUnknown, Gsa("GN", {"05", "105"}, "1.5,0.9,1.2", "3"), {305, 305}},
        {FamUnknown, Gsa("GN", {"05", "36"}, "1.5,0.9,1.2", "4"), {205, 236}},
        {FamUnknown, Gsa("GN", {"05"}, "1.5,0.9,1.2", "6"), {405}},
        {FamUnknown, Gsa("GN", {"05"}, "1.5,0.9,1.2", "1"), {5}},
        {FamUblox, Gsa("GB", {"05", "66"}, "1.5,0.9,1.2", "2"), {5, 66}},
        // A system ID field that is not one character counts as none: BDGSA numbering applies.
        {FamUnknown, Gsa("BD", {"05"}, "1.5,0.9,1.2", "12"), {205}},
        {FamUnknown, Gsa("GP", {"", "07", "x"}), {0, 7, 0}},
    };
    for (const auto& c : cases) {
        // A fresh parser per case, so no earlier line joins the GSA into a run and only talker,
        // system ID and family decide the numbers.
        TwsNMEA fresh;
        // With FamUnknown, BD turns 05 into 205 and 105 into 205 as well, FamUni keeps BD numbers,
        // and GB is renumbered only for FamUblox; GN with system ID 3 adds 300, 4 adds 200, 6 adds
        // 400 and 1 adds nothing.
        fresh.options.receiverFamily = c.family;
        SentenceType type = 0;
        ASSERT_TRUE(fresh.ParseStandardSentence(c.line, type)) << c.line.constData();
        ASSERT_TRUE(IsGsaType(type));
        int filled = 0;
        for (int i = 0; i < c.prns.size(); ++i) {
            EXPECT_EQ(fresh.gsa.prn[i], c.prns[i]) << c.line.constData() << " slot " << i;
            // Slots whose expected PRN is 0, from an empty field or "x", are not counted, so count
            // is the number of readable PRNs.
            filled += c.prns[i] != 0;
        }
        EXPECT_EQ(fresh.gsa.count, filled) << c.line.constData();
    }
}

namespace {
// GPS run of three messages for 11 satellites: 4, 4 and 3 entries.
const QList<QByteArray> GpsRun = {
    Nmea("$GPGSV,3,1,11,01,45,100,40,03,30,200,35,06,20,050,30,09,60,300,42"),
    Nmea("$GPGSV,3,2,11,12,10,010,20,14,15,020,25,17,25,030,33,19,35,040,37"),
    Nmea("$GPGSV,3,3,11,22,05,060,15,24,50,070,41,28,70,080,45"),
};
// GLONASS run of 7 satellites; the last one's SNR field is empty.
const QList<QByteArray> GlonassRun = {
    Nmea("$GLGSV,2,1,07,65,10,100,30,66,20,110,31,72,30,120,32,73,40,130,33"),
    Nmea("$GLGSV,2,2,07,74,50,140,34,80,60,150,35,81,70,160,"),
};
}  // namespace

TEST_F(NmeaParser, GsvRunsOfSeveralTalkersMakeOneList) {
    // The GGA before the run makes the GPS list start fresh.
    Feed(MtGga);
    FeedAll(GpsRun);
    EXPECT_EQ(parser.gsv.runState, GsvComplete);
    EXPECT_EQ(parser.gsv.satelliteCount, 11);
    // The GLONASS run right after the GPS run extends the same list instead of replacing it,
    // giving 11 + 7 = 18 entries.
    ASSERT_TRUE(Feed(GlonassRun[0]));
    EXPECT_EQ(parser.gsv.runState, GsvInProgress);
    ASSERT_TRUE(Feed(GlonassRun[1]));
    const TGsvRecord& g = parser.gsv;
    EXPECT_EQ(g.runState, GsvComplete);
    EXPECT_EQ(g.satelliteCount, 18);
    EXPECT_EQ(g.talkerLetter, 'L');
    EXPECT_EQ(g.totalMessages, 2);
    EXPECT_EQ(g.messageNumber, 2);
    const int16_t prns[] = {1, 3, 6, 9, 12, 14, 17, 19, 22, 24, 28, 65, 66, 72, 73, 74, 80, 81};
    for (int i = 0; i < 18; ++i) EXPECT_EQ(g.sats[i].prn, prns[i]) << i;
    EXPECT_EQ(g.sats[0].elevation, 45);
    EXPECT_EQ(g.sats[0].azimuth, 100);
    EXPECT_EQ(g.sats[0].snr, 40);
    EXPECT_EQ(g.sats[10].snr, 45);
    EXPECT_EQ(g.sats[17].azimuth, 160);
    // An empty SNR reads as 0, and the slot after the last satellite stays empty.
    EXPECT_EQ(g.sats[17].snr, 0);
    EXPECT_EQ(g.sats[18].prn, 0);
    EXPECT_FALSE(parser.state.gsvHasSignalId);
    // seenGsv holds one bit per GSV type seen, at the position of the type's code.
    EXPECT_EQ(parser.state.seenGsv, (1u << StGPGSV) | (1u << StGLGSV));

    // A sentence between runs starts the next list afresh.
    Feed(MtGga);
    FeedAll(GlonassRun);
    EXPECT_EQ(g.satelliteCount, 7);
    EXPECT_EQ(g.sats[0].prn, 65);
    EXPECT_EQ(g.sats[7].prn, 0);
}

TEST_F(NmeaParser, GsvRunStartingMidwayIsSkippedUntilMessageOne) {
    Feed(MtGga);
    // Message 2 with no message 1 before it is accepted but sets gsvSkipLatch to "P" and stores
    // nothing.
    EXPECT_TRUE(Feed(GpsRun[1]));
    EXPECT_EQ(parser.state.gsvSkipLatch, "P");
    // Message 3 of the same run is skipped too, leaving the list empty and idle.
    EXPECT_TRUE(Feed(GpsRun[2]));
    EXPECT_EQ(parser.gsv.satelliteCount, 0);
    EXPECT_EQ(parser.gsv.sats[0].prn, 0);
    EXPECT_EQ(parser.gsv.runState, GsvIdle);

    // A run that starts at message 1 clears the latch and fills the list.
    FeedAll(GlonassRun);
    EXPECT_TRUE(parser.state.gsvSkipLatch.isEmpty());
    EXPECT_EQ(parser.gsv.runState, GsvComplete);
    EXPECT_EQ(parser.gsv.satelliteCount, 7);
    EXPECT_EQ(parser.gsv.sats[0].prn, 65);
}

TEST_F(NmeaParser, GsvGapIsASequenceError) {
    Feed(MtGga);
    EXPECT_TRUE(Feed(GpsRun[0]));
    EXPECT_EQ(parser.gsv.runState, GsvInProgress);
    // Message 3 straight after message 1 returns false and marks a sequence error; message 1's
    // four satellites fill slots 0 to 3, so slot 4 stays empty.
    EXPECT_FALSE(parser.ParseGsv(GpsRun[2], parser.gsv));
    EXPECT_EQ(parser.gsv.runState, GsvSequenceError);
    EXPECT_EQ(parser.gsv.sats[4].prn, 0);

    // No satellites in view completes at once.
    Feed(MtGga);
    // Total 1, message 1 and count 00 complete the run at once with no entries.
    EXPECT_TRUE(Feed(Nmea("$GPGSV,1,1,00")));
    EXPECT_EQ(parser.gsv.runState, GsvComplete);
    EXPECT_EQ(parser.gsv.satelliteCount, 0);
}

TEST_F(NmeaParser, SecondSignalRunOnlyAddsTheSecondSnr) {
    Feed(MtGga);
    // Both runs end in a signal ID field, 7 then 1; the second lists the same satellites, fills
    // snr2 and adds no entries.
    FeedAll({Nmea("$GAGSV,1,1,03,01,40,100,40,04,50,200,42,11,30,300,38,7"),
             Nmea("$GAGSV,1,1,03,01,40,100,30,04,50,200,32,11,30,300,28,1")});
    const TGsvRecord& g = parser.gsv;
    EXPECT_TRUE(parser.state.gsvHasSignalId);
    EXPECT_TRUE(parser.state.galileoSeen);
    EXPECT_EQ(g.satelliteCount, 3);
    EXPECT_EQ(g.runState, GsvComplete);
    // Galileo PRNs 01, 04 and 11 become 301, 304 and 311.
    const int16_t prns[] = {301, 304, 311};
    const int8_t snr[] = {40, 42, 38}, snr2[] = {30, 32, 28};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g.sats[i].prn, prns[i]);
        EXPECT_EQ(g.sats[i].snr, snr[i]);
        EXPECT_EQ(g.sats[i].snr2, snr2[i]);
    }
    EXPECT_EQ(g.sats[3].prn, 0);

    // GPS: signal 1 is the primary one, 8 (L5) the second; a second-signal run with nothing
    // listed before it has no place to go.
    Feed(MtGga);
    // Signal 1 lists PRNs 5 and 13; the signal-8 run gives PRN 13's snr2 36 in slot 1, and PRN 5,
    // absent from it, keeps snr2 0.
    FeedAll(
        {Nmea("$GPGSV,1,1,02,05,40,100,41,13,50,200,43,1"), Nmea("$GPGSV,1,1,01,13,50,200,36,8")});
    EXPECT_EQ(g.satelliteCount, 2);
    EXPECT_EQ(g.sats[0].snr2, 0);
    EXPECT_EQ(g.sats[1].snr2, 36);
    Feed(MtGga);
    // After the GGA the list is empty, so a lone second-signal run fails.
    EXPECT_FALSE(parser.ParseGsv(Nmea("$GPGSV,1,1,01,13,50,200,36,8"), parser.gsv));
}

TEST_F(NmeaParser, GsvPrnNumberingByTalker) {
    struct Case {
        uint8_t family;
        const char* talker;
        int16_t prn;
    } cases[] = {
        {FamUnknown, "BD", 207}, {FamUni, "BD", 7},       {FamUni, "GB", 207},
        {FamUnknown, "GA", 307}, {FamUnknown, "GI", 407}, {FamUnknown, "QZ", 7},
        {FamUnknown, "GN", 7},
    };
    for (const auto& c : cases) {
        TwsNMEA fresh;
        fresh.options.receiverFamily = c.family;
        SentenceType type = 0;
        // The second satellite, PRN 107, is expected unchanged for every talker and family, while
        // 07 is renumbered by talker.
        const QByteArray line =
            Nmea(QByteArray("$") + c.talker + "GSV,1,1,02,07,10,020,30,107,5,6,7");
        ASSERT_TRUE(fresh.ParseStandardSentence(line, type)) << line.constData();
        EXPECT_EQ(fresh.gsv.sats[0].prn, c.prn) << c.talker;
        EXPECT_EQ(fresh.gsv.sats[1].prn, 107) << c.talker;
    }
}

TEST_F(NmeaParser, ConstellationFilterOnlyForAgAndRtkReceivers) {
    // An AG receiver with viewAll off and only GLONASS enabled filters GSV lines by talker.
    parser.options.receiverFamily = FamAG;
    parser.options.viewAll = false;
    parser.options.viewGlonass = true;
    // The GPS GSV is typed but refused, writes no satellites and is still marked in seenGsv.
    EXPECT_FALSE(Feed(GpsRun[0]));
    EXPECT_EQ(lastType, StGPGSV);
    EXPECT_EQ(parser.gsv.sats[0].prn, 0);
    EXPECT_TRUE(parser.state.seenGsv & (1u << StGPGSV));
    EXPECT_FALSE(Feed(Nmea("$QZGSV,1,1,01,193,40,100,40")));
    EXPECT_FALSE(Feed(Nmea("$GBGSV,1,1,01,07,40,100,40")));
    EXPECT_FALSE(Feed(Nmea("$GAGSV,1,1,01,07,40,100,40")));
    // The GGA ends the refused run so the GLONASS run starts a fresh list.
    Feed(MtGga);
    EXPECT_TRUE(Feed(GlonassRun[0]));
    EXPECT_EQ(parser.gsv.sats[0].prn, 65);
    // GN, BD and GI lines pass under these options, while GP, QZ, GB and GA are refused.
    EXPECT_TRUE(Feed(Nmea("$GNGSV,1,1,01,07,40,100,40")));
    EXPECT_TRUE(Feed(Nmea("$BDGSV,1,1,01,07,40,100,40")));
    EXPECT_TRUE(parser.state.seenGsv & (1u << StGBGSV));
    EXPECT_TRUE(Feed(Nmea("$GIGSV,1,1,01,07,40,100,40")));

    // viewAll lets every talker through.
    parser.options.viewAll = true;
    EXPECT_TRUE(Feed(GpsRun[0]));
    parser.options.viewAll = false;
    // FamRTK filters the same way until viewGps is set, and FamMTK is not filtered at all.
    parser.options.receiverFamily = FamRTK;
    EXPECT_FALSE(Feed(GpsRun[0]));
    parser.options.viewGps = true;
    EXPECT_TRUE(Feed(GpsRun[0]));
    parser.options.viewGps = false;
    parser.options.receiverFamily = FamMTK;
    EXPECT_TRUE(Feed(GpsRun[0]));
}

TEST_F(NmeaParser, BeidouSeenUntilAGngsv) {
    const QByteArray bd = Nmea("$BDGSV,1,1,01,07,40,100,40");
    const QByteArray gn = Nmea("$GNGSV,1,1,01,07,40,100,40");
    Feed(GpsRun[0]);
    EXPECT_FALSE(parser.state.bdsSeen);
    Feed(bd);
    EXPECT_TRUE(parser.state.bdsSeen);
    Feed(GpsRun[0]);
    EXPECT_TRUE(parser.state.bdsSeen);
    // A GNGSV clears bdsSeen, which a GPGSV leaves alone; a GBGSV sets it again.
    Feed(gn);
    EXPECT_FALSE(parser.state.bdsSeen);
    Feed(Nmea("$GBGSV,1,1,01,07,40,100,40"));
    EXPECT_TRUE(parser.state.bdsSeen);
    EXPECT_FALSE(parser.state.galileoSeen);
}

TEST_F(NmeaParser, RmcFields) {
    ASSERT_TRUE(Feed(MtRmc));
    const TRmcRecord& r = parser.rmc;
    EXPECT_EQ(r.status, 'A');
    EXPECT_TRUE(parser.state.fixValid);
    EXPECT_EQ(parser.state.utcTimeText, "202640.000");
    // The date 130415 gives day 13, month 4 and year 15, and an empty magnetic direction reads as
    // 0.
    EXPECT_EQ(parser.state.dateText, "130415");
    EXPECT_EQ(r.date.day, 13);
    EXPECT_EQ(r.date.month, 4);
    EXPECT_EQ(r.date.year, 15);
    EXPECT_DOUBLE_EQ(r.speedKnots, 0.03);
    EXPECT_DOUBLE_EQ(r.course, 225.97);
    EXPECT_EQ(r.mode, 'D');
    EXPECT_EQ(r.magneticDirection, 0);

    // NMEA 2.2 form, southern latitude, empty course, magnetic variation.
    ASSERT_TRUE(Feed(Nmea("$GPRMC,123519,A,4807.038,S,01131.000,W,022.4,,230394,003.1,W")));
    EXPECT_NEAR(r.latitude, -48.1173, 1e-9);
    EXPECT_EQ(r.latHemisphere, 'S');
    EXPECT_NEAR(r.longitude, -11.516666666666667, 1e-9);
    EXPECT_DOUBLE_EQ(r.course, NoCourse);
    EXPECT_DOUBLE_EQ(r.magneticVariation, 3.1);
    EXPECT_EQ(r.magneticDirection, 'W');
    EXPECT_EQ(r.mode, ' ');
    EXPECT_EQ(r.time.hour, 12);
    EXPECT_DOUBLE_EQ(r.time.seconds, 19);

    // Void: the computer's clock; an unreadable course and a bad date.
    ASSERT_TRUE(Feed(Nmea("$GPRMC,123520,V,4807.038,,01131.000,E,0.0,abc,2303,,,N")));
    EXPECT_FALSE(parser.state.fixValid);
    EXPECT_EQ(parser.state.utcTimeText, LocalHhmmss());
    EXPECT_DOUBLE_EQ(r.course, NoCourse);
    // The four-digit date leaves day 0, but its raw text still goes into dateText.
    EXPECT_EQ(r.date.day, 0);
    EXPECT_EQ(parser.state.dateText, "2303");
    EXPECT_NEAR(r.latitude, -48.1173, 1e-9);  // no hemisphere counts as south
    EXPECT_EQ(r.latHemisphere, 0);
    EXPECT_EQ(r.mode, 'N');

    // NMEA 4.10 adds the navigational status: the mode is then not read.
    ASSERT_TRUE(Feed(Nmea("$GNRMC,123521,A,4807.038,N,01131.000,E,0.0,12.5,230394,,,A,V")));
    EXPECT_EQ(r.mode, ' ');
    EXPECT_DOUBLE_EQ(r.course, 12.5);
}

TEST_F(NmeaParser, VtgFields) {
    ASSERT_TRUE(Feed(Nmea("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K,A")));
    EXPECT_EQ(lastType, StVTG);
    EXPECT_DOUBLE_EQ(parser.vtg.courseTrue, 54.7);
    EXPECT_DOUBLE_EQ(parser.vtg.courseMagnetic, 34.4);
    EXPECT_DOUBLE_EQ(parser.vtg.speedKnots, 5.5);
    EXPECT_DOUBLE_EQ(parser.vtg.speedKmh, 10.2);
    EXPECT_EQ(parser.vtg.mode, 'A');
    // Empty courses give NoCourse, and a VTG without its mode field leaves ' '.
    ASSERT_TRUE(Feed(Nmea("$GPVTG,,T,,M,0.1,N,0.2,K")));
    EXPECT_DOUBLE_EQ(parser.vtg.courseTrue, NoCourse);
    EXPECT_DOUBLE_EQ(parser.vtg.speedKmh, 0.2);
    EXPECT_EQ(parser.vtg.mode, ' ');
}

TEST_F(NmeaParser, RecordTextsAreCutAt100) {
    // 150 ones make the line well over 100 characters; the MSS type only needs a valid checksum
    // here.
    const QByteArray longMss = Nmea("$GPMSS," + QByteArray(150, '1'));
    ASSERT_TRUE(Feed(longMss));
    EXPECT_EQ(lastType, StMSS);
    EXPECT_EQ(parser.mss.text, longMss.left(100));
}

TEST_F(NmeaParser, ResetReturnsRecordsToTheStartState) {
    FeedAll({MtGga, MtGsa, GpsRun[0], GpsRun[1]});
    // The latch is set by hand so the reset can be seen to clear it.
    parser.state.gsvSkipLatch = "P";
    parser.ResetNmeaState();
    EXPECT_FLOAT_EQ(parser.state.pdop, 99.9f);
    EXPECT_FLOAT_EQ(parser.state.hdop, 99.9f);
    EXPECT_FLOAT_EQ(parser.state.vdop, 99.9f);
    EXPECT_EQ(parser.gga.fixQuality, 0);
    EXPECT_TRUE(parser.gga.text.isEmpty());
    EXPECT_EQ(parser.gsa.count, 0);
    EXPECT_EQ(parser.gsv.sats[0].prn, 0);
    EXPECT_EQ(parser.gsv.runState, GsvIdle);
    EXPECT_EQ(parser.state.gsaAccumulated, 0);
    EXPECT_EQ(parser.state.gsvAccumulated, 0);
    EXPECT_TRUE(parser.state.gsvSkipLatch.isEmpty());
}

TEST_F(NmeaParser, BrokenInputNeverCrashes) {
    std::mt19937 random(7);
    const QList<QByteArray> seeds = {
        MtGga, MtGsa, MtRmc, GpsRun[0], GlonassRun[1], Nmea("$GNGNS,1,2,N,3,E,AA,1,1,1,1,1,1")};
    for (int round = 0; round < 20000; ++round) {
        // The star and checksum are dropped and Nmea adds a matching one, so edited lines pass the
        // checksum and reach the record parsers.
        QByteArray body = seeds[random() % seeds.size()].chopped(3);
        const int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits && body.size() > 1; ++e) {
            // Edits start at index 1 so the leading '$' survives.
            const int at = 1 + int(random() % (body.size() - 1));
            // Each edit overwrites one character with a delimiter-like one, deletes one, or
            // inserts up to four commas.
            switch (random() % 3) {
                case 0:
                    body[at] = ",*9-$."[random() % 6];
                    break;
                case 1:
                    body.remove(at, 1);
                    break;
                default:
                    body.insert(at, QByteArray(int(random() % 5), ','));
                    break;
            }
        }
        Feed(Nmea(body));
        // The list sizes and the record text length are checked after every line, not only at the
        // end.
        ASSERT_LE(parser.gsv.satelliteCount, MaxSatellites) << body.constData();
        ASSERT_LE(parser.gsa.count, MaxSatellites) << body.constData();
        ASSERT_LE(parser.gga.text.size(), 100);
    }
}

TEST_F(NmeaParser, ReplayOfAMediaTekCaptureAgreesWithAnOutsideDecoder) {
    const QByteArray capture = ReadCapture("mt3339.log");
    ASSERT_FALSE(capture.isEmpty());
    int parsed = 0;
    for (QByteArray line : capture.split('\n')) {
        // Capture lines may end in CRLF; the checksum test needs the '\r' gone.
        if (line.endsWith('\r')) line.chop(1);
        if (line.isEmpty()) continue;
        if (Feed(line)) ++parsed;
    }
    // More than 100 accepted lines show the replay went through a real stream before the final
    // state is compared.
    EXPECT_GT(parsed, 100);

    // The check file holds one JSON object per line; the loop keeps the last TPV with a latitude
    // and the last SKY with satellites.
    QFile chk(CapturePath("mt3339.log.chk"));
    ASSERT_TRUE(chk.open(QIODevice::ReadOnly));
    QJsonObject tpv, sky;
    for (const QByteArray& line : chk.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o["class"] == "TPV" && o.contains("lat")) tpv = o;
        if (o["class"] == "SKY" && o.contains("satellites")) sky = o;
    }
    ASSERT_FALSE(tpv.isEmpty());
    const TGgaRecord& g = parser.gga;
    EXPECT_NEAR(g.latitude, tpv["lat"].toDouble(), 1e-6);
    EXPECT_NEAR(g.longitude, tpv["lon"].toDouble(), 1e-6);
    EXPECT_NEAR(g.altitude, tpv["altMSL"].toDouble(), 1e-6);
    const QTime tpvTime = QDateTime::fromString(tpv["time"].toString(), Qt::ISODateWithMs).time();
    EXPECT_EQ(g.time.hour, tpvTime.hour());
    EXPECT_EQ(g.time.minute, tpvTime.minute());
    // The record's seconds are compared with the whole seconds of the ISO time, so the capture's
    // last fix must fall on a whole second.
    EXPECT_DOUBLE_EQ(g.time.seconds, tpvTime.second());
    EXPECT_NEAR(parser.rmc.course, tpv["track"].toDouble(), 1e-9);

    // The last complete satellite run and the DOPs against gpsd's last sky report.
    ASSERT_FALSE(sky.isEmpty());
    EXPECT_NEAR(parser.state.pdop, sky["pdop"].toDouble(), 1e-5);
    EXPECT_NEAR(parser.state.hdop, sky["hdop"].toDouble(), 1e-5);
    EXPECT_NEAR(parser.state.vdop, sky["vdop"].toDouble(), 1e-5);
    const QJsonArray sats = sky["satellites"].toArray();
    // The parser's satellite list must match the sky report entry for entry, in the same order.
    ASSERT_EQ(parser.gsv.satelliteCount, sats.size());
    int used = 0;
    for (int i = 0; i < sats.size(); ++i) {
        const QJsonObject s = sats[i].toObject();
        const TSatEntry& e = parser.gsv.sats[i];
        EXPECT_EQ(e.prn, s["PRN"].toInt()) << i;
        EXPECT_EQ(e.elevation, s["el"].toInt()) << i;
        EXPECT_EQ(e.azimuth, s["az"].toInt()) << i;
        EXPECT_EQ(e.snr, s["ss"].toInt()) << i;
        // Each satellite marked used must appear among the GSA PRNs, and the GSA count must equal
        // the number of used satellites.
        if (s["used"].toBool()) {
            const int16_t* begin = parser.gsa.prn;
            const int16_t* end = begin + parser.gsa.count;
            EXPECT_NE(std::find(begin, end, e.prn), end) << e.prn;
            ++used;
        }
    }
    EXPECT_EQ(parser.gsa.count, used);
}
