// MediaTek EPO files, packets and status: type detection and packet counts for each record
// kind, the packets against bytes worked out by hand, the "$PMTK707" status and its validity
// texts, and the update's decisions before anything is sent.
#include <gtest/gtest.h>

#include <QFile>

#include "TestSupport.h"
#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "assist/AssistTime.h"
#include "assist/EpoFile.h"
#include "assist/MtkBinaryPacket.h"
#include "assist/MtkEpoUpdate.h"

namespace {

// An EPO file of `records` records of `recordSize` bytes, `perSet` satellites to a 6-hour set;
// every record carries its set's GPS hour and its satellite number.
QByteArray EpoFileOf(int records, int recordSize, int perSet, uint32_t firstHour = 400000) {
    // Each record is filled with r & 0x7F, then bytes 0 to 2 take the set's hour least significant
    // first and byte 3 the satellite number 1..perSet.
    QByteArray f;
    for (int r = 0; r < records; ++r) {
        // Integer division groups perSet consecutive records into one set; with perSet 32, record
        // 32 opens the second set at firstHour + 6.
        const uint32_t hour = firstHour + 6 * uint32_t(r / perSet);
        QByteArray rec(recordSize, char(r & 0x7F));
        rec[0] = char(hour & 0xFF);
        rec[1] = char((hour >> 8) & 0xFF);
        rec[2] = char((hour >> 16) & 0xFF);
        rec[3] = char(1 + r % perSet);
        f += rec;
    }
    return f;
}

QByteArray Hex(const char* hex) {
    return QByteArray::fromHex(hex);
}

TEST(EpoFile, TypeAndGeometryFollowTheRecordsAndTheSize) {
    struct Case {
        const char* what;
        QByteArray data;
        EpoType type;
        double days;
        int records, packets, packetLength, command;
    };
    // Byte 72 is record 1's first hour byte at 72-byte records, and byte 60 is the same byte at
    // 60-byte records. Flipping both gives record 1 an hour unlike record 0 at either record size.
    QByteArray hoursDiffer = EpoFileOf(128, 72, 32);
    hoursDiffer[72] = char(hoursDiffer[72] ^ 1);
    hoursDiffer[60] = char(hoursDiffer[60] ^ 1);
    // Packets hold three records plus one closing packet, for example 896 gives 299 + 1 = 300 and
    // 448 gives 150 + 1 = 151. A packet is an 8-byte header, 3 records and 3 trailing bytes: 8 +
    // 216 + 3 = 227, or 8 + 180 + 3 = 191.
    const Case cases[] = {
        {"7-day EPO II", EpoFileOf(896, 72, 32), Epo2Gps, 7, 896, 300, 227, 723},
        {"7-day EPO_1", EpoFileOf(896, 60, 32), Epo1, 7, 896, 300, 191, 722},
        {"14-day EPO II", EpoFileOf(1792, 72, 32), Epo2Gps, 14, 1792, 599, 227, 723},
        // A size that is a whole number of both day sizes counts as GPS only.
        {"GPS+GLONASS sizes", EpoFileOf(448, 72, 56), Epo2GpsGlonass, 2, 448, 151, 227, 723},
        {"895 EPO_1 records", EpoFileOf(895, 60, 32), Epo1, 6, 895, 300, 191, 722},
        {"74 bytes", EpoFileOf(2, 72, 32).left(74), EpoUnknown, 0, 0, 0, 0, 0},
        {"EPO II not whole days", EpoFileOf(129, 72, 32), EpoUnknown, 0, 0, 0, 0, 0},
        {"no repeated hour", hoursDiffer, EpoUnknown, 0, 0, 0, 0, 0},
        {"empty", QByteArray(), EpoUnknown, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // For 895 records of 60 bytes, 895 / 128 = 6.99 is floored to 6 days, while the packets
        // still cover all 895 records.
        const EpoGeometry g = DetectEpoType(c.data);
        EXPECT_EQ(g.type, c.type);
        if (c.type == EpoUnknown) {
            EXPECT_TRUE(PrepareEpoPackets(c.data, g).isEmpty());
            continue;
        }
        EXPECT_EQ(g.dayCnt, c.days);
        EXPECT_EQ(g.satCntAllEpo, c.records);
        EXPECT_EQ(g.packageCnt, c.packets);
        EXPECT_EQ(g.packetLength, c.packetLength);
        EXPECT_EQ(g.packageId, c.command);
        // The stream is the packet count times the packet length.
        EXPECT_EQ(PrepareEpoPackets(c.data, g).size(), qsizetype(c.packets) * c.packetLength);
    }
    EXPECT_STREQ(EpoTypeName(Epo2GpsGlonass), "EPO_II_GPS_GLONASS");
    // 53760 = 896 × 60, 129024 = 1792 × 72 and 64512 = 896 × 72; without the flag the size stays
    // 64512 even for 0 days.
    EXPECT_EQ(ExpectedEpoDownloadSize(7, true), 53760u);
    EXPECT_EQ(ExpectedEpoDownloadSize(14, true), 129024u);
    EXPECT_EQ(ExpectedEpoDownloadSize(7, false), 64512u);
    EXPECT_EQ(ExpectedEpoDownloadSize(0, false), 64512u);
}

TEST(EpoFile, PacketsCarryThreeRecordsPaddedAndClosed) {
    const QByteArray file = EpoFileOf(895, 60, 32);
    const EpoGeometry g = DetectEpoType(file);
    const QByteArray stream = PrepareEpoPackets(file, g);
    // First packet: length 191 (BF 00), command 722 (D2 02), sequence 0, records 0..2.
    const QByteArray first = stream.left(191);
    EXPECT_EQ(first.left(8), Hex("0424bf00d2020000"));
    EXPECT_EQ(first.mid(8, 180), file.left(180));
    uint8_t x = 0;
    // The checksum is the XOR of bytes 2 to 187, that is the header after its first two bytes plus
    // the records.
    for (int i = 2; i < 188; ++i) x ^= uint8_t(first[i]);
    EXPECT_EQ(uint8_t(first[188]), x);
    EXPECT_EQ(first.right(2), QByteArray("\r\n"));
    // The last data packet (sequence 298 = 2A 01) holds record 894 and two zero records.
    const QByteArray last = stream.mid(298 * 191, 191);
    EXPECT_EQ(last.left(8), Hex("0424bf00d2022a01"));
    EXPECT_EQ(last.mid(8, 60), file.mid(894 * 60, 60));
    // 120 zero bytes are two 60-byte records of padding.
    EXPECT_EQ(last.mid(68, 120), QByteArray(120, '\0'));
    // The closing packet: sequence FF FF, zeros; its checksum is BF^D2^02^FF^FF = 6F.
    EXPECT_EQ(stream.right(191), Hex("0424bf00d202ffff") + QByteArray(180, '\0') + Hex("6f0d0a"));
}

TEST(MtkBinaryPacket, AcknowledgementsAndBackToNmeaAsTheReceiverWritesThem) {
    // Each packet ends in its checksum byte, then CR LF.
    EXPECT_EQ(MtkEpoAckPacket(0, true), Hex("04240c000200000001"
                                            "0f0d0a"));
    EXPECT_EQ(MtkEpoAckPacket(5, false), Hex("04240c000200050000"
                                             "0b0d0a"));
    EXPECT_EQ(MtkEpoAckPacket(0xFFFF, true), Hex("04240c00020"
                                                 "0ffff01"
                                                 "0f0d0a"));
    EXPECT_EQ(MtkBackToNmeaPacket(9600), Hex("04240e00fd000080250000"
                                             "560d0a"));
    EXPECT_EQ(MtkBackToNmeaPacket(38400), Hex("04240e00fd000000960000"
                                              "650d0a"));
    // A 218-byte payload, two sequence bytes plus three 72-byte records, plus 6 header and 3
    // trailer bytes, gives the 227 length of an EPO II packet with command 723.
    EXPECT_EQ(BuildMtkBinaryPacket(723, QByteArray(218, 'x')).left(6), Hex("0424e300d302"));
    // The binary-mode command's "*00" is its true checksum.
    uint8_t x = 0;
    // XOR over the text between "$" and "*" is 0, matching "*00".
    for (char c : QByteArray("PMTK253,1,115200")) x ^= uint8_t(c);
    EXPECT_EQ(x, 0);
}

// The model of the update window with the session's parts replaced by a record of what was
// sent: enough for the decisions taken before a transfer starts.
struct ModelFixture {
    ScriptedPrompts prompts;
    QList<QByteArray> sent;
    AssistServers servers;
    int epoDays = 7;
    std::optional<QDateTime> receiverUtc;
    QList<AssistOutcome> reports;
    // Declared after the fields its callbacks capture, so they exist before the model does. The
    // sender records each packet and reports success. The empty slot is the one
    // EasySwitchAndItsStatus fills to count scheduled queries.
    MtkEpoUpdate model{prompts,
                       MtkEpoHost{
                           [this](const QByteArray& b) {
                               sent << b;
                               return true;
                           },
                           [this] { return epoDays; },
                           [this] { return servers; },
                           [] { return QStringLiteral("/opt/gpswisp/gpswisp.ini"); },
                           [this] { return receiverUtc; },
                           {},
                           [this](const AssistOutcome& o) { reports << o; },
                       },
                       MtkEpoTransferHost{}};
};

QDateTime GpsTime(int week, int tow) {
    // Weeks and time of week in seconds are counted from GpsEpochUtc.
    return GpsEpochUtc().addDays(7 * week).addSecs(tow);
}

TEST(MtkEpoStatus, ReplyGivesStatusAndValidityText) {
    EnsureApplication();
    struct Case {
        const char* reply;
        QDateTime now;  // the receiver's time
        const char* validity;
        bool needUpdate;
    };
    // 28 sets × 6 h = 168 h. End tow 583200 s is 6.75 days; adding the last set's 6 h reaches 7
    // days. At 36 h, 132 h remain, which is 5 d 12 h. At 25.5 h, 142.5 h remain, shown as 5 d 22
    // h. At week 2401 plus 1 h, the time is 169 h, past the end. needUpdate changes between the
    // 132 h and 142.5 h cases.
    const Case cases[] = {
        // 28 sets from week 2400 tow 0: data to 7 days later.
        {"$PMTK707,28,2400,0,2401,minus", GpsTime(2400, 0), "AGPS data is empty !", false},
        {"$PMTK707,28,2400,0,2400,583200*00", GpsTime(2400, 36 * 3600),
         "AGPS data is valid for 5 day(s) 12 hour(s)", true},
        {"$PMTK707,28,2400,0,2400,583200*00", GpsTime(2400, 25 * 3600 + 1800),
         "AGPS data is valid for 5 day(s) 22 hour(s)", false},
        {"$PMTK707,28,2400,0,2400,583200*00", GpsTime(2401, 3600), "AGPS data is out of date !",
         true},
        {"$PMTK707,0,0,0,0,0*00", GpsTime(2400, 0), "AGPS data is empty !", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        ModelFixture f;
        f.receiverUtc = c.now;
        f.model.Open();
        // Opening sends the status query once.
        ASSERT_EQ(f.sent, QList<QByteArray>{"$PMTK607*33\r\n"});
        // Update stays disabled while the query is pending.
        EXPECT_FALSE(f.model.UpdateEnabled());
        const std::optional<bool> handled = f.model.OnStatusReply(c.reply);
        ASSERT_TRUE(handled.has_value());
        EXPECT_FALSE(f.model.Status().statusQueryPending);
        EXPECT_EQ(f.model.ValidityText(), QString::fromLatin1(c.validity));
        EXPECT_EQ(f.model.Status().needUpdate, c.needUpdate);
        // Only a pending query takes the reply.
        EXPECT_FALSE(f.model.OnStatusReply(c.reply).has_value());
        // Update becomes enabled later, not inside OnStatusReply, hence the wait.
        EXPECT_TRUE(WaitUntil([&] { return f.model.UpdateEnabled(); }, 2000));
    }
}

TEST(MtkEpoStatus, NonNumericReplyKeepsTheStatus) {
    EnsureApplication();
    ModelFixture f;
    f.receiverUtc = GpsTime(2400, 7200);
    f.model.Open();
    f.model.OnStatusReply("$PMTK707,28,2400,0,2400,583200*00");
    const double start = f.model.Status().dataStart;
    // Reopening makes a query pending again, so the next reply is taken.
    f.model.Open();
    // A malformed week field is still consumed as the reply.
    EXPECT_TRUE(f.model.OnStatusReply("$PMTK707,28,24x0,0,2400,583200*00").has_value());
    EXPECT_EQ(f.model.Status().dataStart, start);
    // 6.75 = 583200 / 86400, kept from the first reply.
    EXPECT_EQ(f.model.Status().validDays, 6.75);
    EXPECT_FALSE(f.model.Status().statusQueryPending);
    // The raw sentence is stored even though its numbers were not used.
    EXPECT_EQ(f.model.StatusSentence(), "$PMTK707,28,24x0,0,2400,583200*00");
}

TEST(MtkEpoUpdate, DecisionsBeforeADownload) {
    EnsureApplication();
    // Fresh data: nothing is downloaded.
    {
        ModelFixture f;
        f.servers.mtkEpoUrl = "http://127.0.0.1:9/never";
        f.receiverUtc = GpsTime(2400, 3600);
        f.model.Open();
        f.model.OnStatusReply("$PMTK707,28,2400,0,2400,583200*00");
        // With about 6.7 days left, the update stops at a message and starts no download, so
        // nothing is reported.
        f.model.Update();
        EXPECT_EQ(f.prompts.shown, QStringList{"info:AGPS data does not need to update !"});
        EXPECT_FALSE(f.model.IsBusy());
        EXPECT_TRUE(f.reports.isEmpty());
    }
    // No address for the receiver's span: the setting to fill in is named, nothing is sent.
    struct Case {
        int days;
        bool epo1;
        const char* key;
    };
    // The servers are left empty. 14 days need MtkEpo14Url, 7 days with EPO_1 need MtkEpo7Epo1Url,
    // and 7 days otherwise need MtkEpoUrl.
    for (const Case c : {Case{14, false, "MtkEpo14Url"}, Case{7, true, "MtkEpo7Epo1Url"},
                         Case{7, false, "MtkEpoUrl"}}) {
        SCOPED_TRACE(c.key);
        ModelFixture f;
        f.epoDays = c.days;
        f.model.SetEpo1Ticked(c.epo1);
        f.model.Update();
        // The same configuration path the host's fourth callback returns.
        const QString text = MissingServerText(c.key, "/opt/gpswisp/gpswisp.ini");
        EXPECT_TRUE(text.contains(c.key));
        EXPECT_EQ(f.prompts.shown, QStringList{"error:" + text});
        EXPECT_TRUE(f.sent.isEmpty());
        ASSERT_EQ(f.reports.size(), 1);
        EXPECT_FALSE(f.reports[0].ok);
        EXPECT_EQ(f.reports[0].result, text);
        // Close stays enabled after this failure.
        EXPECT_TRUE(f.model.CloseEnabled());
    }
}

TEST(MtkEpoUpdate, EasySwitchAndItsStatus) {
    EnsureApplication();
    ScriptedPrompts prompts;
    QList<QByteArray> sent;
    int queriesScheduled = 0;
    MtkEpoUpdate model(prompts,
                       MtkEpoHost{[&](const QByteArray& b) {
                                      sent << b;
                                      return true;
                                  },
                                  {},
                                  {},
                                  {},
                                  {},
                                  [&] { ++queriesScheduled; },
                                  {}},
                       MtkEpoTransferHost{});
    // Sends one command and schedules one status query through the host.
    model.TurnOffEasy();
    EXPECT_EQ(sent, QList<QByteArray>{"$PMTK869,1,0*34\r\n"});
    EXPECT_EQ(queriesScheduled, 1);
    // The label follows the receiver only while the window is shown.
    model.OnEasyStatus(false);
    EXPECT_EQ(model.EasyText(), "EASY : ");
    model.SetVisible(true);
    model.OnEasyStatus(false);
    EXPECT_EQ(model.EasyText(), "EASY : Off");
    model.OnEasyStatus(true);
    EXPECT_EQ(model.EasyText(), "EASY : On");
}

TEST(MtkEpoUpdate, FileThatFailsItsTypeCheckIsNeverSent) {
    EnsureApplication();
    ModelFixture f;
    const QString path = ScratchPath("not_epo.bin");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 129 records are not whole days, so the type check fails and nothing is sent.
    file.write(EpoFileOf(129, 72, 32));  // not whole days
    file.close();
    f.model.UpdateFromFile(path);
    EXPECT_TRUE(f.sent.isEmpty());
    EXPECT_EQ(f.prompts.shown, QStringList{"error:Data error !"});
    ASSERT_EQ(f.reports.size(), 1);
    EXPECT_EQ(f.reports[0].result, "Data error !");
    // A missing file gives a second report and still sends nothing.
    f.model.UpdateFromFile(BuildPath("no_such_epo.bin"));
    ASSERT_EQ(f.reports.size(), 2);
    EXPECT_TRUE(f.reports[1].result.contains("does not exist"));
    EXPECT_TRUE(f.sent.isEmpty());
}

}  // namespace
