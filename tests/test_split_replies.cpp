// Version replies cut wherever a drain step may cut them. On a real port at 9600 baud a receiver
// sends a byte every 1.04 ms, so a 60-byte reply reaches the receive buffer over two or three
// 35 ms drain steps, and the recognisers look at the buffer at each one. A reply cut mid-way must
// leave the receiver unidentified until the rest arrives: never a shortened version, a fallback
// text or another family.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "app/Session.h"
#include "model/Recognisers.h"
#include "sim/SimFraming.h"
#include "sim/SimProfiles.h"

namespace {

QByteArray Nmea(const char* body) {
    return SimNmeaSentence(QByteArrayView(body).sliced(1));
}

// The reply bytes the simulated receiver sends for one of its version queries (empty when the
// profile has no such reply; the tests then stop at once).
QByteArray SimReply(const char* profile, int query) {
    const SimProfile* p = FindSimProfile(QString::fromLatin1(profile));
    return p && query < p->queries.size() ? p->queries[query].reply : QByteArray();
}

// The reply of a simulator profile that answers through its command rules ($PMTK605).
QByteArray SimCommandReply(const char* profile) {
    const SimProfile* p = FindSimProfile(QString::fromLatin1(profile));
    if (!p || p->commands.isEmpty() || p->commands[0].replies.isEmpty()) return {};
    return SimNmeaSentence(p->commands[0].replies[0]);
}

const QByteArray kGga = Nmea("$GPGGA,120000.00,2503.1234,N,12134.5678,E,1,08,1.0,50.0,M,15.0,M,,");
const QByteArray kRmc = Nmea("$GPRMC,120000.00,A,2503.1234,N,12134.5678,E,0.0,0.0,010125,,");
const QByteArray kGsa = Nmea("$GPGSA,A,3,01,02,03,04,05,06,07,08,,,,,1.8,1.0,1.5");

struct SplitCase {
    const char* name;
    QByteArray reply;        // everything the receiver answers, as it arrives
    const char* recogniser;  // the table row that must identify the complete reply
    int family;
    const char* version;
    bool ubxWindow = false;  // the reply answers the UBX poll of the burst
    // The completion after the match waits 100 ms before its first command: the whole receive
    // path is run at a few cuts only.
    bool slowCompletion = false;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<SplitCase> SplitCases() {
    return {
        // The simulated receivers' answers to the version query burst.
        {"MediaTek", SimCommandReply("mtk"), "MTK", FamMTK, "MC-GB,0027,AXN_5.1.7_3333_19020118"},
        {"MediaTekAndSirf", SimReply("mtk_sirf", 0) + SimReply("mtk_sirf", 1), "MTK", FamMTK,
         "MC-GB,0027,AXN_5.1.7_3333_19020118"},
        {"Ublox", SimReply("ublox", 0), "ublox", FamUblox, "ublox:ROM CORE 3.01 (107888)_00080000",
         true},
        {"TechToTop", SimReply("ttt", 0), "ublox", FamTTT, "TechToTop:TD1030 V2.3.0_TD1030,GPS;BDS",
         true},
        {"Sirf", SimReply("sirf", 0), "SiRF", FamSiRF, "SC-GSW3.5.0_3.5.00.00-SDK003P1.00a"},
        {"SirfFive", SimReply("sirf5", 0), "SiRF", FamSiRF5,
         "SiRF V: 5xp__5.5.2-R32+5xpt_5.5.2-R32"},
        {"SirfFour", SimReply("sirf4", 0), "SiRF", FamSiRF4,
         "SiRF IV: GSD4e_4.1.2-P1 R+ 11/15/2011"},
        {"St", SimReply("st", 0), "ST", FamST, "STGG.B_T3_4.6.14"},
        {"HedFrames", SimReply("hed", 0) + kGga + SimReply("hed", 1), "HED", FamHED,
         "HD8120_N1GB-HW8120.A_FW3.0.2"},
        {"HedText", SimReply("hed_text", 0), "HED", FamHED, "FW_3.4.5,HD8040"},
        {"Airoha", SimReply("ag", 0), "AG", FamAG, "AG3335MN_V3.5.0_AG3335_20230601_SDK_GNSS"},
        {"Rtk", SimReply("rtk", 0), "RTK", FamRTK, "RTK_2.1.0"},
        {"RtkDualAntenna", SimReply("rtk_df", 0), "RTK", FamRTK_DF, "RTK_DF,V2.0.1", false, true},
        {"Furuno", SimReply("furuno", 0), "Furuno", FamFuruno, "ENP627,4.01.001,GN-87"},
        {"Mxt", SimReply("mxt", 0), "MXT", FamMXT, "MXT906B,V1.2.0"},
        {"Unav", SimReply("unav", 0), "uNav", FamUNav, "AB-V1.2,UC-6226"},
        {"Ah", SimReply("ah", 0), "uNav", FamAH, "AH:AH1,2.0,UBP3"},
        {"Broadcom", SimReply("bcm", 0), "BCM", FamBCM, "BCM47511"},
        {"DeadReckoning", SimReply("tdk_dr", 0), "TDK_DR", FamTDK_DR, "R20200315,GL-2.1,V3"},
        {"CompassModule", SimReply("cm2", 0), "MTK", FamCM2, "CM2.CMS_V1.0.5"},
        {"Tmc", SimReply("tmc", 0), "TMC", FamTMC, "KVTMC_R1.2"},

        // Further reply forms whose rules read fields or line ends.
        {"MediaTekOtherProduct", Nmea("$PMTK705,AXN_2.31_3339_13101700,5632,PA6H,1.0"), "MTK",
         FamUnknown, "AXN_2.31_3339_13101700,5632,PA6H,1.0"},
        {"MediaTekMakerMc21", Nmea("$PMTK705,AXN_5.1.6_3333_19052200,0006,MC-2100,1.0"), "MTK",
         FamMTK, "MC-2100,0006,AXN_5.1.6_3333_19052200"},
        {"MediaTekReplyWithoutStar", "$PMTK705,AXN_3.8_3333_16,0002\r\n", "MTK", FamUnknown,
         "MTK++"},
        {"MakerFirmwareBanner", "$PKVR,KORVANE FW V1.3 \r\n", "MTK", FamMTK, "KORVANE FW V1.3"},
        {"StBanner", Nmea("$GPTXT,ST-GB_2.1"), "ST", FamST, "ST-GB_2.1"},
        {"Airoha999", Nmea("$PAIR999,AG3335M,V2.1,20220315,R1"), "AG", FamAG,
         "AG3335M_V2.1_20220315_R1"},
        {"RtkMh", Nmea("$PKVR,RTK_MH,V1.0.3"), "RTK", FamRTK_DF, "RTK_MH,V1.0.3"},
        {"VuruvoSirf", Nmea("$PKVR,\"vuRUVO.TMC\",GSW3.2.5_3.1.00"), "TMC", FamSiRF,
         "RSC-GSW3.2.5_3.1.00"},
        {"UnavFiveParts", Nmea("$PUNV,CFG_R,09,UT-4A-7-R2-B3,1"), "uNav", FamUNav, "R2-B3,UT-4A-7"},
        {"Hed8040dFrame", SimF1D9VersionReply("FW1.1", "HD8040D.C01"), "HED", FamHED, "C01_FW1.1"},
    };
}

// Normal output before the reply, as the receiver sends it between its sentences.
const QByteArray kBefore = kGga + kRmc;

RecogniserInput InputFor(const SplitCase& c, const QByteArray& buffer) {
    RecogniserInput in;
    in.buffer = buffer;
    in.ubxWindowOpen = c.ubxWindow;
    return in;
}

class SplitReplyTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitReplyTest, CutReplyWaitsForTheRest) {
    const SplitCase& c = GetParam();
    ASSERT_FALSE(c.reply.isEmpty()) << "the simulator's profiles lost this reply";

    RecogniserResult whole;
    const int row = RunRecognisers(InputFor(c, kBefore + c.reply + kGsa), whole);
    ASSERT_GE(row, 0) << "the complete reply is not recognised";
    EXPECT_STREQ(RecogniserTable()[size_t(row)].name, c.recogniser);
    EXPECT_EQ(int(whole.identity.family), c.family);
    EXPECT_EQ(whole.identity.versionText, QByteArray(c.version));

    for (qsizetype cut = 0; cut < c.reply.size(); ++cut) {
        RecogniserResult r;
        const int partRow = RunRecognisers(InputFor(c, kBefore + c.reply.first(cut)), r);
        if (partRow < 0) continue;
        EXPECT_EQ(partRow, row) << "cut after " << cut << " bytes: matched by "
                                << RecogniserTable()[size_t(partRow)].name;
        EXPECT_EQ(int(r.identity.family), c.family) << "cut after " << cut << " bytes";
        EXPECT_EQ(r.identity.versionText, QByteArray(c.version)) << "cut after " << cut << " bytes";
    }
}

// The same replies through the whole receive path (ring, drain step, line cutting, dispatcher,
// identification), delivered in the chunks one 35 ms drain step holds at 4800, 9600 and 115200
// baud. The text before the reply is padded so that the drain boundaries fall at every place of
// the reply in turn.
QByteArray PaddingLine(qsizetype length) {
    const QByteArray empty = Nmea("$GPTXT,01,01,02,");
    QByteArray body = "$GPTXT,01,01,02," + QByteArray(length - empty.size(), 'p');
    return Nmea(body.constData());
}

struct Identified {
    bool identified = false;
    int family = -1;
    QByteArray version;
};

Identified DecodeStream(const SplitCase& c, const QByteArray& stream, int chunkBytes) {
    OfflineSession decoder(chunkBytes);
    if (c.ubxWindow) decoder.session.Model().OpenUbxReplyWindow();
    decoder.Feed(stream);
    decoder.Finish();
    const FirmwareIdentity& id = decoder.session.Model().identity;
    return {id.identified, int(id.family), id.versionText};
}

TEST_P(SplitReplyTest, WholeReceivePathIdentifiesAtEveryBaudRate) {
    const SplitCase& c = GetParam();
    ASSERT_FALSE(c.reply.isEmpty()) << "the simulator's profiles lost this reply";
    const qsizetype shortestPadding = Nmea("$GPTXT,01,01,02,").size();
    for (const int chunk : {16, 33, 403}) {  // bytes per drain step at 4800, 9600, 115200 baud
        // The reply starts `offset` bytes before a drain boundary. Below the chunk size every
        // offset is a different cut; above it the reply is whole in one step.
        const qsizetype offsets = std::min<qsizetype>(chunk, c.reply.size() + 1);
        // Each run costs a session; past a few dozen offsets, every few bytes tell as much.
        const qsizetype step = std::max<qsizetype>(1, offsets / (c.slowCompletion ? 3 : 24));
        const qsizetype lead = kBefore.size() + shortestPadding;
        const qsizetype boundary = (lead / chunk + 2) * chunk;
        for (qsizetype offset = 0; offset < offsets; offset += step) {
            const QByteArray before = kBefore + PaddingLine(boundary - offset - kBefore.size());
            ASSERT_EQ(before.size(), boundary - offset);
            const QByteArray stream = before + c.reply + kGga + kRmc + kGsa;
            const Identified got = DecodeStream(c, stream, chunk);
            const std::string where = std::to_string(chunk) + " bytes per drain, reply starting " +
                                      std::to_string(offset) + " bytes before a drain boundary";
            ASSERT_TRUE(got.identified) << where;
            EXPECT_EQ(got.family, c.family) << where;
            EXPECT_EQ(got.version, QByteArray(c.version)) << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, SplitReplyTest, ::testing::ValuesIn(SplitCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A SiRF IV reply of the early form is followed by a second "$PSRF195" line with the maker's
// tag. A tag line that has not fully arrived is not read: the version carries the tag whole or
// not at all.
TEST(SplitReplies, SirfMakerTagIsTakenWholeOrNotAtAll) {
    const QByteArray first = Nmea("$PSRF195,GSD4e_3.0.1-RPATCH.1");
    const QByteArray tag = Nmea("$PSRF195,KV_1.2");
    for (qsizetype cut = 0; cut <= tag.size(); ++cut) {
        RecogniserInput in;
        in.buffer = kBefore + first + tag.first(cut);
        RecogniserResult r;
        ASSERT_GE(RunRecognisers(in, r), 0) << cut;
        EXPECT_EQ(int(r.identity.family), int(FamSiRF4)) << cut;
        // The tag's field is whole once the '*' after it has arrived.
        const bool tagWhole = cut > tag.indexOf('*');
        EXPECT_EQ(r.identity.versionText, tagWhole
                                              ? QByteArray("SiRF IV: GSD4e_3.0.1-RPATCH.1,KV_1.2")
                                              : QByteArray("SiRF IV: GSD4e_3.0.1-RPATCH.1"))
            << "tag line cut after " << cut << " bytes";
    }
}

// The version string of the SiRF binary poll (message 6) is read only from a whole frame.
TEST(SplitReplies, SirfBinaryVersionNeedsTheWholeFrame) {
    const QByteArray payload =
        QByteArray::fromHex("060010") + "GSD4e_4.1.2-P1_SDK" + QByteArray(4, '\0');
    const QByteArray frame = SimSirfFrame(payload);
    for (qsizetype cut = 0; cut < frame.size(); ++cut) {
        QByteArray buffer = "$GPGGA,1\r\n" + frame.first(cut);
        EXPECT_EQ(FindSirfVersionString(buffer), std::nullopt) << cut;
    }
    QByteArray buffer = "$GPGGA,1\r\n" + frame;
    EXPECT_EQ(FindSirfVersionString(buffer), std::optional<QByteArray>("GSD4e_4.1.2-P1_SDK"));
}

}  // namespace
