// Airoha EPO: the packets against bytes worked out by hand (escaping included), the file kinds
// and the GR split, the "$PAIR470" validity lines and the EASY texts of the page.
#include <gtest/gtest.h>

#include <QFile>

#include "TestSupport.h"
#include "app/UserPrompts.h"
#include "assist/AirohaEpoFile.h"
#include "assist/AirohaEpoStatus.h"
#include "assist/AirohaEpoUpdate.h"
#include "assist/AirohaPacket.h"

namespace {

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

// `sets` 6-hour sets of records whose satellites are `sats`, 72 bytes each.
QByteArray AgFile(int sets, const QList<int>& sats, uint32_t firstHour = 400000) {
    QByteArray f;
    // Records go set by set, with satellites in list order within a set, so a set is sats.size() ×
    // 72 bytes: 2304 for 32 satellites, 4032 for the 56 of a GR file.
    for (int s = 0; s < sets; ++s)
        for (int sat : sats) {
            // Each record is filled with a byte from the satellite number, then bytes 0 to 2 take
            // the hour, low byte first, and byte 3 the satellite. Example: from hour 400000, set 1
            // is stamped 400006.
            QByteArray rec(72, char(0x30 + sat % 40));
            const uint32_t hour = firstHour + 6 * uint32_t(s);
            rec[0] = char(hour & 0xFF);
            rec[1] = char((hour >> 8) & 0xFF);
            rec[2] = char(hour >> 16);
            rec[3] = char(sat);
            f += rec;
        }
    return f;
}

QList<int> Range(int from, int to) {
    QList<int> r;
    // Inclusive at both ends: Range(65, 88) gives 24 numbers.
    for (int i = from; i <= to; ++i) r << i;
    return r;
}

TEST(AirohaPacket, StartEndAndEscapedDataPackets) {
    EXPECT_EQ(AirohaEpoStartPacket('G'), Hex("0424b00401004"
                                             "7f2aa44"));
    EXPECT_EQ(AirohaEpoEndPacket('G'), Hex("0424b20401004"
                                           "7f0aa44"));
    EXPECT_EQ(AirohaEpoStartPacket('C'), Hex("0424b004010043f6aa44"));
    // A record with 0x11 and 0x77 in it, whose checksum comes to 0x13: all three are escaped.
    QByteArray record(72, '\0');
    record[5] = char(0xFF ^ 0x77);  // with 0x11 and 0x77 the record's XOR is 0xEE
    record[10] = char(0x11);
    record[20] = char(0x77);
    const QByteArray packet = AirohaEpoDataPacket(record);
    // The expected packet is a fixed head, then the record with its two escaped bytes widened,
    // then the escaped checksum and the fixed tail.
    QByteArray expected = Hex("0424b1044800");
    QByteArray body = record;
    body.replace(10, 1, Hex("77ee"));
    body.replace(21, 1, Hex("7788"));  // shifted by the escape before it
    expected += body + Hex("77ecaa44");
    EXPECT_EQ(packet, expected);
    // The same three byte values are escaped inside a short input on their own.
    EXPECT_EQ(EscapeAirohaPacket(Hex("0413117700")), Hex("0477ec77ee778800"));
}

TEST(AirohaEpoFile, KindsFollowTheFirstAndLastSatellite) {
    struct Case {
        const char* what;
        QByteArray data;
        EpoKind kind;
    };
    // Overwriting byte 3 of the first record changes only the first satellite, to 255 here or 254
    // for Galileo, while the last stays 20.
    QByteArray bds = AgFile(2, Range(1, 20));
    bds[3] = char(255);
    QByteArray gal = AgFile(2, Range(1, 20));
    gal[3] = char(254);
    const Case cases[] = {
        {"GPS", AgFile(12, Range(1, 32)), EpoKindGps},
        {"GR", AgFile(12, Range(1, 32) + Range(65, 88)), EpoKindGr},
        {"Galileo", gal, EpoKindGalileo},
        {"BeiDou", bds, EpoKindBds},
        {"31 records", AgFile(1, Range(1, 32)).left(31 * 72), EpoKindUnknown},
        {"not whole records", AgFile(2, Range(1, 32)).left(64 * 72 - 1), EpoKindUnknown},
        {"other satellites", AgFile(2, Range(2, 33)), EpoKindUnknown},
        {"empty", QByteArray(), EpoKindUnknown},
    };
    // 31 records and a file one byte short of whole records both come out unknown, and so does a
    // satellite list starting at 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DetectAirohaEpoKind(c.data), c.kind);
    }
    // A GR file splits set by set into its GPS and GLONASS records.
    const QByteArray gr = AgFile(12, Range(1, 32) + Range(65, 88));
    const GrParts parts = SplitGrFile(gr);
    // 12 sets of 32 GPS records make 12 × 2304 bytes; 24 GLONASS records per set make 12 × 1728.
    ASSERT_EQ(parts.gps.size(), 12 * 2304);
    ASSERT_EQ(parts.glonass.size(), 12 * 1728);
    // The second set's first GPS record sits at 4032 in the GR file, one whole GR set in.
    EXPECT_EQ(parts.gps.mid(2304, 72), gr.mid(4032, 72));
    // Each GLONASS set starts with satellite 65, at offsets 0 and 1728.
    EXPECT_EQ(uint8_t(parts.glonass[3]), 65);
    EXPECT_EQ(uint8_t(parts.glonass[1728 + 3]), 65);
    // Two sets plus one extra record are not whole sets, so the split yields no GPS part.
    EXPECT_TRUE(SplitGrFile(gr.left(4032 * 2 + 72)).gps.isEmpty());
    EXPECT_STREQ(EpoKindOf(EpoKindBds).webFile, "EPO_BDS_3.DAT");
    EXPECT_EQ(EpoKindOf(EpoKindGr).queried, (EpoQuerySet{true, true, false, false}));
}

TEST(AirohaEpoStatus, ReplyBecomesTheGridLine) {
    // 28 sets from week 2400 tow 0, the last starting 6.75 days later; no 6-hour extension.
    const double start = 7.0 * 2400;
    struct Case {
        const char* reply;
        double now;
        int row;  // -1: the reply changes nothing
        const char* line;
    };
    // 583200 s is 6.75 days, so at start + 1.5 there are 5.25 days left, shown as 5 days 6 hours.
    // At start + 7 the last set has passed, giving out of date; all zeros give empty. A field that
    // is no number, or constellation 4, gives no parse.
    const Case cases[] = {
        {"$PAIR470,0,28,2400,0,2400,583200*00", start + 1.5, 0,
         " AGPS data is valid for 5 day(s) 6 hour(s)"},
        {"$PAIR470,3,28,2400,0,2400,583200*00", start + 7, 3, " AGPS data is out of date !"},
        {"$PAIR470,1,0,0,0,0,0*00", start, 1, " AGPS data is empty !"},
        {"$PAIR470,2,28,2400,x,2400,583200*00", start, -1, ""},
        {"$PAIR470,4,28,2400,0,2400,583200*00", start, -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const std::optional<Pair470Fields> f = ParsePair470(c.reply);
        // A reply that fails to parse must yield no value; otherwise constellation names the grid
        // row.
        ASSERT_EQ(f.has_value(), c.row >= 0);
        if (!f) continue;
        EXPECT_EQ(f->constellation, c.row);
        EXPECT_EQ(AirohaValidityLine(*f, c.now), QString::fromLatin1(c.line));
    }
}

TEST(AirohaEpoPage, EasyRepliesAndTheQueriesSent) {
    EnsureApplication();
    ScriptedPrompts prompts;
    QList<QByteArray> sent;
    QString panel;
    // Only the send callback and the panel-text callback are given, and the rest stay empty. Send
    // returns true, as if the bytes went out.
    AirohaEpoUpdate page(prompts, AirohaEpoHost{[&](const QByteArray& b) {
                                                    sent << b;
                                                    return true;
                                                },
                                                {},
                                                {},
                                                {},
                                                {},
                                                [&](const QString& t) { panel = t; },
                                                {}});
    // Opening the page starts the query run; the test waits up to 3 s for it to end.
    page.Open();
    ASSERT_TRUE(WaitUntil([&] { return !page.QueryActive(); }, 3000));
    // The run sends one $PAIR867, then one $PAIR470 for each constellation 0 to 3, in that order.
    EXPECT_EQ(sent,
              (QList<QByteArray>{"$PAIR867,0,0*33\r\n", "$PAIR470,0*25\r\n", "$PAIR470,1*24\r\n",
                                 "$PAIR470,2*27\r\n", "$PAIR470,3*26\r\n"}));
    // A reply after the run's tail is not used.
    page.OnEpoReply("$PAIR470,0,0,0,0,0,0*3B");
    // The late reply leaves row 0's validity empty.
    EXPECT_TRUE(page.GridValidity(0).isEmpty());
    EXPECT_EQ(page.GridName(2), "  GALILEO");

    struct Case {
        const char* reply;
        const char* text;
    };
    // Each reply first arrives unasked and must not reach the panel; after EasyOn the same reply
    // sets both EasyText and the panel.
    for (const Case c :
         {Case{"$PAIR491,0,0*36", "EASY : Off"}, Case{"$PAIR491,1,3*34", "EASY : On(3)"},
          Case{"$PAIR491,1,0*37", "EASY : On(NA)"}}) {
        SCOPED_TRACE(c.reply);
        page.OnEasyReply(c.reply);  // not awaited: ignored
        EXPECT_NE(panel, QString::fromLatin1(c.text));
        page.EasyOn();
        page.OnEasyReply(c.reply);
        EXPECT_EQ(page.EasyText(), QString::fromLatin1(c.text));
        EXPECT_EQ(panel, QString::fromLatin1(c.text));
        panel.clear();
    }
    // EasyOn's query is the last thing sent.
    EXPECT_EQ(sent.last(), "$PAIR490,1*2A\r\n");
}

TEST(AirohaEpoPage, FilesThatAreNoEpoAreNeverSent) {
    EnsureApplication();
    ScriptedPrompts prompts;
    QList<QByteArray> sent;
    QList<AssistOutcome> reports;
    // This host also gives a config-path callback and an outcome callback, so the missing-server
    // message can name the file and the failed web update is reported.
    AirohaEpoUpdate page(prompts, AirohaEpoHost{[&](const QByteArray& b) {
                                                    sent << b;
                                                    return true;
                                                },
                                                {},
                                                [] { return QStringLiteral("/x/gpswisp.ini"); },
                                                {},
                                                {},
                                                {},
                                                [&](const AssistOutcome& o) { reports << o; }});
    const QString path = ScratchPath("ag_31_records.dat");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 31 records are not a whole set, so the file is rejected with an error prompt before anything
    // is sent.
    file.write(AgFile(1, Range(1, 32)).left(31 * 72));
    file.close();
    page.UploadFromFile(path);
    EXPECT_EQ(prompts.shown, QStringList{"error:  [ag_31_records.dat] is not a valid EPO file !"});
    // A GR file that does not split into whole sets: nothing goes out for it.
    const QString gr = ScratchPath("ag_gr_broken.dat");
    QFile grFile(gr);
    ASSERT_TRUE(grFile.open(QIODevice::WriteOnly));
    // Two GR sets plus one record cannot split into whole sets; the log gains the line checked
    // below, and no upload starts.
    grFile.write(AgFile(2, Range(1, 32) + Range(65, 88)) + AgFile(1, {88}));
    grFile.close();
    page.UploadFromFile(gr);
    EXPECT_TRUE(page.Log().contains(" gen_GPS_GL_by_GRStrm(..) .. >0"));
    EXPECT_FALSE(page.Upload().IsRunning());
    prompts.shown.clear();
    reports.clear();
    // Clearing prompts and reports leaves the page log alone, so it still holds the first
    // rejection, and the buttons are enabled again.
    EXPECT_TRUE(page.Log().contains("  [ag_31_records.dat] is not a valid EPO file !"));
    EXPECT_TRUE(page.ButtonsEnabled());
    // No download address: the setting to fill in is named.
    page.WebUpdate(EpoKindBds);
    EXPECT_EQ(prompts.shown.last(),
              "error:" + MissingServerText("AirohaEpoBase2", "/x/gpswisp.ini"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_FALSE(reports[0].ok);
    // Nothing was sent to the receiver in any of the three attempts.
    EXPECT_TRUE(sent.isEmpty());
}

}  // namespace
