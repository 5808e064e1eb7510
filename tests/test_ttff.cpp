// TTFF measurement: arming on a restart, the acknowledge as the start, the fix that ends it, the
// whole-second timer without an acknowledge, the HDOP criterion, the tick wrap and the trace.
// The receiver's lines go through the real dispatcher and parser of an offline session, so the
// acknowledge capture, the fix flag and the DOPs are the ones the program really keeps.
#include <gtest/gtest.h>

#include <QStringList>
#include <cmath>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "control/TtffMeasurement.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaChecksum.h"

namespace {

QByteArray Line(const QByteArray& body) {
    return body + NmeaChecksumText(body);
}

const QByteArray kGgaFix =
    Line("$GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const QByteArray kGgaNoFix = Line("$GPGGA,120000.00,,,,,0,00,,,M,,M,,");
const QByteArray kRmcFix = Line("$GPRMC,120001.00,A,4807.038,N,01131.000,E,0.1,84.4,230394,,");
const QByteArray kMtkAck = "$PMTK010,001*2E";

QByteArray Gsa(const char* dops) {
    return Line(QByteArray("$GPGSA,A,3,01,02,03,04,05,06,,,,,,,") + dops);
}

// The session reads NMEA from a receiver identified as of the family, ten seconds in.
void TakeAsIdentified(Session& s, ReceiverFamily family) {
    s.Pipeline().SetProtocolState(PsNmea);
    s.Model().identity.family = family;
    s.Model().identity.identified = true;
    s.Model().identity.armed = false;
    s.Model().sessionSecond = 10;
}

// An offline session with an identified receiver and a measurement wired the way the session
// wires it: every typed sentence and the restart acknowledge come from the dispatcher.
struct TtffRig {
    explicit TtffRig(ReceiverFamily family) {
        TakeAsIdentified(s, family);
        s.Hooks().ttffSentence = [this](int type) { ttff.OnTtffSentence(type); };
        s.Hooks().restartAcknowledged = [this] { ttff.OnRestartAcknowledged(); };
    }
    void Dispatch(const QByteArray& line) { s.Dispatcher().DispatchSentence(line, false); }
    void After(qint64 ms, const QByteArray& line) {
        clock.Advance(ms);
        Dispatch(line);
    }
    // One second of the session: the counter, then the TTFF timer.
    void Tick() {
        ++s.Model().sessionSecond;
        ttff.OnTtffTick();
    }
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) Tick();
    }
    QString Panel5() const { return s.Status().Panel(5); }

    OfflineSession o;
    Session& s = o.session;
    ManualClock& clock = o.clock;
    std::vector<TtffResult> results;
    QStringList traced;
    int factorySeconds = 0;
    TtffMeasurement ttff{s.Model(), s.Nmea(), s.Status(),
                         TtffHost{[this](const QByteArray& t) { traced << QString::fromLatin1(t); },
                                  [this](const TtffResult& r) { results.push_back(r); },
                                  [this] { return factorySeconds; },
                                  {},
                                  {},
                                  {}}};
};

TEST(TtffMeasurement, AcknowledgedHotStartShowsTheFixTimeFromTheAcknowledge) {
    TtffRig rig(FamMTK);
    rig.Dispatch(kGgaFix);  // the fix from before the restart
    rig.ttff.ArmTtff(TtffHot, "(H)");
    EXPECT_TRUE(rig.s.Model().requests.ttffArmed) << "the acknowledge capture is armed";

    rig.After(120, kMtkAck);
    EXPECT_EQ(rig.s.Model().restartAckTime.tick, rig.ttff.State().sentTick + 120);
    EXPECT_FALSE(rig.ttff.State().waitingForFixLoss);

    // 2.5 s after the command the fix comes, RMC first: 2.38 s after the acknowledge.
    rig.After(2380, kRmcFix);
    EXPECT_EQ(rig.Panel5(), "Fix (H):+00:00:02.3");
    EXPECT_FALSE(rig.s.Model().requests.ttffArmed);
    EXPECT_TRUE(rig.results.empty()) << "satellites and HDOP come with the GGA";

    rig.After(10, kGgaFix);
    ASSERT_EQ(rig.results.size(), 1u);
    const TtffResult& r = rig.results[0];
    EXPECT_EQ(r.kind, TtffHot);
    EXPECT_EQ(r.ackAfterMs, 120);
    EXPECT_EQ(r.ttffMs, 2380) << "stamped at the RMC, not at the GGA after it";
    EXPECT_TRUE(r.msPrecision);
    EXPECT_EQ(r.satellitesUsed, 8);
    EXPECT_EQ(r.hdop, 0.9);

    // The measurement is over: later fixes and ticks leave the figure alone.
    rig.Tick();
    rig.After(1000, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (H):+00:00:02.3");
    EXPECT_EQ(rig.results.size(), 1u);
}

// The acknowledgement and the fix count from when their bytes came from the port, not from
// when the drain step got round to the lines: the session's own measurement, fed through its
// receive pipeline, with the fix's GGA split over two reads and drained late.
TEST(TtffMeasurement, TimesTheAcknowledgeAndTheFixFromTheirArrival) {
    ApplicationFirst app;
    ManualClock clock;
    ScopedClock scoped(clock);
    PtyPeer peer;  // an open port; the test puts the received bytes into the ring itself
    ScriptedPrompts prompts;
    Session s(prompts);
    s.SelectPort(peer.SlavePath(), 9600);
    s.ToggleConnection();
    ASSERT_TRUE(s.IsConnected());
    TakeAsIdentified(s, FamMTK);
    s.Dispatcher().DispatchSentence(kGgaFix, false);  // the fix from before the restart
    s.Ttff().ArmTtff(TtffHot, "(H)");
    const qint64 sent = s.Ttff().State().sentTick;
    ASSERT_TRUE(s.Ttff().State().armed);

    clock.Advance(100);
    s.Pipeline().PushToRing(kMtkAck + "\r\n");
    clock.Advance(1);
    s.Pipeline().DrainStep();
    EXPECT_EQ(s.Model().restartAckTime.tick, sent + 100);

    clock.Advance(1999);  // 2000 ms after the acknowledgement
    const QByteArray gga = kGgaFix + "\r\n";
    s.Pipeline().PushToRing(gga.first(30));
    clock.Advance(5);
    s.Pipeline().PushToRing(gga.sliced(30));  // the line ends in this read
    clock.Advance(33);
    s.Pipeline().DrainStep();
    ASSERT_TRUE(s.Ttff().LastResult().has_value());
    const TtffResult& r = *s.Ttff().LastResult();
    EXPECT_EQ(r.ackAfterMs, 100);
    EXPECT_EQ(r.ttffMs, 2005);
    EXPECT_EQ(r.fixTick, sent + 2105);
    EXPECT_EQ(s.Status().Panel(5), "Fix (H):+00:00:02.0");
    s.ToggleConnection();
}

// The second tick can fall between the fix's RMC and its GGA (the epoch split across reads):
// the satellites still come from that GGA. A receiver without GGA gets the GSA's count a tick
// later.
TEST(TtffMeasurement, TheFixsGgaMayComeAfterATick) {
    TtffRig rig(FamMTK);
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffHot, "(H)");
    rig.After(100, kMtkAck);
    rig.After(1500, kRmcFix);
    rig.Tick();
    EXPECT_TRUE(rig.results.empty());
    rig.After(20, kGgaFix);
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].satellitesUsed, 8);
    EXPECT_EQ(rig.results[0].ttffMs, 1500);

    TtffRig rmcOnly(FamMTK);
    rmcOnly.Dispatch(kGgaFix);
    rmcOnly.ttff.ArmTtff(TtffHot, "(H)");
    rmcOnly.After(100, kMtkAck);
    rmcOnly.After(10, Gsa("1.5,0.8,1.2"));
    rmcOnly.After(1500, kRmcFix);
    rmcOnly.Tick();
    EXPECT_TRUE(rmcOnly.results.empty());
    rmcOnly.Tick();
    ASSERT_EQ(rmcOnly.results.size(), 1u);
    EXPECT_EQ(rmcOnly.results[0].satellitesUsed, 6);
    EXPECT_EQ(rmcOnly.results[0].hdop, 0.8);
}

TEST(TtffMeasurement, WithoutAcknowledgeTheTickCountsWholeSeconds) {
    TtffRig rig(FamMTK);
    rig.factorySeconds = 2;  // a baud search after the restart counts too
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffCold, "(C)");
    rig.Tick();  // second 11: the hold-off is over
    rig.After(200, kGgaNoFix);
    EXPECT_TRUE(rig.ttff.State().armed);
    EXPECT_FALSE(rig.ttff.State().waitingForFixLoss);

    rig.Ticks(4);
    EXPECT_EQ(rig.Panel5(), "Timer(C):00:00:06");
    rig.After(300, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (C):00:00:06");
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].ttffMs, 6000);
    EXPECT_FALSE(rig.results[0].msPrecision);
    EXPECT_FALSE(rig.results[0].ackAfterMs.has_value());
}

TEST(TtffMeasurement, WarmStartIgnoresSentencesOfTheCommandsSecond) {
    TtffRig rig(FamMTK);
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffWarm, "(W)");
    // Still second 10: the receiver's last epochs from before the restart.
    rig.After(100, kGgaNoFix);
    rig.After(100, kGgaFix);
    EXPECT_TRUE(rig.ttff.State().waitingForFixLoss);
    EXPECT_EQ(rig.Panel5(), "");

    rig.Tick();  // second 11
    rig.After(100, kGgaNoFix);
    rig.Ticks(2);
    EXPECT_EQ(rig.Panel5(), "Timer(W):00:00:02");
    rig.After(100, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (W):00:00:02");
}

TEST(TtffMeasurement, HdopAboveTheLimitKeepsTheTimerRunning) {
    TtffRig rig(FamMTK);
    rig.ttff.options.hdopLimitOn = true;
    rig.ttff.options.hdopLimit = 3.0;
    rig.ttff.ArmTtff(TtffHot, "(H)");
    rig.After(100, kMtkAck);

    rig.After(1000, kGgaFix);
    rig.After(10, Gsa("5.0,3.2,3.8"));
    EXPECT_EQ(rig.Panel5(), "");
    rig.Tick();
    EXPECT_EQ(rig.Panel5(), "Timer(H):00:00:01");
    EXPECT_TRUE(rig.ttff.State().timerRunning);

    rig.After(1000, kGgaFix);
    rig.After(10, Gsa("4.0,3.0,2.6"));  // on the limit: counts
    EXPECT_EQ(rig.Panel5(), "Fix (H):+00:00:02.0");
}

TEST(TtffMeasurement, FixCriterion) {
    const TtffOptions off{false, 3.0};
    const TtffOptions on{true, 3.0};
    const TtffOptions noNumber{true, std::numeric_limits<double>::quiet_NaN()};
    struct Case {
        TtffOptions options;
        double hdop, pdop, vdop;
        bool holds;
    } cases[] = {
        {off, 9.9, 12.0, 8.0, true},   // no limit: any valid fix
        {on, 3.0, 4.0, 2.6, true},     // on the limit
        {on, 3.0001, 4.0, 2.6, true},  // within the allowance
        {on, 3.0002, 4.0, 2.6, false},    {on, 3.2, 5.0, 3.8, false},
        {on, 1.0, 0.0, 1.0, false},        // a DOP missing from the GSA
        {noNumber, 9.9, 12.0, 8.0, true},  // the limit field holds no number
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixCriterionHolds(c.options, c.hdop, c.pdop, c.vdop), c.holds)
            << c.options.hdopLimitOn << " " << c.hdop << " " << c.pdop << " " << c.vdop;
}

TEST(TtffMeasurement, HotStartThatKeepsItsFixEndsAfterTheMinimumWait) {
    TtffRig rig(FamMTK);
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffHot, "(H)");
    for (int second = 1; second <= 3; ++second) {
        rig.After(1000, kGgaFix);
        rig.Tick();
        EXPECT_EQ(rig.Panel5(), "") << "second " << second;
    }
    rig.After(1000, kGgaFix);
    EXPECT_TRUE(rig.ttff.State().waitingForFixLoss);
    rig.Tick();  // 4 > 3 seconds with the fix kept
    EXPECT_FALSE(rig.ttff.State().waitingForFixLoss);
    rig.After(1000, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (H):00:00:01");
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_EQ(rig.results[0].ttffMs, 1000);
}

TEST(TtffMeasurement, TickWrapTakesTheDifferenceModulo2To32AndReportsIt) {
    {
        TtffRig rig(FamMTK);
        rig.clock.Advance((qint64(1) << 32) - 1000 - rig.clock.TickMs());
        rig.ttff.ArmTtff(TtffHot, "(H)");
        rig.After(120, kMtkAck);   // t0 = 2^32 - 880
        rig.After(2380, kGgaFix);  // the 32-bit counter reads 1500
        EXPECT_EQ(rig.Panel5(), "Fix (H):+00:00:02.3");
        EXPECT_EQ(rig.ttff.ReportLines(), QStringList{" *-*(4294966416,1500,2380)"});
        ASSERT_EQ(rig.results.size(), 1u);
        EXPECT_EQ(rig.results[0].ttffMs, 2380);
    }
    // Without a wrap there is no report line.
    TtffRig plain(FamMTK);
    plain.ttff.ArmTtff(TtffHot, "(H)");
    plain.After(120, kMtkAck);
    plain.After(2380, kGgaFix);
    EXPECT_TRUE(plain.ttff.ReportLines().isEmpty());
}

TEST(TtffMeasurement, ReceiverWithoutAcknowledgeStartsAtTheFirstTick) {
    TtffRig rig(FamSiRF4);
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffCold, "(C)");
    const qint64 sent = rig.clock.TickMs();
    rig.clock.Advance(400);
    rig.Tick();
    EXPECT_EQ(rig.s.Model().restartAckTime.tick, sent + 400);

    rig.After(100, kGgaNoFix);
    rig.After(100, "$PSRF150,1*3E");  // a late acknowledge does not move the start
    EXPECT_EQ(rig.s.Model().restartAckTime.tick, sent + 400);
    rig.After(29800, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (C):+00:00:30.0");
    ASSERT_EQ(rig.results.size(), 1u);
    EXPECT_FALSE(rig.results[0].ackAfterMs.has_value()) << "the tick is no acknowledge";
    EXPECT_EQ(rig.results[0].ttffMs, 30000);
}

TEST(TtffMeasurement, HedFixWithin300MsOfTheAcknowledgeIsTheOldFix) {
    TtffRig rig(FamHED);
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffHot, "(H)");
    rig.After(50, Line("$GNTXT,02,01,02,RESET"));
    ASSERT_TRUE(rig.s.Model().restartAckTime.IsHeld());

    rig.After(100, kGgaFix);  // still the fix from before the restart
    EXPECT_EQ(rig.Panel5(), "");
    EXPECT_TRUE(rig.ttff.State().armed) << "re-armed";
    EXPECT_TRUE(rig.results.empty());

    rig.After(100, kGgaNoFix);
    rig.After(2800, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (H):+00:00:03.0");
    EXPECT_EQ(rig.results.size(), 1u);
}

TEST(TtffMeasurement, RtkDeadReckoningModuleCountsOnlyAfterReportingNoFix) {
    TtffRig rig(FamTDK_DR);
    rig.s.Model().identity.rtk4671 = true;
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffHot, "(H)");
    rig.After(100, Line("$PKVR,RTK4671,RESTART"));
    ASSERT_TRUE(rig.s.Model().restartAckTime.IsHeld());
    rig.After(100, kGgaFix);  // the module keeps its fix through the acknowledge
    EXPECT_EQ(rig.Panel5(), "");
    rig.After(100, kGgaNoFix);
    rig.After(1700, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "Fix (H):+00:00:01.9");
}

TEST(TtffMeasurement, TraceModeCyclesAndTracesTheStartAndTheFix) {
    TtffRig rig(FamAG);
    QStringList panel17;
    for (int click = 0; click < 4; ++click) {
        rig.ttff.CycleTraceMode();
        panel17 << rig.s.Status().Panel(17);
    }
    EXPECT_EQ(panel17, (QStringList{"TD(H)", "TD(C)", "TD(F)", ""}));
    EXPECT_FALSE(rig.s.Model().dispatchOptions.ttffTrace);

    rig.ttff.CycleTraceMode();  // "TD(H)"
    rig.ttff.ArmTtff(TtffHot, "(H)");
    rig.After(120, Line("$PAIR001,004,0"));
    const qint64 t0 = rig.clock.TickMs();
    EXPECT_TRUE(rig.s.Monitor().Contains(QByteArray("        TTFF_T0:") + QByteArray::number(t0)));
    rig.After(2380, kGgaFix);
    EXPECT_EQ(rig.traced, QStringList{QStringLiteral("        TTFF_T1:%1 :2.380").arg(t0 + 2380)});

    // A family that is not traced, and the trace off: no line.
    for (const auto& [family, clicks] : {std::pair{FamMTK, 1}, std::pair{FamAG, 0}}) {
        TtffRig other(family);
        for (int i = 0; i < clicks; ++i) other.ttff.CycleTraceMode();
        other.ttff.ArmTtff(TtffHot, "(H)");
        other.After(120, family == FamMTK ? kMtkAck : Line("$PAIR001,004,0"));
        other.After(2380, kGgaFix);
        EXPECT_EQ(other.Panel5(), "Fix (H):+00:00:02.3");
        EXPECT_TRUE(other.traced.isEmpty()) << int(family);
    }
}

TEST(TtffMeasurement, DisarmedOnConnectNothingIsMeasured) {
    TtffRig rig(FamMTK);
    rig.Dispatch(kGgaFix);
    rig.ttff.ArmTtff(TtffHot, "(H)");
    rig.ttff.Disarm();
    EXPECT_FALSE(rig.s.Model().requests.ttffArmed);
    rig.After(120, kMtkAck);
    EXPECT_FALSE(rig.s.Model().restartAckTime.IsHeld()) << "no capture without a measurement";
    rig.After(100, kGgaNoFix);
    rig.Ticks(5);
    rig.After(100, kGgaFix);
    EXPECT_EQ(rig.Panel5(), "");
    EXPECT_TRUE(rig.results.empty());
}

TEST(TtffMeasurement, NotArmedWhileThePortIsClosed) {
    TtffRig rig(FamMTK);
    TtffMeasurement closed(rig.s.Model(), rig.s.Nmea(), rig.s.Status(),
                           TtffHost{{}, {}, {}, {}, [] { return false; }, {}});
    closed.ArmTtff(TtffHot, "(H)");
    EXPECT_FALSE(closed.State().armed);
    EXPECT_FALSE(rig.s.Model().requests.ttffArmed);
}

TEST(TtffMeasurement, PanelTexts) {
    struct Case {
        qint64 ms;
        const char* text;
    } cases[] = {
        {0, "00:00:00.0"},     {2380, "00:00:02.3"},    {2999, "00:00:02.9"},
        {61050, "00:01:01.0"}, {3725900, "01:02:05.9"},
    };
    for (const Case& c : cases) EXPECT_EQ(TtffClockTextTenths(c.ms), c.text) << c.ms;
    EXPECT_EQ(TtffClockText(3725), "01:02:05");
}

}  // namespace
