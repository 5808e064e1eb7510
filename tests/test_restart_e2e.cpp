// Restarts end to end: the program identifies a simulated receiver of each family over a real
// pseudo-terminal, sends the restart the toolbar button sends, and times the first fix after it.
// The bytes the receiver heard are written out here literally, in each family's dialect.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Session.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 115200;

// "*" and the two checksum digits of an NMEA body, worked out here on their own.
QByteArray WithChecksum(const QByteArray& body) {
    uint8_t x = 0;
    for (qsizetype i = 1; i < body.size(); ++i) x ^= uint8_t(body[i]);
    return body + '*' + QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
}

QByteArray SirfReset(int kind) {
    return WithChecksum("$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12," +
                        QByteArray::number(kind));
}

// Where the TTFF is counted from.
enum class Timing {
    Acknowledged,  // the receiver's acknowledgement, to the millisecond
    FirstTick,     // the first one-second tick after the command, to the millisecond
    Counted,       // whole seconds the tick counts from the command
};

struct RestartCase {
    const char* profile;
    RestartKind kind;
    QByteArray heard;  // exactly what goes out for the restart
    Timing timing;
    bool restarts = true;  // the receiver restarts at all
};

void PrintTo(const RestartCase& c, std::ostream* os) {
    *os << c.profile;
}

const std::vector<RestartCase>& Cases() {
    static const std::vector<RestartCase> cases = {
        {"mtk", RestartKind::Cold, "$PMTK103*30\r\n", Timing::Acknowledged},
        {"cm2", RestartKind::Warm, "$PMTK102*31\r\n", Timing::Acknowledged},
        {"sirf", RestartKind::Warm, SirfReset(2) + "\r\n", Timing::Acknowledged},
        // SiRF IV says nothing back: the count starts at the next tick.
        {"sirf4", RestartKind::Cold, "\r\n" + SirfReset(4) + "\r\n", Timing::FirstTick},
        {"sirf5", RestartKind::Hot, "\r\n" + SirfReset(1) + "\r\n", Timing::Acknowledged},
        {"ublox", RestartKind::Hot, QByteArray::fromHex("b56206040400000002001068"), Timing::Acknowledged},
        {"hed", RestartKind::Cold, QByteArray::fromHex("f1d906400100014822"), Timing::Acknowledged},
        {"st", RestartKind::Warm, "$PSTMWARM\r\n", Timing::Acknowledged},
        {"ag", RestartKind::Cold, "$PAIR006*3C\r\n", Timing::Acknowledged},
        {"rtk", RestartKind::Hot, "$PAIR004*3E\r\n", Timing::Acknowledged},
        {"rtk_df", RestartKind::Cold, WithChecksum("$ZUVE,RESTART,0,3") + "\r\n", Timing::Acknowledged},
        {"furuno", RestartKind::Cold, "$PERDAPI,RESTART,COLD*08\r\n", Timing::Acknowledged},
        {"mxt", RestartKind::Warm, "$RESET,1,1\r\n", Timing::Acknowledged},
        {"unav", RestartKind::Cold, "$PUNV,START,COLD*59\r\n", Timing::Acknowledged},
        {"ah", RestartKind::Hot, "$PUNV,START,HOT*0E\r\n", Timing::Counted},
        {"ttt", RestartKind::Cold, "$CCSIR,3,1*4A\r\n", Timing::Counted},
        // Any line while the receiver reports no fix stands for its acknowledgement.
        {"tdk_dr", RestartKind::Warm, "$CCSIR,3,2*49\r\n", Timing::Acknowledged},
        {"tdk_dr_rtk", RestartKind::Hot, WithChecksum("$ZUVE,RTK4671,HOT") + "\r\n", Timing::Acknowledged},
        // No restart command is known for these receivers: only the line end goes out.
        {"bcm", RestartKind::Cold, "\r\n", Timing::Counted, false},
    };
    return cases;
}

class RestartE2e : public ::testing::TestWithParam<RestartCase> {};

TEST_P(RestartE2e, SendsTheFamilysRestartAndTimesTheFix) {
    const RestartCase& c = GetParam();
    SimOptions options;
    options.family = c.profile;
    options.baud = kBaud;
    options.rateHz = 10;
    options.ttffSeconds = 0;
    options.restartTtff = SimTtffSettings{2.0, 2.4, 2.8, 3.2, 0.0, 1};
    ConnectedSim rig(options);
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    SimulatedReceiver& sim = rig.sim;
    Session& session = rig.session;
    ASSERT_TRUE(session.IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return session.Model().identity.identified && session.Nmea().state.fixValid; },
                          15000));
    // The follow-up queries of identification are done before the restart is judged.
    RunEventsFor(2500);
    sim.ClearReceivedFromHost();

    ASSERT_TRUE(session.RestartReceiver(c.kind));
    ASSERT_TRUE(WaitUntil([&] { return sim.ReceivedFromHost().contains(c.heard); }, 3000))
        << sim.ReceivedFromHost().toHex(' ').constData();
    EXPECT_EQ(sim.ReceivedFromHost().count(c.heard), 1);
    if (!c.restarts) {
        RunEventsFor(1000);
        EXPECT_EQ(sim.RestartCount(SimRestartKind(int(c.kind))), 0);
        EXPECT_EQ(sim.ReceivedFromHost(), c.heard);
        return;
    }

    // Status panel 5 shows the time once the first fix after the restart is in.
    ASSERT_TRUE(WaitUntil([&] { return session.Ttff().LastResult().has_value(); }, 12000))
        << "panel 5: " << session.Status().Panel(5).toStdString();
    const auto restart = sim.LastRestart();
    ASSERT_TRUE(restart.has_value());
    const TtffResult& result = *session.Ttff().LastResult();
    SCOPED_TRACE(MonitorTail(session, 60));
    EXPECT_EQ(result.kind, int(c.kind));
    const QString tag = QString::fromLatin1(RestartTag(c.kind));
    EXPECT_TRUE(session.Status().Panel(5).startsWith("Fix " + tag + ":"))
        << session.Status().Panel(5).toStdString();
    EXPECT_EQ(result.msPrecision, c.timing != Timing::Counted);
    switch (c.timing) {
    case Timing::Acknowledged:
        // From the acknowledgement to the fix: the receiver's own TTFF, found at its next
        // output epoch (0.1 s) and delivered over the line.
        EXPECT_GE(result.TtffSeconds(), restart->ttffSeconds - 0.05);
        EXPECT_LE(result.TtffSeconds(), restart->ttffSeconds + 0.4);
        EXPECT_TRUE(session.Status().Panel(5).contains(":+"));
        break;
    case Timing::FirstTick:
        // The tick comes up to a second after the command the receiver started from.
        EXPECT_GE(result.TtffSeconds(), restart->ttffSeconds - 1.05);
        EXPECT_LE(result.TtffSeconds(), restart->ttffSeconds + 0.4);
        break;
    case Timing::Counted:
        // Whole seconds the tick counted since the command.
        EXPECT_NEAR(result.TtffSeconds(), restart->ttffSeconds, 1.6);
        break;
    }
    EXPECT_TRUE(result.satellitesUsed.has_value());
    session.ToggleConnection();
    sim.Stop();
}

INSTANTIATE_TEST_SUITE_P(Families, RestartE2e, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.profile); });

// A campaign over the pseudo-terminal: every run restarts the receiver, waits for its fix and
// the settle time, and the statistics hold the receiver's own TTFFs.
TEST(CampaignE2e, ThreeColdStartsInARow) {
    SimOptions options;
    options.family = "mtk";
    options.baud = kBaud;
    options.rateHz = 10;
    options.ttffSeconds = 0;
    options.restartTtff = SimTtffSettings{1.0, 1.5, 2.0, 2.5, 0.3, 7};
    ConnectedSim rig(options);
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    SimulatedReceiver& sim = rig.sim;
    Session& session = rig.session;
    ASSERT_TRUE(session.Campaign().Start(4, 3, 1));
    ASSERT_TRUE(WaitUntil([&] { return !session.Campaign().IsRunning(); }, 45000))
        << session.Campaign().Runs().size() << " runs done";
    const auto& runs = session.Campaign().Runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(sim.RestartCount(SimRestartKind::Cold), 3);
    for (const TtffRun& run : runs) {
        EXPECT_TRUE(run.ok) << run.result.toStdString();
        ASSERT_TRUE(run.ttffMs.has_value());
        EXPECT_GT(*run.ttffMs, 1300);  // 2.0 s less 30 %
        EXPECT_LT(*run.ttffMs, 3000);
        EXPECT_TRUE(run.ackAfterMs.has_value());
    }
    const TtffSummary summary = session.Campaign().Summary();
    EXPECT_EQ(summary.count, 3);
    EXPECT_EQ(summary.failures, 0);
    EXPECT_LE(*summary.min, *summary.median);
    EXPECT_LE(*summary.median, *summary.max);
    session.ToggleConnection();
    sim.Stop();
}

}  // namespace
