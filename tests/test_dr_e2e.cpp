// Dead-reckoning calibration end to end: the program identifies a simulated ST dead-reckoning
// receiver riding in a simulated car over a real pseudo-terminal, and is guided through the
// calibration while the receiver reports its sensors and its calibration flags. The car runs at
// fifty seconds of driving per second and the program's one-second tick is paced by the
// receiver's status sentences on an injected clock, so a drive of minutes takes seconds.
#include <gtest/gtest.h>

#include <functional>

#include <QElapsedTimer>
#include <QRegularExpression>

#include "TestSupport.h"
#include "app/Clock.h"
#include "app/Session.h"
#include "dr/DrReport.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 460800;
constexpr double kRate = 50;  // epochs per second, each one second of the drive

const QByteArray kStartSequence =
    "$PSTMGPSSUSPEND\r\n$PSTMNVMITEMINV,80,1\r\n$PSTMNVMITEMINV,81,1\r\n"
    "$PSTMSETPAR,1228,10800000\r\n$PSTMSAVEPAR\r\n$PSTMSRR\r\n";
const QByteArray kAbortCommands = "$PSTMSETPAR,1228,0x00000000\r\n$PSTMHOT\r\n";

SimOptions DrOptions(const char* family, SimSpeedSource source, const char* drive) {
    SimOptions o;
    o.family = family;
    o.baud = kBaud;
    o.rateHz = kRate;
    o.ttffSeconds = 0;
    o.restartTtff = SimTtffSettings{0.0, 0.0, 0.0, 0.0, 0.0, 1};
    o.dr.source = source;
    o.dr.drive = *ParseSimDrive(drive);
    o.dr.timeScale = kRate;
    return o;
}

// A session connected to the simulated receiver, identified, with the tick then driven here.
class DrE2e {
public:
    explicit DrE2e(SimOptions options) : sim(std::move(options)) {}

    ::testing::AssertionResult Connect(bool stDrMode = true) {
        QString error;
        if (!sim.Start(&error)) return ::testing::AssertionFailure() << error.toStdString();
        session.SetStDrMode(stDrMode);
        session.SetBypassNoData(true);
        session.SelectPort(sim.SlavePath(), kBaud);
        session.ToggleConnection();
        if (!WaitUntil([&] { return session.Model().identity.identified; }, 15000))
            return ::testing::AssertionFailure() << "not identified\n" << MonitorTail(session);
        // From here on the seconds are the ones this test counts.
        clock.Advance(Clock::Instance().TickMs() - clock.TickMs());
        scoped = std::make_unique<ScopedClock>(clock);
        return ::testing::AssertionSuccess();
    }
    // The receiver's next status sentences, then a tick for each: one second of the drive.
    // The ticks stop early once `stop` holds. Returns how many seconds went by (0: the receiver
    // went quiet).
    int Tick(const std::function<bool()>& stop = {}) {
        const quint64 seen = session.Dr().StatusSentenceCount();
        if (!WaitUntil([&] { return session.Dr().StatusSentenceCount() > seen; }, 2000)) return 0;
        const int seconds = int(session.Dr().StatusSentenceCount() - seen);
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1000);
            session.OnSecondTick();
            if (stop && stop()) return i + 1;
        }
        return seconds;
    }
    // Exactly one tick, after the receiver's next status sentence.
    bool TickOnce() {
        const quint64 seen = session.Dr().StatusSentenceCount();
        if (!WaitUntil([&] { return session.Dr().StatusSentenceCount() > seen; }, 2000))
            return false;
        clock.Advance(1000);
        session.OnSecondTick();
        return true;
    }
    bool Ticks(int n) {
        for (int done = 0; done < n;) {
            const int seconds = Tick();
            if (seconds == 0) return false;
            done += seconds;
        }
        return true;
    }
    ~DrE2e() {
        if (session.IsConnected()) session.ToggleConnection();
        scoped.reset();
        sim.Stop();
    }

    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session{prompts};
    ManualClock clock;
    std::unique_ptr<ScopedClock> scoped;
};

struct SourceCase {
    const char* name;
    SimSpeedSource source;
    const char* sourceText;
    const char* sensorPattern;  // the sensor state as shown at the end
};

class DrCalibrationE2e : public ::testing::TestWithParam<SourceCase> {};

TEST_P(DrCalibrationE2e, GuidedDriveEndsWithTheReceiverCalibrated) {
    const SourceCase& c = GetParam();
    // The car rolls off slowly before it speeds up, as a driver does: the odometer has moved
    // before the program checks it second by second.
    DrE2e t(
        DrOptions("st_dr", c.source, "stand:150,straight:6@20,straight:330@50,ccw:60@35,cw:60@35"));
    ASSERT_TRUE(t.Connect());
    ASSERT_TRUE(t.Ticks(6));
    const DrCalibration& dr = t.session.Dr();
    EXPECT_TRUE(dr.Panel().visible);
    EXPECT_EQ(dr.SensorType(), int(c.source) + 1);
    // Not calibrated yet: after five seconds the program hot starts it once more.
    EXPECT_TRUE(
        WaitUntil([&] { return t.sim.ReceivedFromHost().contains(kAbortCommands); }, 2000))
        << t.sim.ReceivedFromHost().toStdString();

    t.sim.ClearReceivedFromHost();
    t.prompts.answers = {true};
    t.session.Dr().StartCalibration();
    ASSERT_TRUE(WaitUntil([&] { return t.sim.ReceivedFromHost().contains(kStartSequence); }, 3000))
        << t.sim.ReceivedFromHost().toStdString();
    EXPECT_EQ(t.sim.DrCalibrationClears(), 2);  // items 80 and 81

    int ticks = 0;
    // Ticking stops on the tick that ends it, so the ticks after "DR Ready !" are counted below.
    const auto ended = [&] {
        return dr.Panel().countText == QLatin1String("DR Ready !") || !dr.AbortMessage().isEmpty();
    };
    while (!ended() && ticks < 1000) {
        const int seconds = t.Tick(ended);
        ASSERT_NE(seconds, 0) << "the receiver went quiet\n" << MonitorTail(t.session);
        ticks += seconds;
    }
    ASSERT_EQ(dr.Panel().countText, "DR Ready !")
        << "after " << ticks << " ticks: count " << dr.Panel().countText.toStdString() << ", abort "
        << dr.AbortMessage().toStdString() << "\n"
        << MonitorTail(t.session);
    EXPECT_TRUE(t.sim.DrCalibrated());
    const QJsonObject json = DrCalibrationJson(dr);
    EXPECT_EQ(json["source"].toString(), QLatin1String(c.sourceText));
    EXPECT_TRUE(QRegularExpression(c.sensorPattern).match(json["sensor"].toString()).hasMatch())
        << json["sensor"].toString().toStdString();
    EXPECT_EQ(json["countdown"].toString(), "DR Ready !");
    EXPECT_EQ(json["steps"].toArray(), (QJsonArray{"done", "done", "done"}));
    for (const char* flag : {"dr", "odometer_scale", "gyro_gain", "gyro_offset"})
        EXPECT_TRUE(json["flags"][flag].toBool()) << flag;
    EXPECT_TRUE(json["abort"].isNull());
    // The step instructions came and went by themselves; nothing went wrong.
    EXPECT_EQ(t.prompts.shown.filter("timed:10:").size(), 3);
    EXPECT_TRUE(t.prompts.shown.filter("error:").isEmpty())
        << t.prompts.shown.join('\n').toStdString();

    // The hot start two seconds after "DR Ready !".
    t.sim.ClearReceivedFromHost();
    ASSERT_TRUE(t.Ticks(2));
    EXPECT_TRUE(WaitUntil([&] { return t.sim.ReceivedFromHost() == "$PSTMHOT\r\n"; }, 2000))
        << t.sim.ReceivedFromHost().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EachSpeedSource, DrCalibrationE2e,
    ::testing::Values(SourceCase{"odometer", SimSpeedSource::Odometer, "odometer",
                                 "^\\d+/\\d+ \\(\\d+\\)$"},
                      SourceCase{"uart", SimSpeedSource::Uart, "UART", "^ UART Ready !$"},
                      SourceCase{"can", SimSpeedSource::Can, "CAN", "^ CAN_Bus Ready !$"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DrE2eAbort, SilentSpeedSourceAbortsTheCalibration) {
    const struct {
        SimSpeedSource source;
        const char* message;
    } cases[] = {
        {SimSpeedSource::Uart,
         "Can not receive valid data from UART !\r\n\r\nDR function has been aborted !"},
        {SimSpeedSource::Can,
         "Can not receive CAN-bus data !\r\n\r\nDR function has been aborted !"},
        {SimSpeedSource::Odometer,
         "Can not receive valid ODOmeter data !\r\n\r\nDR function has been aborted !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.source));
        SimOptions options = DrOptions("st_dr", c.source, "calibrate");
        options.dr.sensorSilent = true;
        DrE2e t(options);
        ASSERT_TRUE(t.Connect());
        ASSERT_TRUE(t.Ticks(6));
        t.prompts.answers = {true};
        t.session.Dr().StartCalibration();
        for (int i = 0; i < 7; ++i) ASSERT_TRUE(t.TickOnce());
        EXPECT_TRUE(t.prompts.shown.filter("error:").isEmpty());
        t.sim.ClearReceivedFromHost();
        ASSERT_TRUE(t.TickOnce());
        EXPECT_EQ(t.prompts.shown.filter("error:"),
                  QStringList{QStringLiteral("error:") + QLatin1String(c.message)});
        EXPECT_TRUE(WaitUntil([&] { return t.sim.ReceivedFromHost() == kAbortCommands; }, 2000))
            << t.sim.ReceivedFromHost().toStdString();
        EXPECT_EQ(DrCalibrationJson(t.session.Dr())["abort"].toString(), QLatin1String(c.message));
        EXPECT_FALSE(t.session.Dr().Running());
    }
}

TEST(DrE2eAbort, OdometerThatDoesNotCountAbortsOnTheRoad) {
    SimOptions options = DrOptions("st_dr", SimSpeedSource::Odometer, "stand:150,straight:300@50");
    options.dr.odometerStuck = true;
    DrE2e t(options);
    ASSERT_TRUE(t.Connect());
    ASSERT_TRUE(t.Ticks(6));
    t.prompts.answers = {true};
    t.session.Dr().StartCalibration();
    const DrCalibration& dr = t.session.Dr();
    // Standing still the counts need not move: step 1 runs to its end.
    int ticks = 0;
    while (dr.AbortMessage().isEmpty() && ticks < 400) {
        const int seconds = t.Tick();
        ASSERT_NE(seconds, 0) << MonitorTail(t.session);
        ticks += seconds;
    }
    EXPECT_EQ(dr.AbortMessage(),
              "Can not receive valid ODOmeter data !\r\n\r\nDR function has been aborted !");
    EXPECT_GE(t.session.Nmea().rmc.speedKnots * 1.852, 30);  // on the road, not while standing
    // The counts of the last second in the status label; every step reset.
    EXPECT_TRUE(
        QRegularExpression("^(\\d+)/\\1 \\(0\\)$").match(t.session.Status().Panel21()).hasMatch())
        << t.session.Status().Panel21().toStdString();
    EXPECT_EQ(DrCalibrationJson(dr)["steps"].toArray(),
              (QJsonArray{"waiting", "waiting", "waiting"}));
    EXPECT_FALSE(dr.Running());
}

TEST(DrE2eReceiver, CalibratedReceiverIsReadyAfterItsHotStart) {
    SimOptions options = DrOptions("st_dr", SimSpeedSource::Can, "stand");
    options.dr.calibrated = true;
    DrE2e t(options);
    ASSERT_TRUE(t.Connect());
    ASSERT_TRUE(t.Ticks(8));
    EXPECT_EQ(t.session.Dr().Panel().countText, "DR Ready !");
    EXPECT_TRUE(t.session.Dr().Flags().drCalibrated);
    // Nothing to undo: the DR parameter is left alone.
    EXPECT_FALSE(t.sim.ReceivedFromHost().contains("$PSTMSETPAR,1228"));
}

TEST(DrE2eReceiver, DoubleClickWritesTheParametersIntoTheReceiver) {
    DrE2e t(DrOptions("st_dr", SimSpeedSource::Odometer, "stand"));
    ASSERT_TRUE(t.Connect());
    t.sim.ClearReceivedFromHost();
    t.session.Dr().WriteParameters();
    EXPECT_TRUE(WaitUntil([&] { return t.sim.DrParameterWrites() == 1; }, 2000));
    // The three commands go out together, once; an identification query still on its way under
    // load may come before them.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return t.sim.ReceivedFromHost().contains(
                "$PSTMSETPAR,1600,0x0A01050E\r\n$PSTMSAVEPAR\r\n$PSTMSRR\r\n");
        },
        2000))
        << t.sim.ReceivedFromHost().toStdString();
    EXPECT_EQ(t.sim.ReceivedFromHost().count("$PSTM"), 3) << t.sim.ReceivedFromHost().toStdString();
}

TEST(DrE2eReceiver, DeadReckoningModuleClearsItsCalibration) {
    DrE2e t(DrOptions("tdk_dr", SimSpeedSource::Odometer, "calibrate"));
    ASSERT_TRUE(t.Connect(false));
    ASSERT_TRUE(WaitUntil([&] { return t.session.Dr().Panel().visible; }, 3000));
    t.sim.ClearReceivedFromHost();
    t.prompts.answers = {true};
    t.session.Dr().StartCalibration();
    EXPECT_TRUE(WaitUntil([&] { return t.sim.DrCalibrationClears() == 1; }, 2000));
    EXPECT_EQ(t.sim.ReceivedFromHost(), "$PINVCRES,0*1A\r\n");
}

}  // namespace
