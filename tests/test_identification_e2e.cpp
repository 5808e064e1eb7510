// Firmware identification end to end: the program connects to a simulated receiver of each
// family over a real pseudo-terminal, sends its version query burst on the one-second schedule
// and must recognise the receiver from what comes back.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>

#include "TestSupport.h"
#include "app/Session.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 115200;
constexpr int kIdentifyTimeoutMs = 15000;

struct E2eCase {
    const char* profile;
    const char* label;  // status panel 10
    const char* version;
    int primarySet;
    std::function<void(const Session&, const SimulatedReceiver&)> check = {};
};

void PrintTo(const E2eCase& c, std::ostream* os) {
    *os << c.profile;
}

// The receiver heard `bytes` from the program within the time-out.
bool Heard(const SimulatedReceiver& sim, const QByteArray& bytes, int timeoutMs = 3000) {
    return WaitUntil([&] { return sim.ReceivedFromHost().contains(bytes); }, timeoutMs);
}

const std::vector<E2eCase>& Cases() {
    static const std::vector<E2eCase> cases = {
        {"mtk", "MTK", "MC-GB,0027,AXN_5.1.7_3333_19020118", CsGPS_BDS,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_TRUE(s.Model().identity.mtkEpo);
             EXPECT_EQ(s.Model().identity.epoDays, 14);
             EXPECT_DOUBLE_EQ(s.Model().identity.axnVersion, 5.1);
             EXPECT_TRUE(s.Model().features.assistButtonVisible);
             // The EASY status query goes out two seconds after the match; the reply shows.
             EXPECT_TRUE(Heard(sim, "$PMTK869,0*29\r\n"));
             EXPECT_TRUE(WaitUntil(
                 [&] { return s.Status().Panel(11) == QStringLiteral("EASY:On(3)"); }, 3000))
                 << s.Status().Panel(11).toStdString();
         }},
        {"ublox", "ublox", "ublox:ROM CORE 3.01 (107888)_00080000", CsGPS_GLONASS,
         [](const Session& s, const SimulatedReceiver&) {
             EXPECT_EQ(s.Model().display.commandBoxText, "HEXCMD:");
             EXPECT_FALSE(s.Model().features.assistButtonVisible);
         }},
        {"ttt", "TTT", "TechToTop:TD1030 V2.3.0_TD1030,GPS;BDS", CsGPS},
        {"sirf", "SiRF", "SC-GSW3.5.0_3.5.00.00-SDK003P1.00a", CsGPS},
        {"sirf5", "SiRF5", "SiRF V: 5xp__5.5.2-R32+5xpt_5.5.2-R32", CsGPS_GLONASS},
        {"sirf4", "SiRF4", "SiRF IV: GSD4e_4.1.2-P1 R+ 11/15/2011", CsGPS},
        {"sirf4_binary", "SiRF4", "SiRF IV: GSD4e_4.1.2-P1_SDK_RPATCH.01", CsGPS,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_TRUE(s.Model().identity.sgee);
             EXPECT_TRUE(s.Model().identity.vuRuvo);
             EXPECT_TRUE(s.Model().idFlags.sirfSdk);
             // Both ends are back on NMEA at the rate they had.
             EXPECT_EQ(s.Port().GetPortBaud(), kBaud);
             EXPECT_TRUE(WaitUntil([&] { return !sim.InSirfBinary(); }, 2000));
             EXPECT_EQ(sim.DeviceBaud(), kBaud);
             EXPECT_FALSE(s.Pipeline().receiveHandlingSuspended);
         }},
        {"st", "ST", "STGG.B_T3_4.6.14", CsGPS_GLONASS,
         [](const Session& s, const SimulatedReceiver&) {
             EXPECT_TRUE(s.Model().idFlags.noChecksum);
             EXPECT_EQ(s.Model().features.protocolRadio, "ST");
         }},
        {"hed", "HED", "HD8120_N1GB-HW8120.A_FW3.0.2", CsGPS_BDS,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_TRUE(s.Model().identity.hdAgps);
             EXPECT_TRUE(s.Model().identity.commandPanel);
             EXPECT_EQ(s.Model().idFlags.modelPrefix, "HD8120_N1GB-");
             EXPECT_TRUE(Heard(sim, QByteArray::fromHex("f1d90643000049e1")));
         }},
        {"hed_text", "HED", "FW_3.4.5,HD8040", CsGPS,
         [](const Session& s, const SimulatedReceiver&) { EXPECT_TRUE(s.Model().identity.hdAgps); }},
        {"ag", "AG", "AG3335MN_V3.5.0_AG3335_20230601_SDK_GNSS", CsALL,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_TRUE(s.Model().identity.airohaEpo);
             EXPECT_TRUE(s.Model().features.gnssSelectionShown);
             EXPECT_TRUE(Heard(sim, "$PAIR491*36\r\n"));  // the EASY status query
         }},
        {"rtk", "RTK", "RTK_2.1.0", CsALL,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_TRUE(s.Model().identity.commandPanel);
             EXPECT_TRUE(s.Model().features.ntripButtonShown);
             EXPECT_TRUE(Heard(sim, "$ZUVE,INJ,1*60\r\n"));
         }},
        {"rtk_df", "RTK_DF", "RTK_DF,V2.0.1", CsGPS_BDS,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_TRUE(s.Model().features.headingLabelsShown);
             EXPECT_TRUE(Heard(sim, "$ZUVE,GETDIST*6C\r\n"));
         }},
        {"furuno", "Furuno", "ENP627,4.01.001,GN-87", CsGPS_GLONASS},
        {"mxt", "MXT", "MXT906B,V1.2.0", CsGPS_BDS,
         [](const Session& s, const SimulatedReceiver&) {
             EXPECT_TRUE(s.Model().identity.antennaReport);
         }},
        {"unav", "uNav", "AB-V1.2,UC-6226", CsGPS},
        {"ah", "AH", "AH:AH1,2.0,UBP3", CsGPS},
        {"bcm", "BCM", "BCM47511", CsGPS},
        {"tdk_dr", "TDK_DR", "R20200315,GL-2.1,V3", CsGPS_BDS,
         [](const Session& s, const SimulatedReceiver&) {
             EXPECT_EQ(s.Model().idFlags.drGeneration, 2);
             EXPECT_EQ(int(s.Model().engineFamily), int(FamTTT));
         }},
        {"cm2", "CM2", "CM2.CMS_V1.0.5", CsGPS_GLONASS,
         [](const Session& s, const SimulatedReceiver&) {
             EXPECT_TRUE(s.Model().identity.mtkEpo);
             EXPECT_TRUE(s.Model().features.compassShown);
         }},
        {"tmc", "TMC", "KVTMC_R1.2", CsGPS,
         [](const Session& s, const SimulatedReceiver&) {
             EXPECT_EQ(s.Status().Panel(1), QStringLiteral("TMC Baud Rate :%1").arg(kBaud));
             EXPECT_EQ(s.Model().features.fmTunerLabel, "AR1200");
             // The monitor switches to the FM/TMC colours, and "$PUN" lines are no longer
             // kept out of it.
             EXPECT_TRUE(s.Monitor().TmcColours());
             EXPECT_EQ(s.Monitor().ColourOf("$GPRTR,1"), MonitorModel::TmcColour("RTR"));
             EXPECT_NE(s.Monitor().ColourOf("$GPRTR,1"), MonitorModel::SentenceColour("$GPRTR,1"));
             EXPECT_GE(s.Model().dispatchOptions.layoutMode, 5);
         }},
        // Answers only the third query: identified after the third burst, two seconds apart.
        {"mtk_late", "MTK", "MC-GB,0027,AXN_5.1.7_3333_19020118", CsGPS_BDS,
         [](const Session& s, const SimulatedReceiver& sim) {
             EXPECT_EQ(s.Ident().burstCount, 3);
             // Bursts went out at query counts 0, 2 and 4: the first one was not lost while
             // the one-second tick was still starting.
             EXPECT_EQ(s.Model().identity.queryCount, 5);
             EXPECT_EQ(sim.ReceivedFromHost().count("$PMTK605*31"), 3);
         }},
        // Answers both the MediaTek and the SiRF query: the earlier recogniser wins.
        {"mtk_sirf", "MTK", "MC-GB,0027,AXN_5.1.7_3333_19020118", CsGPS_BDS},
    };
    return cases;
}

class IdentificationE2e : public ::testing::TestWithParam<E2eCase> {};

TEST_P(IdentificationE2e, IdentifiesTheReceiver) {
    const E2eCase& c = GetParam();
    EnsureApplication();
    SimOptions options;
    options.family = c.profile;
    options.baud = kBaud;
    options.rateHz = 10;
    SimulatedReceiver sim(options);
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();

    ScriptedPrompts prompts;
    Session session(prompts);
    session.SelectPort(sim.SlavePath(), session.SelectedBaud());
    session.SelectBaud(kBaud);
    session.ToggleConnection();
    ASSERT_TRUE(session.IsConnected());

    ASSERT_TRUE(WaitUntil([&] { return session.Model().identity.identified; }, kIdentifyTimeoutMs))
        << "queries sent: " << session.Ident().burstCount;
    const FirmwareIdentity& id = session.Model().identity;
    EXPECT_EQ(session.Ident().matchedBy.isEmpty(), false);
    EXPECT_EQ(session.Status().Panel(10), QString::fromLatin1(c.label));
    EXPECT_EQ(id.versionText, QByteArray(c.version));
    EXPECT_EQ(int(id.primarySet), c.primarySet);
    EXPECT_FALSE(id.armed);
    const QString opening = id.family == FamRTK ? " (KORVANE RTK:" : " (";
    EXPECT_EQ(session.Caption(),
              "KORVANE GPSWisp V:0.99d8" + opening + QString::fromLatin1(c.version) + ")");
    EXPECT_EQ(session.Monitor().Mode(), MonitorModel::DrawMode::Colour);
    EXPECT_EQ(int(session.Nmea().options.receiverFamily), int(id.family));
    if (c.check) c.check(session, sim);

    session.ToggleConnection();
    sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(Families, IdentificationE2e, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.profile); });

}  // namespace

// A receiver that answers no query gets five bursts, two seconds apart, then the caption says
// the version is unknown and no more queries go out.
TEST(IdentificationSchedule, SilentReceiverGetsFiveBurstsOnTheWire) {
    SimOptions options;
    options.family = "silent";
    options.baud = kBaud;
    ConnectedSim rig(options);
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.session.IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return rig.session.Caption().endsWith(" (?\?)"); }, 20000))
        << rig.session.Caption().toStdString();
    EXPECT_EQ(rig.sim.ReceivedFromHost().count("$PMTK605*31"), 5);
    EXPECT_EQ(rig.sim.ReceivedFromHost().count("$PSRF125*21"), 5);
    RunEventsFor(2500);  // given up: nothing more is asked
    EXPECT_EQ(rig.sim.ReceivedFromHost().count("$PMTK605*31"), 5);
    EXPECT_FALSE(rig.session.Model().identity.armed);
}

// A module with its maker's own firmware forwards the receiver's data: a double click on the
// status label sends "+" five times, 600 ms apart, and the receiver is identified over again.
TEST(IdentificationSchedule, EscapeFromForwardModeIdentifiesTheReceiverAgain) {
    SimOptions options;
    options.family = "sirf4_binary";
    options.baud = kBaud;
    ConnectedSim rig(options);
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(WaitUntil([&] { return rig.session.Model().identity.identified; }, 20000));
    RunEventsFor(2500);  // the follow-up queries of identification
    ASSERT_TRUE(rig.session.Model().identity.vuRuvo) << rig.session.Caption().toStdString();
    const QString caption = rig.session.Caption();
    rig.sim.ClearReceivedFromHost();

    rig.session.Console().EscapeFromForwardMode();
    EXPECT_EQ(rig.session.Status().Panel21(), "Escape from forward mode");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(WaitUntil([&] { return rig.sim.ReceivedFromHost().count('+') == 5; }, 6000));
    EXPECT_GE(clock.elapsed(), 4 * 600 - 100);  // one "+" per 600 ms tick
    ASSERT_TRUE(WaitUntil([&] { return rig.sim.ReceivedFromHost().contains("$PSRF125*21"); }, 2000))
        << rig.sim.ReceivedFromHost().toStdString();
    const QByteArray heard = rig.sim.ReceivedFromHost();
    EXPECT_LT(heard.lastIndexOf('+'), heard.indexOf("$PSRF125*21"));  // the burst comes after
    EXPECT_EQ(rig.session.Status().Panel21(), "");
    ASSERT_TRUE(WaitUntil([&] { return rig.session.Model().identity.identified; }, 20000));
    EXPECT_EQ(rig.session.Caption(), caption);
}
