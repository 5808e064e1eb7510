// The dead-reckoning calibration model: the speed source from the firmware version, each DR
// sentence, the start sequences, the steps on the one-second tick, the abort messages and the
// parameter double-click, checked on the bytes written and the texts the panel shows.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "dr/DrCalibration.h"
#include "dr/DrSentences.h"
#include "dr/DrSpeedSource.h"
#include "sim/SimDeadReckoning.h"

namespace {

// "$" + body + "*hh", the checksum worked out here on its own.
QByteArray Sentence(const QByteArray& body) {
    uint8_t x = 0;
    for (char c : body) x ^= uint8_t(c);
    return "$" + body + "*" + QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
}

const QString kUartAbort = QStringLiteral(
    "error:Can not receive valid data from UART !\r\n\r\nDR function has been aborted !");
const QString kCanAbort =
    QStringLiteral("error:Can not receive CAN-bus data !\r\n\r\nDR function has been aborted !");
const QString kOdoAbort = QStringLiteral(
    "error:Can not receive valid ODOmeter data !\r\n\r\nDR function has been aborted !");
const QString kConfirm = QStringLiteral(
    "confirm:Start Calibration will clear\r\n\r\nall calibrated data !\r\n\r\nAre you sure to "
    "continue ?");
const QString kStep1 = QStringLiteral(
    "timed:10:1. Stop the car                    \r\n\r\n2. Assure the GNSS is in fix "
    "status\r\n\r\n3. Wait for 2 minutes              ");
const QString kStep2 = QStringLiteral(
    "timed:10:1. Vehicle speed >= 30 Km/h        \r\n\r\n2. Drive in straight road sections "
    "\r\n\r\n3. Time >= 5 min                   ");
const QString kStep3 = QStringLiteral(
    "timed:10:1. Vehicle speed >= 30 Km/h        \r\n\r\n2. Drive in circular route         "
    "\r\n\r\n3. Counterclockwise*3              \r\n\r\n4. Clockwise*3                     ");
const QByteArray kStartSequence =
    "$PSTMGPSSUSPEND\r\n[50]$PSTMNVMITEMINV,80,1\r\n[50]$PSTMNVMITEMINV,81,1\r\n[50]"
    "$PSTMSETPAR,1228,10800000\r\n[50]$PSTMSAVEPAR\r\n[50]$PSTMSRR\r\n";
const QByteArray kAbortCommands = "$PSTMSETPAR,1228,0x00000000\r\n[100]$PSTMHOT\r\n";

class DrFixture : public ::testing::Test {
public:
    DrFixture() {
        EnsureApplication();
        DrCalibrationHost h;
        h.send = [this](const QByteArray& bytes) { wire += bytes; };
        h.delay = [this](int ms) { wire += "[" + QByteArray::number(ms) + "]"; };
        h.hasFix = [this] { return fix; };
        h.gnssSpeedKmh = [this] { return gnssKmh; };
        h.isTdkDrModule = [this] { return tdk; };
        h.setStatusText = [this](const QString& text) { statusText = text; };
        h.quietCalibrationReplies = [this] { ++quietCalls; };
        dr = std::make_unique<DrCalibration>(prompts, h);
    }
    void Identified(int type) { dr->OnReceiverIdentified(type, false, true); }
    void Feed(const QByteArray& body) { dr->OnSentence(Sentence(body)); }
    void Status(const char* flags) { Feed(QByteArray("PSTMDRCAL,") + flags); }
    void Odometer(int count) { Feed("PSTMSENMSG,3,100," + QByteArray::number(count) + ",0"); }
    void Can(double kmh) { Feed("PSTMSENMSG,14,100," + QByteArray::number(kmh, 'f', 2) + ",0"); }
    void Uart() { Feed("PSTMSENMSG,1,100,0.0"); }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(1000);
            dr->OnSecondTick();
        }
    }
    // The source's sentence for one second of the drive.
    void SensorSecond(int type) {
        if (type == DrSensorOdometer) Odometer(odometer += int(gnssKmh / 3.6 * 4));
        if (type == DrSensorUart) Uart();
        if (type == DrSensorCan) Can(gnssKmh);
    }
    void DriveSeconds(int type, int seconds, double kmh, const char* status = nullptr) {
        gnssKmh = kmh;
        for (int i = 0; i < seconds; ++i) {
            SensorSecond(type);
            if (status) Status(status);
            Tick();
        }
    }
    // Identified, started, the sensor answered.
    void Started(int type) {
        Identified(type);
        Tick(6);  // past the identification wait
        prompts.answers = {true};
        dr->StartCalibration();
        wire.clear();
        prompts.shown.clear();
        SensorSecond(type);
    }

    ManualClock clock;
    ScopedClock scopedClock{clock};
    ScriptedPrompts prompts;
    std::unique_ptr<DrCalibration> dr;
    QByteArray wire;
    bool fix = true;
    double gnssKmh = 0;
    bool tdk = false;
    QString statusText = QStringLiteral("old");
    int quietCalls = 0;
    int odometer = 5000;
};

TEST(DrSpeedSource, FromFirmwareVersion) {
    const struct {
        const char* version;
        int type;
        const char* button;
        const char* report;
    } cases[] = {
        {"STDG_O_5.8.1", DrSensorOdometer, "-", "odometer"},
        {"1500,STDG_U_5.8.1", DrSensorUart, "UART", "UART"},
        {"STDB_G_1.0", DrSensorUart, "UART", "UART"},
        {"STDB_C_1.0", DrSensorCan, "CAN", "CAN"},
        {"STDB_X_1.0", DrSensorUnknown, "-", ""},
        {"STDB_o_1.0", DrSensorUnknown, "-", ""},  // the letter is upper case
        {"STDB_", DrSensorUnknown, "-", ""},
        {"STDB", DrSensorUnknown, "-", ""},
        {"", DrSensorUnknown, "-", ""},
    };
    for (const auto& c : cases) {
        const DrSensorType type = DrSensorTypeFromVersion(c.version);
        EXPECT_EQ(type, c.type) << c.version;
        EXPECT_EQ(DrSourceButtonText(type), QLatin1String(c.button)) << c.version;
        EXPECT_EQ(DrSourceText(type), QLatin1String(c.report)) << c.version;
    }
}

TEST_F(DrFixture, StatusSentenceFillsLabelsIndicatorsAndFlagsThatNeverClear) {
    Status("1,0,1,0,0,1,0");
    const DrPanel& p = dr->Panel();
    EXPECT_TRUE(p.visible);
    EXPECT_EQ(p.statusTexts, (std::array<QString, 4>{"1", "0", "1", "0"}));
    const std::array<std::optional<bool>, 6> expected{true, false, true, false, true, false};
    EXPECT_EQ(p.indicators, expected);
    EXPECT_TRUE(dr->Flags().drCalibrated);
    EXPECT_TRUE(dr->Flags().gyroGain);
    EXPECT_FALSE(dr->Flags().odometerScale);
    // A later "0" recolours the indicator but keeps the flag.
    Status("0,1,0,1,0,0,1");
    EXPECT_EQ(p.indicators[0], false);
    EXPECT_TRUE(dr->Flags().drCalibrated);
    EXPECT_TRUE(dr->Flags().odometerScale && dr->Flags().gyroOffset && dr->Flags().gyroGain);
    // Damaged and short sentences neither crash nor set anything.
    dr->OnSentence("$PSTMDRCAL");
    dr->OnSentence("xxDRCAL,,,");
    EXPECT_EQ(p.indicators[0], false);
}

TEST_F(DrFixture, IdentificationWaitsFiveTicksForTheReceiversOwnCalibration) {
    Identified(DrSensorCan);
    EXPECT_EQ(dr->Panel().sourceButton, "CAN");
    Tick(4);
    EXPECT_TRUE(wire.isEmpty());
    Tick();
    EXPECT_EQ(wire, kAbortCommands);  // the DR parameter cleared, then a hot start
    Tick(10);
    EXPECT_EQ(wire, kAbortCommands);  // once

    // A receiver that reports itself calibrated within the wait is ready at once.
    wire.clear();
    dr->Reset();
    Identified(DrSensorOdometer);
    Tick(2);
    Status("1,1,1,1,0,1,1");
    EXPECT_EQ(dr->Panel().countText, "DR Ready !");
    EXPECT_EQ(dr->Panel().countFontSize, 16);
    Tick(10);
    EXPECT_TRUE(wire.isEmpty());
}

TEST_F(DrFixture, StartAsksAndSendsEachReceiversSequence) {
    Identified(DrSensorOdometer);
    Tick(6);
    wire.clear();
    // Cancel: nothing goes out, the status label is cleared, the button works again.
    prompts.answers = {false};
    dr->StartCalibration();
    EXPECT_EQ(prompts.shown, QStringList{kConfirm});
    EXPECT_TRUE(wire.isEmpty());
    EXPECT_TRUE(statusText.isEmpty());
    EXPECT_TRUE(dr->Panel().startEnabled);
    EXPECT_FALSE(dr->Running());

    prompts.answers = {true};
    dr->StartCalibration();
    EXPECT_EQ(wire, kStartSequence);
    EXPECT_EQ(quietCalls, 1);
    EXPECT_TRUE(dr->Running());
    EXPECT_TRUE(dr->Panel().startEnabled);
    EXPECT_EQ(dr->Panel().countText, "");
    EXPECT_EQ(dr->Panel().countFontSize, 28);

    // A dead-reckoning module clears its calibration with one command.
    DrFixture::wire.clear();
    dr->Reset();
    tdk = true;
    dr->OnReceiverIdentified(0, false, false);
    prompts.answers = {true};
    dr->StartCalibration();
    EXPECT_EQ(wire, "$PINVCRES,0*1A\r\n");
    EXPECT_FALSE(dr->Running());
    EXPECT_TRUE(dr->Panel().startEnabled);
}

TEST_F(DrFixture, EachSensorSentenceMakesItsSourceReady) {
    const struct {
        int type;
        std::function<void(DrFixture&)> wrong;  // a sentence that must not make it ready
        std::function<void(DrFixture&)> right;
        const char* sensorText;
    } cases[] = {
        {DrSensorOdometer, [](DrFixture& f) { f.Can(0); }, [](DrFixture& f) { f.Odometer(4000); },
         "4000/4000 (0)"},
        {DrSensorUart,
         // Without a correct checksum the UART line does not count.
         [](DrFixture& f) { f.dr->OnSentence("$PSTMSENMSG,1,100,0.0*00"); },
         [](DrFixture& f) { f.Uart(); }, " UART Ready !"},
        {DrSensorCan, [](DrFixture& f) { f.Uart(); }, [](DrFixture& f) { f.Can(0.5); },
         " CAN_Bus Ready !"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        dr->Reset();
        Identified(c.type);
        prompts.answers = {true};
        dr->StartCalibration();
        c.wrong(*this);
        EXPECT_FALSE(dr->SensorReady());
        c.right(*this);
        EXPECT_TRUE(dr->SensorReady());
        EXPECT_EQ(dr->Panel().sensorText, QLatin1String(c.sensorText));
        EXPECT_EQ(dr->Panel().countText, "120");
        EXPECT_EQ(dr->Panel().markers[0], DrMarker::Running);
    }
    // The odometer label follows every count; the CAN label shows the bus speed.
    Odometer(4150);
    Can(12.34);
    EXPECT_EQ(dr->Panel().canSpeedText, "12.3 KmH");
    EXPECT_TRUE(dr->Panel().canSpeedHighlighted);
    Can(1.5);
    EXPECT_FALSE(dr->Panel().canSpeedHighlighted);
    // Before any calibration the first count seen is the start.
    dr->Reset();
    Identified(DrSensorOdometer);
    Odometer(900);
    Odometer(950);
    EXPECT_EQ(dr->Panel().sensorText, "900/950 (50)");
    prompts.answers = {true};
    dr->StartCalibration();
    Odometer(4000);
    Odometer(4150);
    EXPECT_EQ(dr->Panel().sensorText, "4000/4150 (150)");
    dr->OnSentence("$PSTMSENMSG,3,100,12x,0");  // a damaged count is not a count
    EXPECT_EQ(dr->Panel().sensorText, "4000/4150 (150)");
}

TEST_F(DrFixture, SilentSourceAbortsAtTheEighthTick) {
    const struct {
        int type;
        QString message;
    } cases[] = {
        {DrSensorUart, kUartAbort}, {DrSensorCan, kCanAbort}, {DrSensorOdometer, kOdoAbort}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        dr->Reset();
        Identified(c.type);
        Tick(6);
        prompts.answers = {true};
        dr->StartCalibration();
        prompts.shown.clear();
        wire.clear();
        Tick(7);
        EXPECT_TRUE(prompts.shown.isEmpty());
        Tick();
        EXPECT_EQ(prompts.shown, QStringList{c.message});
        EXPECT_EQ(wire, kAbortCommands);
        EXPECT_FALSE(dr->Running());
        EXPECT_EQ(dr->AbortMessage(), c.message.mid(6));
        Tick(10);  // reported once
        EXPECT_EQ(prompts.shown.size(), 1);
    }
}

TEST_F(DrFixture, FullCalibrationForEachSource) {
    for (int type : {DrSensorOdometer, DrSensorUart, DrSensorCan}) {
        SCOPED_TRACE(type);
        dr->Reset();
        gnssKmh = 0;
        Started(type);
        QList<int> beeps;
        int ready = 0;
        QObject listener;  // the connections end with this run
        QObject::connect(dr.get(), &DrCalibration::Beep, &listener, [&](int n) { beeps << n; });
        QObject::connect(dr.get(), &DrCalibration::ReadySound, &listener, [&] { ++ready; });
        // Step 1: the instructions, then 120 seconds standing with a fix.
        DriveSeconds(type, 1, 0);
        EXPECT_EQ(prompts.shown, QStringList{kStep1});
        // Moving faster than 1.5 km/h starts the count over.
        DriveSeconds(type, 50, 0);
        EXPECT_EQ(dr->Countdown(), 69);  // the tick that armed the step counted too
        DriveSeconds(type, 1, 1.6);
        EXPECT_EQ(dr->Countdown(), 120);
        EXPECT_TRUE(dr->Panel().countHighlighted);
        fix = false;  // so does losing the fix
        DriveSeconds(type, 1, 0);
        EXPECT_EQ(dr->Countdown(), 120);
        fix = true;
        DriveSeconds(type, 120, 0);
        // At 0 the step waits for the receiver's gyro offset.
        EXPECT_EQ(dr->Panel().countText, "0");
        DriveSeconds(type, 3, 0);
        EXPECT_EQ(dr->Panel().markers[0], DrMarker::Running);
        DriveSeconds(type, 1, 0, "0,0,0,1,0,1,1");
        EXPECT_EQ(dr->Panel().markers[0], DrMarker::Done);
        EXPECT_EQ(dr->Panel().countText, "OK");
        EXPECT_EQ(prompts.shown.last(), kStep2);
        // Step 2 starts two seconds later with 300.
        DriveSeconds(type, 2, 0);
        EXPECT_EQ(dr->Panel().markers[1], DrMarker::Running);
        EXPECT_EQ(dr->Panel().countText, "300");
        DriveSeconds(type, 100, 50);
        EXPECT_EQ(dr->Countdown(), 200);
        // Slower seconds pause the count without resetting it.
        DriveSeconds(type, 20, 29);
        EXPECT_EQ(dr->Countdown(), 200);
        DriveSeconds(type, 200, 50);
        EXPECT_EQ(dr->Panel().countText, "0");
        EXPECT_EQ(dr->Panel().markers[1], DrMarker::Running);
        DriveSeconds(type, 1, 50, "0,1,0,1,0,1,1");
        EXPECT_EQ(dr->Panel().markers[1], DrMarker::Done);
        EXPECT_EQ(prompts.shown.last(), kStep3);
        // Step 3: circles until the gyro gain is calibrated.
        DriveSeconds(type, 2, 35);
        EXPECT_EQ(dr->Panel().markers[2], DrMarker::Running);
        DriveSeconds(type, 60, 35);
        EXPECT_EQ(dr->Panel().markers[2], DrMarker::Running);
        wire.clear();
        DriveSeconds(type, 1, 35, "1,1,1,1,0,1,1");
        EXPECT_EQ(dr->Panel().markers[2], DrMarker::Done);
        // All three done and the receiver calibrated: ready on the next tick, hot start 2 later.
        DriveSeconds(type, 1, 0);
        EXPECT_EQ(dr->Panel().countText, "DR Ready !");
        EXPECT_EQ(dr->Panel().countFontSize, 16);
        EXPECT_FALSE(dr->Running());
        EXPECT_EQ(ready, 1);
        DriveSeconds(type, 1, 0);
        EXPECT_TRUE(wire.isEmpty());
        DriveSeconds(type, 1, 0);
        EXPECT_EQ(wire, "$PSTMHOT\r\n");
        DriveSeconds(type, 5, 0);
        EXPECT_EQ(wire, "$PSTMHOT\r\n");
        EXPECT_EQ(beeps, (QList<int>{1, 2, 3}));
        EXPECT_EQ(prompts.shown.filter("error:").size(), 0);
    }
}

TEST_F(DrFixture, StuckOdometerDuringStep2Aborts) {
    Started(DrSensorOdometer);
    DriveSeconds(DrSensorOdometer, 121, 0, "0,0,0,1,0,1,1");
    DriveSeconds(DrSensorOdometer, 2, 0);
    ASSERT_EQ(dr->Panel().markers[1], DrMarker::Running);
    // The car runs at 50 km/h by the GNSS, but the count stays where it was.
    gnssKmh = 50;
    const int stuck = odometer;
    Odometer(stuck);
    Tick();
    EXPECT_EQ(statusText, QStringLiteral("%1/%1 (0)").arg(stuck));
    EXPECT_TRUE(prompts.shown.filter("error:").isEmpty());
    wire.clear();
    Tick();
    EXPECT_EQ(prompts.shown.last(), kOdoAbort);
    EXPECT_EQ(wire, kAbortCommands);
    // The odometer aborts end the calibration with every step reset.
    EXPECT_FALSE(dr->Running());
    EXPECT_EQ(dr->Panel().markers[0], DrMarker::Reset);
    Tick(5);
    EXPECT_EQ(prompts.shown.filter("error:").size(), 1);
}

TEST_F(DrFixture, OdometerThatMovedIsNotCheckedSecondBySecond) {
    Started(DrSensorOdometer);
    DriveSeconds(DrSensorOdometer, 121, 0, "0,0,0,1,0,1,1");
    DriveSeconds(DrSensorOdometer, 2, 0);
    DriveSeconds(DrSensorOdometer, 10, 50);  // more than 100 counts
    EXPECT_TRUE(dr->Panel().sensorHighlighted);
    Odometer(odometer);  // a second without a new count
    Tick();
    Tick();
    EXPECT_TRUE(prompts.shown.filter("error:").isEmpty());
    EXPECT_EQ(dr->Panel().markers[1], DrMarker::Running);
}

TEST_F(DrFixture, TickAgainWithinTheSameSecondDoesNotCount) {
    Identified(DrSensorUart);
    Tick(6);
    prompts.answers = {true};
    dr->StartCalibration();
    Tick(7);
    for (int i = 0; i < 5; ++i) dr->OnSecondTick();  // a timer catching up: no second passed
    EXPECT_TRUE(prompts.shown.filter("error:").isEmpty());
    Tick();
    EXPECT_EQ(prompts.shown.filter("error:"), QStringList{kUartAbort});
}

// Prompts that look at the panel while a window is open, and let the one-second timer fire
// meanwhile, as it does behind a modal window.
class WatchingPrompts : public ScriptedPrompts {
public:
    bool AskOkCancel(const QString& text) override {
        enabledWhileAsking = dr->Panel().startEnabled;
        return ScriptedPrompts::AskOkCancel(text);
    }
    void ShowError(const QString& text) override {
        ScriptedPrompts::ShowError(text);
        for (int i = 0; i < 3; ++i) {
            clock->Advance(1000);
            dr->OnSecondTick();
        }
    }
    DrCalibration* dr = nullptr;
    ManualClock* clock = nullptr;
    std::optional<bool> enabledWhileAsking;
};

TEST(DrWindows, StartIsDisabledWhileAskingAndTicksWaitForTheErrorWindow) {
    EnsureApplication();
    ManualClock clock;
    ScopedClock scoped(clock);
    WatchingPrompts prompts;
    QByteArray wire;
    DrCalibrationHost h;
    h.send = [&](const QByteArray& bytes) { wire += bytes; };
    DrCalibration dr(prompts, h);
    prompts.dr = &dr;
    prompts.clock = &clock;
    dr.OnReceiverIdentified(DrSensorCan, false, true);
    prompts.answers = {true};
    ASSERT_TRUE(dr.StartCalibration());
    EXPECT_EQ(prompts.enabledWhileAsking, false);
    EXPECT_TRUE(dr.Panel().startEnabled);
    for (int i = 0; i < 8; ++i) {
        clock.Advance(1000);
        dr.OnSecondTick();
    }
    // Started within the identification wait: the wait's clean-up does not follow the start.
    // One error window, however many seconds it stayed open; its commands once it closed.
    EXPECT_EQ(prompts.shown.filter("error:"), QStringList{kCanAbort});
    EXPECT_TRUE(wire.endsWith("$PSTMSETPAR,1228,0x00000000\r\n$PSTMHOT\r\n"));
    EXPECT_EQ(wire.count("$PSTMHOT"), 1);
    EXPECT_EQ(wire.count("$PSTMSETPAR,1228,0x00000000"), 1);
}

TEST_F(DrFixture, DoubleClickWritesTheParameters) {
    dr->WriteParameters();
    EXPECT_EQ(wire, "$PSTMSETPAR,1600,0x0A01050E\r\n[50]$PSTMSAVEPAR\r\n[50]$PSTMSRR\r\n");
}

}  // namespace

// ---- the simulated car and the receiver's own calibration ----

namespace {

// Drives the receiver's calibration second by second with a fix all the way.
SimDeadReckoning Drive(const char* drive, bool silent = false) {
    SimDrSettings settings;
    settings.drive = *ParseSimDrive(drive);
    settings.sensorSilent = silent;
    SimDeadReckoning receiver(SimDrKind::St, settings);
    receiver.PowerOn(0);
    EXPECT_TRUE(receiver.OnCommand("$PSTMNVMITEMINV,80,1", 0));
    for (qint64 ms = 0; ms <= 1000 * 1000; ms += 1000) receiver.Advance(ms, true);
    return receiver;
}

TEST(SimulatedCar, CalibratesOnlyWhenTheDriveIsRight) {
    const struct {
        const char* drive;
        bool silent;
        bool offset, odometer, gain;
    } cases[] = {
        {"calibrate", false, true, true, true},
        {"stand", false, true, false, false},
        {"stand:150,straight:330@25,ccw:60@35,cw:60@35", false, true, false, false},  // too slow
        {"stand:150,straight:200@50,ccw:60@35,cw:60@35", false, true, false, false},  // too short
        {"stand:150,straight:330@50,ccw:60@35", false, true, true, false},  // stopped early
        // Driven off too soon: only the standing after the drive gives the gyro offset.
        {"stand:60,straight:330@50,ccw:60@35,cw:60@35", false, true, false, false},
        {"calibrate", true, true, false, false},  // the speed source says nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        const SimDeadReckoning r = Drive(c.drive, c.silent);
        EXPECT_EQ(r.GyroOffset(), c.offset);
        EXPECT_EQ(r.OdometerScale(), c.odometer);
        EXPECT_EQ(r.GyroGain(), c.gain);
        EXPECT_EQ(r.DrCalibrated(), c.offset && c.odometer && c.gain);
    }
}

TEST(SimulatedCar, SentencesFollowTheSpeedSource) {
    const struct {
        SimSpeedSource source;
        const char* first;
    } cases[] = {{SimSpeedSource::Odometer, "$PSTMSENMSG,3,"},
                 {SimSpeedSource::Uart, "$PSTMSENMSG,1,"},
                 {SimSpeedSource::Can, "$PSTMSENMSG,14,"}};
    for (const auto& c : cases) {
        SimDrSettings settings;
        settings.source = c.source;
        settings.drive = *ParseSimDrive("straight:100@36");
        SimDeadReckoning r(SimDrKind::St, settings);
        r.PowerOn(0);
        r.Advance(0, true);
        r.Advance(10000, true);  // 10 s at 36 km/h: 100 m
        const QList<QByteArray> lines = r.Sentences().split('\n');
        ASSERT_EQ(lines.size(), 3) << c.first;
        EXPECT_TRUE(lines[0].startsWith(c.first)) << lines[0].constData();
        EXPECT_TRUE(lines[1].startsWith("$PSTMDRCAL,0,0,0,0,0,1,1*")) << lines[1].constData();
        // The program's own reading of them.
        EXPECT_TRUE(DrSentenceChecksumOk(lines[0]));
        if (c.source == SimSpeedSource::Odometer) {
            EXPECT_EQ(DrOdometerCount(lines[0]), 1000 + 400);
        }
        if (c.source == SimSpeedSource::Can) {
            EXPECT_EQ(DrCanSpeedKmh(lines[0]), 36.0);
        }
    }
    EXPECT_EQ(DrSensorTypeFromVersion(SimStDrVersion(SimSpeedSource::Odometer)), DrSensorOdometer);
    EXPECT_EQ(DrSensorTypeFromVersion(SimStDrVersion(SimSpeedSource::Uart)), DrSensorUart);
    EXPECT_EQ(DrSensorTypeFromVersion(SimStDrVersion(SimSpeedSource::Can)), DrSensorCan);
}

TEST(SimulatedCar, DriveScripts) {
    const struct {
        const char* text;
        int phases;  // -1: refused
        double seconds;
    } cases[] = {
        {"stand", 0, 0},
        {"calibrate", 4, 600},
        {"stand:10,straight:20@45,ccw:5,cw:5@30", 4, 40},
        {"straight:20", 1, 20},
        {"", -1, 0},
        {"fly:10", -1, 0},
        {"straight:-3@40", -1, 0},
        {"straight:10@40@50", -1, 0},
        {"straight:10@900", -1, 0},
        {"straight", -1, 0},
    };
    for (const auto& c : cases) {
        QString error;
        const std::optional<SimDrive> drive = ParseSimDrive(c.text, &error);
        EXPECT_EQ(drive ? int(drive->phases.size()) : -1, c.phases) << c.text;
        if (drive)
            EXPECT_EQ(drive->TotalSeconds(), c.seconds) << c.text;
        else
            EXPECT_FALSE(error.isEmpty()) << c.text;
    }
    const SimDrive d = *ParseSimDrive("stand:10,ccw:10@35,cw:10@35");
    EXPECT_EQ(SimVehicleAt(d, 5).speedKmh, 0);
    EXPECT_GT(SimVehicleAt(d, 15).yawRateDegS, 0);
    EXPECT_LT(SimVehicleAt(d, 25).yawRateDegS, 0);
    EXPECT_EQ(SimVehicleAt(d, 35).phase, -1);
}

}  // namespace
