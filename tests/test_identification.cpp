// Firmware identification: the recognisers over hand-made receive buffers, the query schedule
// of a silent receiver, and what the completion after a match leaves in the session.
#include <gtest/gtest.h>

#include "nmea/BinaryFrameChecks.h"

#include <functional>

#include "TestSupport.h"
#include "app/Clock.h"
#include "app/Session.h"
#include "model/Recognisers.h"
#include "sim/SimFraming.h"

namespace {

// Drops the literal's leading '$' before handing the body to SimNmeaSentence. Cases that need a
// line with no checksum, or a line still arriving, use raw literals instead of this helper.
QByteArray Nmea(const char* body) {
    return SimNmeaSentence(QByteArrayView(body).sliced(1));
}

// A B5 62 or F1 D9 frame with its Fletcher checksum, built here rather than by the decoder.
QByteArray Frame(uint8_t s1, uint8_t s2, uint8_t cls, uint8_t id, const QByteArray& payload) {
    // The frame is laid out as two sync bytes, class, id, a two-byte little-endian payload length,
    // the payload, and two checksum bytes. The checksum covers everything from class through
    // payload. For an empty payload with class 0x0A and id 0x04, the body is 0A 04 00 00 and the
    // checksum comes out as 0E 34.
    QByteArray body;
    body.append(char(cls)).append(char(id));
    body.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8)).append(payload);
    uint8_t a = 0, b = 0;
    for (char c : body) {
        // The uint8_t casts make both running sums wrap modulo 256, as the frame's checksum
        // expects.
        a = uint8_t(a + uint8_t(c));
        b = uint8_t(b + a);
    }
    return QByteArray().append(char(s1)).append(char(s2)) + body + char(a) + char(b);
}
// Pads the text with NULs up to the fixed field width, or cuts off text longer than size.
QByteArray Padded(const char* text, int size) {
    QByteArray s(text);
    s.resize(size, '\0');
    return s;
}
// The payload is a 30-byte software field, a 10-byte hardware field and one 30-byte field per
// extension string. extraBytes spaces are then appended, so the payload length need not be 40 plus
// a multiple of 30. TechToTopByLength passes 5 to get a 45-byte payload.
QByteArray UbxVersion(const char* sw, const char* hw, std::initializer_list<const char*> ext,
                      int extraBytes = 0) {
    QByteArray payload = Padded(sw, 30) + Padded(hw, 10);
    for (const char* e : ext) payload += Padded(e, 30);
    payload += QByteArray(extraBytes, ' ');
    return Frame(0xB5, 0x62, 0x0A, 0x04, payload);
}
// The model text goes out unpadded under id 0x05. HedVersion uses id 0x04 with two fixed 16-byte
// fields.
QByteArray HedModel(const char* model) {
    return Frame(0xF1, 0xD9, 0x0A, 0x05, QByteArray(model));
}
QByteArray HedVersion(const char* fw, const char* hw) {
    return Frame(0xF1, 0xD9, 0x0A, 0x04, Padded(fw, 16) + Padded(hw, 16));
}

// A complete position sentence, appended after replies so that the reply line is followed by more
// input. PlainNmea shows that ordinary sentences like this match no recogniser.
const QByteArray kGga = Nmea("$GPGGA,120000.00,2503.1234,N,12134.5678,E,1,08,1.0,50.0,M,15.0,M,,");

// One row of the parameterised table: an input buffer and what the chain should find in it.
// family, version and primarySet are only checked when recogniser is non-null.
struct RecogniserCase {
    const char* name;
    QByteArray buffer;
    const char* recogniser;  // nullptr: nothing matches
    // Compared as an int against identity.family; the Fam* constants fill it.
    int family;
    const char* version;
    int primarySet;
    // Runs on the input before the chain, to preset windows, flags or callbacks that the buffer
    // alone cannot supply.
    std::function<void(RecogniserInput&)> setup = {};
    // Extra expectations on the result. Runs whether or not a row matched, so non-matching cases
    // can still check warnings or prefixes.
    std::function<void(const RecogniserResult&)> check = {};
};

// gtest calls this to print a parameter, so failures show the case name rather than raw buffer
// bytes.
void PrintTo(const RecogniserCase& c, std::ostream* os) {
    *os << c.name;
}

// Keeps only the bytes of each command, dropping delays, for cases whose command timing does not
// matter.
QList<QByteArray> CommandsOf(const RecogniserResult& r) {
    QList<QByteArray> out;
    for (const TimedCommand& c : r.commands) out << c.bytes;
    return out;
}

// Each case feeds one buffer through the whole chain. The section comments follow the table order
// checked in TableIsInChainOrder.
std::vector<RecogniserCase> RecogniserCases() {
    std::vector<RecogniserCase> cases = {
        // ---- dead-reckoning module ----
        {"DrModuleWithGlEngine", Nmea("$PINVMVER,R20190901,GL-3.2,V1") + kGga, "TDK_DR", FamTDK_DR,
         "R20190901,GL-3.2,V1", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_EQ(r.flags.drGeneration, 1);
             // A version carrying "GL-" yields FamTTT as engine family, so no engine query is
             // queued and no reply is awaited.
             EXPECT_EQ(r.engineFamily, std::optional<uint8_t>(FamTTT));
             EXPECT_TRUE(r.commands.empty());
             EXPECT_FALSE(r.awaitEngineReply);
         }},
        {"DrModuleAsksItsEngine", Nmea("$PINVMVER,R20200315,TD-XX,V2") + Nmea("$PINVMIMU,1,2,3"),
         "TDK_DR", FamTDK_DR, "R20200315,TD-XX,V2", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             // With an unrecognised engine tag, two queries are queued and awaitEngineReply is
             // set; DeadReckoningEngineSilentShowsTd shows what happens when no answer comes.
             EXPECT_EQ(r.flags.drGeneration, 2);
             EXPECT_EQ(CommandsOf(r),
                       (QList<QByteArray>{"$ZUVE,MEMS,0*3A\r\n", "$PMTK605*31\r\n"}));
             EXPECT_TRUE(r.awaitEngineReply);
         }},
        {"DrModuleRtk", Nmea("$PINVMVER,R20200101-RTK4671,V2"), "TDK_DR", FamTDK_DR,
         "R20200101-RTK4671,V2", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             // The "-RTK4671" suffix sets rtk4671, and the engine text becomes "RTK".
             EXPECT_TRUE(r.identity.rtk4671);
             EXPECT_FALSE(r.identity.rtk35x);
             EXPECT_EQ(r.engineText, "RTK");
             EXPECT_TRUE(r.features.ntripButtonShown);
             EXPECT_TRUE(r.features.languageSet);
             EXPECT_TRUE(r.commands.empty());
         }},
        {"DrModuleWithoutStarWaits", "$PINVMVER,R20200315,TD-XX,V2", nullptr, 0, "", 0},

        // ---- ST ----
        {"StParameterReply", Nmea("$PSTMSETPAR,1500,STGG.B_T3_4.6.14") + kGga, "ST", FamST,
         "STGG.B_T3_4.6.14", CsGPS_GLONASS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.flags.noChecksum);
             EXPECT_FALSE(r.flags.stUsb);
         }},
        {"StBdsAndUsb", Nmea("$PSTMSETPAR,1500,STBB_T3.USB"), "ST", FamST, "STBB_T3.USB",
         CsGPS_BDS_GALILEO_BDS, nullptr,
         [](const RecogniserResult& r) { EXPECT_TRUE(r.flags.stUsb); }},
        {"StBanner", Nmea("$GPTXT,ST-GB_2.1"), "ST", FamST, "ST-GB_2.1", CsGPS_GLONASS},
        {"StDeadReckoningCanBus", Nmea("$PSTMSETPAR,1500,STDB_C_1.0"), "ST", FamST, "STDB_C_1.0",
         CsGPS_BDS, [](RecogniserInput& in) { in.stDrMode = true; },
         [](const RecogniserResult& r) {
             // The "_C_" part of the version gives drSensorType 3, but only because setup turned
             // on stDrMode. One command is queued with a 100 ms delay.
             EXPECT_EQ(r.features.drSensorType, 3);
             ASSERT_EQ(r.commands.size(), 1u);
             EXPECT_EQ(r.commands[0].bytes, "$PSTMHOT\r\n");
             EXPECT_EQ(r.commands[0].delayMs, 100);
         }},
        {"StDeadReckoningUnknownSource", Nmea("$PSTMSETPAR,1500,STDB_X_1.0"), nullptr, 0, "", 0,
         [](RecogniserInput& in) { in.stDrMode = true; },
         [](const RecogniserResult& r) { EXPECT_EQ(r.warning, "Can not  Identify DR type !"); }},
        {"StLineNotEndedYet", "$PSTMSETPAR,1500,STGG.B_T3_4.6.14*5", nullptr, 0, "", 0},

        // ---- MXT ----
        {"Mxt", Nmea("$PDTINFO,MXT906B_V1.2"), "MXT", FamMXT, "MXT906B_V1.2", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.identity.antennaReport);
             EXPECT_TRUE(r.flags.noChecksum);
         }},

        // ---- RTK ----
        {"RtkMh", Nmea("$PKVR,RTK_MH,V1.0.3"), "RTK", FamRTK_DF, "RTK_MH,V1.0.3", CsGPS_BDS,
         nullptr,
         [](const RecogniserResult& r) {
             EXPECT_FALSE(r.features.courseUpShown);
             EXPECT_TRUE(r.features.ntripButtonShown);
             EXPECT_TRUE(r.commands.empty());
         }},
        {"RtkVerForm", Nmea("$PKVR,VER,KV,RTK_2.1.0"), "RTK", FamRTK, "RTK_2.1.0", CsALL, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.identity.commandPanel);
             EXPECT_TRUE(r.features.gnssSelectionShown);
             EXPECT_EQ(CommandsOf(r), QList<QByteArray>{"$ZUVE,INJ,1*60\r\n"});
         }},
        {"RtkDualAntenna", Nmea("$PKVR,RTK_DF,2.0"), "RTK", FamRTK_DF, "RTK_DF,2.0", CsGPS_BDS,
         nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.features.courseUpShown);
             EXPECT_FALSE(r.flags.rtkWrapped);
             EXPECT_EQ(CommandsOf(r), QList<QByteArray>{"$ZUVE,GETDIST*6C\r\n"});
         }},
        {"RtkWrappedWithDistance", Nmea("$PKVR,RTKX,1.2"), "RTK", FamRTK_DF, "RTKX,1.2", CsGPS_BDS,
         [](RecogniserInput& in) { in.antennaDistance = 1500; },
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.flags.rtkWrapped);
             ASSERT_EQ(r.commands.size(), 2u);
             // Because the name is "RTKX" rather than "RTK_DF", both commands are wrapped in the
             // COM4 form. The first carries antennaDistance (1500) and the second reads it back
             // with delayMs 100.
             EXPECT_EQ(r.commands[0].bytes, "$ZUVE,COM4,{ZUVE,SETDIST,1500}*3F\r\n");
             EXPECT_EQ(r.commands[1].bytes, "$ZUVE,COM4,{ZUVE,GETDIST}*03\r\n");
             EXPECT_EQ(r.commands[1].delayMs, 100);
         }},

        // ---- Airoha ----
        {"Airoha999", Nmea("$PAIR999,AG3335M,V2.1,20220315,R1"), "AG", FamAG,
         "AG3335M_V2.1_20220315_R1", CsALL, nullptr,
         [](const RecogniserResult& r) {
             // The reply's fields after the tag are joined with '_'. "AG3335M,V2.1,20220315,R1"
             // becomes "AG3335M_V2.1_20220315_R1".
             EXPECT_TRUE(r.identity.airohaEpo);
             EXPECT_TRUE(r.airohaEasyQuery);
         }},
        {"Airoha10605", Nmea("$PAIR10605,AG3352,1.0.5,2023,Q1,b7"), "AG", FamAG,
         "AG3352_1.0.5_2023_Q1_b7", CsALL},
        {"Airoha10605WithoutChecksumDigits", "$PAIR10605,AG3352,1.0.5,2023,Q1,b7*3", nullptr, 0, "",
         0},

        // ---- MediaTek ----
        {"MakerFirmware", "$PKVR,KORVANE FW V1.3 \r\n", "MTK", FamMTK, "KORVANE FW V1.3", CsGPS_BDS,
         nullptr,
         [](const RecogniserResult& r) {
             // A raw line ending in a space and CRLF with no '*' still matches, and the expected
             // version text has the trailing space removed.
             EXPECT_TRUE(r.appendPmtk705);
             EXPECT_TRUE(r.easyQuery);
             EXPECT_EQ(CommandsOf(r), QList<QByteArray>{"$PMTK605*31\r\n"});
         }},
        {"Cm2", Nmea("$PKVR,201,1,CM2.CMS_V1.0"), "MTK", FamCM2, "CM2.CMS_V1.0", CsGPS_GLONASS,
         nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.identity.mtkEpo);
             EXPECT_EQ(r.identity.epoDays, 14);
             EXPECT_TRUE(r.features.compassShown);
         }},
        {"MakerMc21",
         Nmea("$PMTK705,AXN_5.1.6_3333_19052200,0006,MC-2100,1.0") + Nmea("$PKVR,ANT,OK"), "MTK",
         FamMTK, "MC-2100,0006,AXN_5.1.6_3333_19052200", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             // The version is reordered as product, build code, then AXN field, and the last field
             // is dropped. A trailing antenna sentence sets antennaReport. axnVersion takes the
             // first two parts of "5.1.6", giving 5.1.
             EXPECT_TRUE(r.identity.antennaReport);
             EXPECT_TRUE(r.identity.mtkEpo);
             EXPECT_EQ(r.identity.epoDays, 14);
             EXPECT_DOUBLE_EQ(r.identity.axnVersion, 5.1);
         }},
        {"Release3337", Nmea("$PMTK705,AXN_3.8_3337_1234,0001,X,1.0"), "MTK", FamMTK,
         "AXN_3.8_3337_1234", CsGPS, nullptr,
         [](const RecogniserResult& r) { EXPECT_DOUBLE_EQ(r.identity.axnVersion, 3.8); }},
        {"McGla", Nmea("$PMTK705,AXN_3.8_3333_16,0002,MC-GLA,1.0"), "MTK", FamMTK,
         "MC-GLA,0002,AXN_3.8_3333_16", CsGPS_BDS_GALILEO},
        {"McGgPlain", Nmea("$PMTK705,AXN_3.8_3333_16,0002,MC-GG,1.0"), "MTK", FamMTK,
         "MC-GG,0002,AXN_3.8_3333_16", CsGPS_GLONASS},
        {"OldBdsRelease", Nmea("$PMTK705,AXN_3.60_3333_14030615,0026,MC-BD,"), "MTK", FamMTK,
         "MC-BD,0026,AXN_3.60_3333_14030615", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.flags.oldBdsFirmware);
             EXPECT_FALSE(r.identity.mtkEpo);
         }},
        {"EmptyProductReadsBds", Nmea("$PMTK705,AXN_3.60_3333_15,0030,,"), "MTK", FamMTK,
         "BDS,0030,AXN_3.60_3333_15", CsGPS_BDS},
        {"GenericMediaTekKeepsFamily", Nmea("$PMTK705,AXN_2.31_3339_13101700,5632,PA6H,1.0"), "MTK",
         FamUnknown, "AXN_2.31_3339_13101700,5632,PA6H,1.0", CsGPS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.identity.mtkEpo);
             EXPECT_EQ(r.identity.epoDays, 14);
             EXPECT_TRUE(r.easyQuery);
         }},
        {"ModuleMakerMc1513", Nmea("$PMTK705,AXN_1.30,0001,MC-1513(B),1.0"), "MTK", FamMTK,
         "MC-1513(B),0001,AXN_1.30", CsGPS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_FALSE(r.identity.mtkEpo);
             // This product keeps a 7-day epoDays with mtkEpo off, unlike the 14 days seen for
             // other products.
             EXPECT_EQ(r.identity.epoDays, 7);
         }},
        // A reply whose line ends without '*' reads "MTK++"; one still arriving waits.
        {"ReplyWithoutStarIsMtkPlusPlus", "$PMTK705,AXN_3.8_33\r\n", "MTK", FamUnknown, "MTK++",
         CsGPS, nullptr, [](const RecogniserResult& r) { EXPECT_FALSE(r.identity.mtkEpo); }},
        {"ReplyWithoutStarBeforeMoreLines", "$PMTK705,AXN_3.8_33\r\n" + kGga, "MTK", FamUnknown,
         "MTK++", CsGPS},
        {"ReplyStillArrivingWaits", "$PMTK705,AXN_3.8_33", nullptr, 0, "", 0},
        {"UranusIsNotMediaTek", Nmea("$PMTK705,URANUS5,0001,X"), nullptr, 0, "", 0},
        {"Cms2ReplyIsLeftAlone", Nmea("$PMTK705,AXN_3.8,0001,CMS2"), nullptr, 0, "", 0},

        // ---- SiRF ----
        {"SirfFive", Nmea("$PSRF195,5xp__5.5.2-R32+5xpt_5.5.2-R32"), "SiRF", FamSiRF5,
         "SiRF V: 5xp__5.5.2-R32+5xpt_5.5.2-R32", CsGPS_GLONASS, nullptr,
         [](const RecogniserResult& r) { EXPECT_TRUE(r.sirfTagWindow); }},
        {"SirfFour", Nmea("$PSRF195,GSD4e_4.1.2-P1 R+ 11/15/2011"), "SiRF", FamSiRF4,
         "SiRF IV: GSD4e_4.1.2-P1 R+ 11/15/2011", CsGPS},
        {"SirfThree", Nmea("$PSRF195,1,GSW3.5.0"), "SiRF", FamSiRF, "SC-GSW3.5.0", CsGPS},
        {"SirfFourEarlyWithTag", Nmea("$PSRF195,GSD4e_3.0.1-RPATCH.1") + Nmea("$PSRF195,KV_1.2"),
         "SiRF", FamSiRF4, "SiRF IV: GSD4e_3.0.1-RPATCH.1,KV_1.2", CsGPS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.identity.sgee);
             EXPECT_TRUE(r.identity.vuRuvo);
             EXPECT_TRUE(r.features.warmStartShown);
         }},
        {"SirfBinaryPoll", Nmea("$PSRF150,1"), "SiRF", FamSiRF4, "SiRF IV: GSD4e_4.1.2-P1_SDK",
         CsGPS,
         [](RecogniserInput& in) {
             // sirfVersionPoll returns the text the recogniser reads when the buffer holds the
             // switch sentence; an empty optional (see the next case) means no answer, and nothing
             // matches.
             in.sirfVersionPoll = [] { return std::optional<QByteArray>("GSD4e_4.1.2-P1_SDK"); };
         },
         [](const RecogniserResult& r) {
             // The "_SDK" ending of the polled text sets sirfSdk.
             EXPECT_TRUE(r.flags.sirfSdk);
             EXPECT_TRUE(r.identity.sgee);
         }},
        {"SirfBinaryPollUnanswered", Nmea("$PSRF150,1"), nullptr, 0, "", 0,
         [](RecogniserInput& in) {
             in.sirfVersionPoll = [] { return std::optional<QByteArray>(); };
         }},
        {"EarlierRecogniserWins",
         Nmea("$PSRF195,GSD4e_4.1.2-P1") + Nmea("$PMTK705,AXN_5.1.6_3333_1,0006,MC-2100,1.0"),
         "MTK", FamMTK, "MC-2100,0006,AXN_5.1.6_3333_1", CsGPS_BDS},

        // ---- Furuno ----
        {"Furuno", Nmea("$PERDSYS,VERSION,ENP627,4.01.001,0001,GN-87,01"), "Furuno", FamFuruno,
         "ENP627,4.01.001,GN-87", CsGPS_GLONASS,
         [](RecogniserInput& in) { in.flags.noChecksum = true; },
         [](const RecogniserResult& r) { EXPECT_FALSE(r.flags.noChecksum); }},
        {"FurunoTooShort", Nmea("$PERDSYS,VERSION,A,B,C,D"), nullptr, 0, "", 0},

        // ---- HED ----
        {"HedText", Nmea("$PKVR,VER,HD8040,1.2,FW_3.4.5") + Nmea("$GPTXT,01,01,02,ANT_OK"), "HED",
         FamHED, "FW_3.4.5,HD8040", CsGPS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.identity.hdAgps);
             EXPECT_TRUE(r.identity.antennaReport);
             EXPECT_FALSE(r.identity.commandPanel);
         }},
        {"PkvrVerOfMediaTekIsNotHed", Nmea("$PKVR,VER,1.0,MC-2100,X"), nullptr, 0, "", 0},
        {"HedBinaryWithModel", HedModel("HD9310_M0GB") + kGga + HedVersion("FW1.0.3", "HW9310.A"),
         "HED", FamHED, "HD9310_M0GB-HW9310.A_FW1.0.3", CsGPS_BDS, nullptr,
         [](const RecogniserResult& r) {
             EXPECT_EQ(r.modelPrefix, "HD9310_M0GB-");
             EXPECT_TRUE(r.identity.hdAgps);
             EXPECT_TRUE(r.identity.commandPanel);
             EXPECT_TRUE(r.hedConfigQuery);
         }},
        {"HedPrefixFromEarlierBatch", HedVersion("FW2.0", "HW.B"), "HED", FamHED,
         "HD_M0L-HW.B_FW2.0", CsGLONASS,
         [](RecogniserInput& in) { in.flags.modelPrefix = "HD_M0L-"; }},
        {"Hed8040dWithoutModel", HedVersion("FW1.1", "HD8040D.C01"), "HED", FamHED, "C01_FW1.1",
         CsGPS_BDS_GALILEO_BDS_IRNSS, [](RecogniserInput& in) { in.identity.hdAgps = true; },
         [](const RecogniserResult& r) {
             EXPECT_TRUE(r.flags.part8040D);
             EXPECT_FALSE(r.identity.hdAgps);
         }},
        {"HedVersionWithoutModelIsNotEnough", HedVersion("FW1.1", "HW9310"), nullptr, 0, "", 0},
        {"HedModelAloneIsKept", HedModel("HD9310_M0GB"), nullptr, 0, "", 0, nullptr,
         [](const RecogniserResult& r) { EXPECT_EQ(r.modelPrefix, "HD9310_M0GB-"); }},
        {"HedBadChecksumIgnored",
         [] {
             QByteArray f = HedModel("HD9310_M0GB") + HedVersion("FW1.0.3", "HW9310.A");
             // Flipping the low bit of the last byte corrupts the version frame's second checksum
             // byte. The intact model frame alone is not enough, so nothing matches.
             f[f.size() - 1] = char(f[f.size() - 1] ^ 1);
             return f;
         }(),
         nullptr, 0, "", 0},

        // ---- u-blox ----
        {"Ublox",
         UbxVersion("ROM CORE 3.01 (107888)", "00080000", {"FWVER=SPG 3.01", "PROTVER=18.00"}),
         "ublox", FamUblox, "ublox:ROM CORE 3.01 (107888)_00080000", CsGPS_GLONASS,
         [](RecogniserInput& in) { in.ubxWindowOpen = true; }},
        {"UbloxAfterBdsGsv", UbxVersion("ROM CORE 3.01 (107888)", "00080000", {}), "ublox",
         FamUblox, "ublox:ROM CORE 3.01 (107888)_00080000", CsGPS_BDS,
         [](RecogniserInput& in) {
             in.ubxWindowOpen = true;
             // Having seen a BDS satellite line changes primarySet from the GPS_GLONASS of the
             // previous case to GPS_BDS.
             in.bdsGsvSeen = true;
         }},
        {"UbloxOlderHardware", UbxVersion("7.03 (45969)", "00040007", {}), "ublox", FamUblox,
         "ublox:7.03 (45969)_00040007", CsGPS,
         [](RecogniserInput& in) { in.ubxWindowOpen = true; }},
        {"UbloxWindowClosed", UbxVersion("ROM CORE 3.01 (107888)", "00080000", {}), nullptr, 0, "",
         0},
        {"TechToTopByHardware", UbxVersion("1.0", "TD1030", {"GPS;BDS"}), "ublox", FamTTT,
         "TechToTop:1.0_TD1030,GPS;BDS", CsGPS,
         [](RecogniserInput& in) { in.ubxWindowOpen = true; }},
        {"TechToTopByLength", UbxVersion("2.0", "00080000", {}, 5), "ublox", FamTTT,
         "TechToTop:2.0_00080000", CsGPS, [](RecogniserInput& in) { in.ubxWindowOpen = true; }},

        // ---- FM/TMC ----
        {"Tmc", Nmea("$PKVR,\"KVTMC_R1.2\",1"), "TMC", FamTMC, "KVTMC_R1.2", CsGPS,
         [](RecogniserInput& in) { in.portBaud = 38400; },
         [](const RecogniserResult& r) {
             EXPECT_EQ(r.panel1Text, "TMC Baud Rate :38400");
             EXPECT_EQ(r.features.fmTunerLabel, "AR1200");
             EXPECT_TRUE(r.flags.fmTuner);
         }},
        {"VuruvoSirf", Nmea("$PKVR,\"vuRUVO.TMC\",GSW3.2.5_3.1.00"), "TMC", FamSiRF,
         "RSC-GSW3.2.5_3.1.00", CsGPS, nullptr,
         [](const RecogniserResult& r) { EXPECT_TRUE(r.flags.fmTuner); }},

        // ---- uNav and AH ----
        {"UnavFourParts", Nmea("$PUNV,CFG_R,09,UC-6226-AB-V1.2,1"), "uNav", FamUNav,
         "AB-V1.2,UC-6226", CsGPS},
        {"UnavFiveParts", Nmea("$PUNV,CFG_R,09,UT-4A-7-R2-B3,1"), "uNav", FamUNav, "R2-B3,UT-4A-7",
         CsGPS},
        {"UnavOtherPartsDoNotMatch", Nmea("$PUNV,CFG_R,09,UC-6226,1"), nullptr, 0, "", 0},
        {"Ah", Nmea("$PUNV,CFG_R,09,a,b,AH1,2.0,UBP3"), "uNav", FamAH, "AH:AH1,2.0,UBP3", CsGPS},

        // ---- Broadcom ----
        {"Broadcom", Nmea("$PGLOR,0,FIX,1.0"), "BCM", FamBCM, "BCM47511", CsGPS},

        {"PlainNmea", kGga + Nmea("$GPRMC,120000.00,A,2503.1234,N,12134.5678,E,0.0,0.0,010125,,"),
         nullptr, 0, "", 0},
    };
    // Returned by value, so ValuesIn copies each case, including its std::function members.
    return cases;
}

class RecogniserTableTest : public ::testing::TestWithParam<RecogniserCase> {};

TEST_P(RecogniserTableTest, FindsFamilyVersionAndSets) {
    const RecogniserCase& c = GetParam();
    RecogniserInput in;
    in.buffer = c.buffer;
    if (c.setup) c.setup(in);
    RecogniserResult r;
    // RunRecognisers returns the index of the matching row in RecogniserTable, or -1 if none
    // matched.
    const int row = RunRecognisers(in, r);
    if (!c.recogniser) {
        // gtest only evaluates the streamed message when the expectation fails, so the row used
        // for indexing is then non-negative.
        EXPECT_EQ(row, -1) << "matched by " << RecogniserTable()[size_t(row)].name;
    } else {
        // ASSERT stops the test here, so a -1 row is never used to index the table below.
        ASSERT_GE(row, 0);
        EXPECT_STREQ(RecogniserTable()[size_t(row)].name, c.recogniser);
        EXPECT_EQ(int(r.identity.family), c.family);
        EXPECT_EQ(r.identity.versionText, QByteArray(c.version));
        EXPECT_EQ(int(r.identity.primarySet), c.primarySet);
    }
    if (c.check) c.check(r);
}

// The test names come from each case's name, so names must stay unique and contain only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Identification, RecogniserTableTest,
                         ::testing::ValuesIn(RecogniserCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The order decides which recogniser wins when a buffer holds replies for more than one, as in
// EarlierRecogniserWins. Reordering the table changes results.
TEST(Recognisers, TableIsInChainOrder) {
    QList<QByteArray> names;
    for (const RecogniserRow& row : RecogniserTable()) names << row.name;
    EXPECT_EQ(names, (QList<QByteArray>{"TDK_DR", "ST", "MXT", "RTK", "AG", "MTK", "SiRF", "Furuno",
                                        "HED", "ublox", "TMC", "uNav", "BCM"}));
}

// A linear congruential generator with a fixed seed, keeping bits 16 to 23 of each state. The
// 20000 bytes are the same on every run, so a failure reproduces.
QByteArray ByteNoise() {
    QByteArray noise;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        noise.append(char(x >> 16));
    }
    return noise;
}

TEST(Recognisers, ByteNoiseNeverMatches) {
    const QByteArray noise = ByteNoise();
    // Noise alone, and noise ending in a marker whose reply has not arrived yet: there is no
    // reply to read, and nothing may be read past the end of the buffer.
    for (const char* tail :
         {"", "$PINVMVER,R20", "$PSTMSETPAR,1500,STG", "$PDTINFO,MXT", "$PKVR,RTK_MH",
          "$PAIR10605,", "$PMTK705", "$PMTK705,AXN_5.1.7_3333", "$PKVR,KORVANE FW", "$PSRF195,5x",
          "$PSRF195,GSD4e_4", "SYS,VER,", "$PKVR,VER,HD8040", "\xF1\xD9\x0A\x04\x20",
          "\xB5\x62\x0A\x04\xFF\xFF", ",\"KVTMC", "CFG_R,09", "CFG_R,09,0,1,AH1,2.0,UBP"}) {
        RecogniserInput in;
        in.buffer = noise + tail;
        // The window is opened so the binary-frame recogniser is also tried against the noise.
        in.ubxWindowOpen = true;
        RecogniserResult r;
        const int row = RunRecognisers(in, r);
        EXPECT_EQ(row, -1) << "noise + \"" << tail << "\" matched by "
                           << (row >= 0 ? RecogniserTable()[size_t(row)].name : "");
    }
}

TEST(Recognisers, ReplyAmongByteNoiseIsFound) {
    RecogniserInput in;
    // The CRLF ends whatever partial line the noise left, so the reply starts on a line of its
    // own.
    in.buffer = ByteNoise() + "\r\n" + Nmea("$PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0");
    RecogniserResult r;
    const int row = RunRecognisers(in, r);
    ASSERT_GE(row, 0);
    EXPECT_STREQ(RecogniserTable()[size_t(row)].name, "MTK");
    EXPECT_EQ(int(r.identity.family), int(FamMTK));
    EXPECT_EQ(r.identity.versionText, "MC-GB,0027,AXN_5.1.7_3333_19020118");
}

TEST(Recognisers, SirfHelpers) {
    // The frame that switches back to NMEA carries the rate big-endian with a checksum that
    // adds up for every rate, 4800 included.
    EXPECT_EQ(SirfSwitchToNmeaFrame(9600).toHex(),
              "a0a20018810201010001010105010101000100010001000100"
              "0025800139b0b3");
    EXPECT_TRUE(SirfSwitchToNmeaFrame(4800).endsWith(QByteArray::fromHex("0012c00166b0b3")));
    EXPECT_TRUE(IsSirfFrame(SirfSwitchToNmeaFrame(4800)));

    // A frame payload of three leading bytes, the version text and four NUL bytes of padding. The
    // NULs are not part of the returned text.
    QByteArray payload = QByteArray::fromHex("060010") + "GSD4e_4.1.2" + QByteArray(4, '\0');
    QByteArray buffer = "junk" + SimSirfFrame(payload) + "rest";
    EXPECT_EQ(FindSirfVersionString(buffer), std::optional<QByteArray>("GSD4e_4.1.2"));
    // The search consumes the bytes before the frame and the frame itself, leaving only what
    // followed.
    EXPECT_EQ(buffer, "rest");
    // A frame whose payload does not start like the one above yields no version.
    QByteArray other = SimSirfFrame(QByteArray::fromHex("0200")) + "x";
    EXPECT_FALSE(FindSirfVersionString(other));
}

// ---- The schedule and the completion, on a session that decodes without a port ----

class OfflineSession : public ::testing::Test {
protected:
    // Each test starts from an offline session already in the NMEA protocol state, so buffers are
    // decoded without a port.
    void SetUp() override {
        EnsureApplication();
        session.BeginOfflineSession();
        session.Pipeline().SetProtocolState(PsNmea);
    }
    // Members are built in declaration order. clock exists before scoped installs it, and prompts
    // exists before session takes it.
    ApplicationFirst app;
    ManualClock clock;
    ScopedClock scoped{clock};
    ScriptedPrompts prompts;
    Session session{prompts};
};

TEST_F(OfflineSession, SilentReceiverGetsFiveBurstsThenGivesUp) {
    FirmwareIdentity& id = session.Model().identity;
    std::vector<int> burstAt;
    // Records the query count from before a step whenever that step raised the burst count.
    auto note = [&](int before, int countBefore) {
        if (session.Ident().burstCount > countBefore) burstAt.push_back(before);
    };
    // NMEA recognised by the drain step: the first burst.
    int qc = id.queryCount, bursts = session.Ident().burstCount;
    // The first burst comes from NMEA being recognised, not from a tick.
    session.Ident().OnNmeaRecognised();
    note(qc, bursts);
    QString captionAtNine;
    for (int tick = 0; tick < 14; ++tick) {
        qc = id.queryCount;
        bursts = session.Ident().burstCount;
        clock.Advance(1000);
        session.OnSecondTick();
        note(qc, bursts);
        // Captures the caption from the tick that started at query count 9, when the receiver has
        // just been given up.
        if (qc == 9) captionAtNine = session.Caption();
        if (qc < 9) {
            EXPECT_TRUE(session.Caption().endsWith(QStringLiteral("V:0.99d8"))) << tick;
        }
    }
    // Bursts start at query counts 0, 2, 4, 6 and 8, one every two seconds and five in all, before
    // the schedule gives up.
    EXPECT_EQ(burstAt, (std::vector<int>{0, 2, 4, 6, 8}));
    // "?\?" keeps the two question marks from being read as a trigraph.
    EXPECT_EQ(captionAtNine, QStringLiteral("KORVANE GPSWisp V:0.99d8 (?\?)"));
    EXPECT_FALSE(id.armed);
    EXPECT_EQ(int(id.family), 0);
    // Given up: a reply arriving now is not looked at.
    QByteArray late = Nmea("$PGLOR,0,FIX,1.0");
    // After giving up, the chain refuses to run, and the caption keeps its unknown marker.
    EXPECT_FALSE(session.Ident().RunIdentificationChain(late));
    EXPECT_EQ(session.Caption(), QStringLiteral("KORVANE GPSWisp V:0.99d8 (?\?)"));
}

TEST_F(OfflineSession, CompletionFillsTheSession) {
    QByteArray buffer = Nmea("$PMTK705,AXN_5.1.6_3333_19052200,0006,MC-2100,1.0") + kGga;
    ASSERT_TRUE(session.Ident().RunIdentificationChain(buffer));
    const FirmwareIdentity& id = session.Model().identity;
    EXPECT_TRUE(id.identified);
    EXPECT_FALSE(id.armed);
    // The completion sets the display set to CsALL, while the table test for the same product
    // expects CsGPS_BDS as primarySet.
    EXPECT_EQ(int(id.displaySet), int(CsALL));
    EXPECT_EQ(session.Caption(),
              QStringLiteral("KORVANE GPSWisp V:0.99d8 (MC-2100,0006,AXN_5.1.6_3333_19052200)"));
    EXPECT_EQ(session.Status().Panel(10), QStringLiteral("MTK"));
    EXPECT_EQ(session.Monitor().Mode(), MonitorModel::DrawMode::Colour);
    EXPECT_EQ(session.Nmea().options.receiverFamily, FamMTK);
    const IdentifiedFeatures& ui = session.Model().features;
    EXPECT_EQ(ui.protocolRadio, "MTK");
    EXPECT_TRUE(ui.assistButtonVisible);
    EXPECT_TRUE(ui.warmOnOption);
    EXPECT_TRUE(ui.pmtk120Option);
    EXPECT_FALSE(ui.hdRawOption);
    // The easy query window is set two seconds past the current session second.
    EXPECT_EQ(session.Model().windows.easyQuery, session.Model().sessionSecond + 2);
    // Identified: later buffers are not examined again.
    QByteArray more = Nmea("$PGLOR,0,FIX,1.0");
    // Once identified, the chain returns false, and the family from the first match stays.
    EXPECT_FALSE(session.Ident().RunIdentificationChain(more));
    EXPECT_EQ(int(id.family), int(FamMTK));
}

TEST_F(OfflineSession, RtkCaptionAndRscLabel) {
    QByteArray rtk = Nmea("$PKVR,VER,KV,RTK_2.1.0");
    ASSERT_TRUE(session.Ident().RunIdentificationChain(rtk));
    EXPECT_EQ(session.Caption(),
              QStringLiteral("KORVANE GPSWisp V:0.99d8 (KORVANE RTK:RTK_2.1.0)"));
    EXPECT_EQ(session.Status().Panel(10), QStringLiteral("RTK"));

    // Starting a new offline session clears the identification, so the chain runs again for the
    // second reply.
    session.BeginOfflineSession();
    QByteArray rsc = Nmea("$PKVR,\"VURUVO.TMC\",GSW3.2.5");
    ASSERT_TRUE(session.Ident().RunIdentificationChain(rsc));
    EXPECT_EQ(session.Status().Panel(10), QStringLiteral("RSC"));
    EXPECT_EQ(session.Model().features.layoutHeight, 692);
}

TEST_F(OfflineSession, FmTunerReceiversShowTheirPunLines) {
    // Moves the session past the quiet window so that the sentence below reaches the monitor's
    // filtering rather than being held back.
    session.Model().sessionSecond = 10;  // past the version-reply quiet window
    const QByteArray pun = Nmea("$PUNV,RDS,1,2");
    // The sentence is trimmed of its line ending before dispatch.
    session.Dispatcher().DispatchSentence(pun.trimmed(), false);
    EXPECT_FALSE(session.Monitor().Contains("$PUNV,RDS"));  // not an FM/TMC receiver yet

    QByteArray rsc = Nmea("$PKVR,\"VURUVO.TMC\",GSW3.2.5");
    ASSERT_TRUE(session.Ident().RunIdentificationChain(rsc));
    session.Dispatcher().DispatchSentence(pun.trimmed(), false);
    EXPECT_TRUE(session.Monitor().Contains("$PUNV,RDS"));

    // The next connection starts without the FM/TMC layout.
    session.BeginOfflineSession();
    session.Model().sessionSecond = 10;
    // The layout flag from the earlier identification must not survive the new session, so this
    // line stays hidden.
    session.Dispatcher().DispatchSentence("$PUNV,RDS,3*00", false);
    EXPECT_FALSE(session.Monitor().Contains("$PUNV,RDS,3"));
}

TEST_F(OfflineSession, HedModelPrefixCarriesOverBatches) {
    QByteArray first = HedModel("HD9310_M0GB") + kGga;
    // The model frame alone does not identify, but the prefix is kept in the session for the next
    // call.
    EXPECT_FALSE(session.Ident().RunIdentificationChain(first));
    EXPECT_EQ(session.Model().idFlags.modelPrefix, "HD9310_M0GB-");
    QByteArray second = HedVersion("FW1.0.3", "HW9310.A");
    ASSERT_TRUE(session.Ident().RunIdentificationChain(second));
    EXPECT_EQ(session.Model().identity.versionText, "HD9310_M0GB-HW9310.A_FW1.0.3");
    EXPECT_EQ(session.Model().display.commandBoxText, "HEXCMD:");
    EXPECT_TRUE(session.Model().features.hdRawOption);
    // The config query is scheduled one second after the current session second.
    EXPECT_EQ(session.Model().hedConfigQueryAt, session.Model().sessionSecond + 1);
}

TEST_F(OfflineSession, DeadReckoningEngineSilentShowsTd) {
    QByteArray buffer = Nmea("$PINVMVER,R20200315,TD-XX,V2");
    ASSERT_TRUE(session.Ident().RunIdentificationChain(buffer));
    // The engine query was queued at identification. For three ticks the panel must not yet show
    // the fallback.
    for (int i = 0; i < 3; ++i) {
        session.OnSecondTick();
        EXPECT_NE(session.Status().Panel(11), QStringLiteral("TD")) << i;
    }
    // On the fourth tick with no engine reply, the panel shows "TD" and BDS is forced on the sky
    // view.
    session.OnSecondTick();
    EXPECT_EQ(session.Status().Panel(11), QStringLiteral("TD"));
    EXPECT_TRUE(session.Model().features.skyBdsForced);
}

TEST_F(OfflineSession, StDeadReckoningWithUnknownSourceWarnsAndStaysUnidentified) {
    session.Ident().stDrMode = true;
    QByteArray buffer = Nmea("$PSTMSETPAR,1500,STDB_X_1.0");
    EXPECT_FALSE(session.Ident().RunIdentificationChain(buffer));
    EXPECT_FALSE(session.Model().identity.identified);
    // The warning reaches the prompts with an "error:" prefix, with its double space kept as
    // written.
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("error:Can not  Identify DR type !")});
}

}  // namespace
