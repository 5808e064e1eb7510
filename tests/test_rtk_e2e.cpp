// RTK corrections end to end: a simulated RTK receiver on a real pseudo-terminal, the session
// identifying it, the NTRIP client streaming from a caster on loopback into the receiver's port,
// the receiver's fix going to RTK float and fixed, its GGA going back to the caster; the base
// position of "SETBASE"; the SLAS page fed by the receiver's binary frames.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cmath>

#include "CasterFixtures.h"
#include "TestSupport.h"
#include "app/Session.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 115200;

struct RtkRig {
    explicit RtkRig(const char* profile) {
        EnsureApplication();
        SimOptions options;
        options.family = profile;
        options.baud = kBaud;
        options.rateHz = 1;
        options.ttffSeconds = 0;
        options.rtk = SimRtkTimings{1500, 3000};
        sim = std::make_unique<SimulatedReceiver>(options);
        QString error;
        started = sim->Start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        session.SelectPort(sim->SlavePath(), kBaud);
        session.ToggleConnection();
    }
    ~RtkRig() {
        session.Ntrip().Shutdown(2000);
        if (session.IsConnected()) session.ToggleConnection();
        sim->Stop();
    }
    bool WaitIdentifiedWithFix() {
        const bool ok = WaitUntil(
            [&] { return session.Model().identity.identified && session.Nmea().state.fixValid; },
            15000);
        RunEventsFor(2500);  // identification's follow-up queries
        return ok;
    }
    void StartCorrections(quint16 port) {
        NtripClient& c = session.Ntrip();
        c.address = "127.0.0.1";
        c.port = QString::number(port);
        c.userId = "user";
        c.password = "pass";
        c.mountPoint = "MNT";
        c.ConnectPressed();
    }
    int GgaQuality() const { return session.Nmea().gga.fixQuality; }

    ApplicationFirst app;
    ScriptedPrompts prompts;
    Session session{prompts};
    std::unique_ptr<SimulatedReceiver> sim;
    bool started = false;
};

// What the receiver heard from the first correction byte on.
QByteArray CorrectionsHeard(const QByteArray& heard, const QByteArray& sent) {
    const qsizetype start = heard.indexOf(sent.left(64));
    return start < 0 ? QByteArray() : heard.mid(start);
}

// The test's own WGS-84 conversion for a plausibility check of the base position.
void Ecef(double lat, double lon, double h, double& x, double& y, double& z) {
    const double a = 6378137.0, f = 1 / 298.257223563, e2 = f * (2 - f);
    const double la = lat * M_PI / 180, lo = lon * M_PI / 180;
    const double n = a / std::sqrt(1 - e2 * std::sin(la) * std::sin(la));
    x = (n + h) * std::cos(la) * std::cos(lo);
    y = (n + h) * std::cos(la) * std::sin(lo);
    z = (n * (1 - e2) + h) * std::sin(la);
}

QByteArray SlasPacket(int id, const QByteArray& payload) {
    QByteArray body;
    body.append(char(id & 0xFF)).append(char(id >> 8));
    body.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    body += payload;
    uint8_t x = 0;
    for (const char c : body) x ^= uint8_t(c);
    return QByteArray("\x04\x24", 2) + body + char(x) + QByteArray("\xAA\x44", 2);
}

QByteArray SlasPositionPayload() {
    // PRN 193, GMS code 7, 12:34:56.789, latitude 35.123, longitude -139.456 (thousandths).
    QByteArray p = QByteArray::fromHex("c107000c2238");
    p.append(char(789 >> 8)).append(char(789 & 0xFF));
    for (const int32_t v : {35123, -139456})
        for (int i = 0; i < 4; ++i) p.append(char((uint32_t(v) >> (8 * i)) & 0xFF));
    return p;
}

}  // namespace

TEST(RtkE2e, CorrectionsReachTheReceiverUnchangedAndLiftItsFix) {
    RtkRig rig("rtk");
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.WaitIdentifiedWithFix());
    EXPECT_EQ(rig.session.Model().identity.family, FamRTK);
    EXPECT_EQ(rig.GgaQuality(), 1);
    FaultCaster caster({.intervalMs = 200});
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("rtcm.bin");
    rig.prompts.saveFileNames << file;
    rig.session.Ntrip().SetRecording(true);
    rig.StartCorrections(caster.Port());

    // Float while frames arrive, fixed after a steady stream.
    ASSERT_TRUE(WaitUntil([&] { return rig.GgaQuality() == 5; }, 5000)) << rig.GgaQuality();
    ASSERT_TRUE(WaitUntil([&] { return rig.GgaQuality() == 4; }, 6000)) << rig.GgaQuality();
    EXPECT_EQ(rig.session.Ntrip().BestFixQuality(), 4);
    EXPECT_TRUE(rig.session.Status().Panel(12).startsWith("NTRIP "));
    // The receiver's own GGA went back to the caster.
    ASSERT_FALSE(caster.GgaUploads().isEmpty());
    EXPECT_TRUE(caster.GgaUploads()[0].line.contains("GGA,"));

    rig.session.Ntrip().ConnectPressed();  // "Disconnect"
    ASSERT_TRUE(WaitUntil([&] { return !rig.session.Ntrip().ThreadRunning(); }, 3000));
    RunEventsFor(300);
    const QByteArray sent = caster.StreamSent();
    const QByteArray heard = CorrectionsHeard(rig.sim->ReceivedFromHost(), sent);
    // The caster's last epoch may still have been on its way when the stream stopped.
    const qsizetype epoch = RtcmTestEpoch().size();
    EXPECT_GE(heard.size(), sent.size() - 2 * epoch);
    EXPECT_TRUE(heard == sent.left(heard.size()))
        << "the receiver's port carried other bytes than the caster's";
    EXPECT_EQ(rig.sim->RtcmFramesDamaged(), 0u);
    EXPECT_GE(rig.sim->RtcmFramesTaken(), quint64(heard.size() / epoch * 6));
    EXPECT_LE(rig.sim->RtcmFramesTaken(), quint64((heard.size() + epoch - 1) / epoch * 6));
    rig.session.Ntrip().SetRecording(false);
    QFile recorded(file);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    EXPECT_EQ(recorded.readAll(), heard);

    // The stream stopped: the receiver falls back to its plain fix.
    ASSERT_TRUE(WaitUntil([&] { return rig.GgaQuality() == 1; }, 5000)) << rig.GgaQuality();
}

TEST(RtkE2e, AnAirohaReceiverGetsNoCorrectionsAndNothingIsRecorded) {
    RtkRig rig("ag");
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.WaitIdentifiedWithFix());
    EXPECT_EQ(rig.session.Model().identity.family, FamAG);
    FaultCaster caster({.intervalMs = 100});
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("rtcm.bin");
    rig.prompts.saveFileNames << file;
    rig.session.Ntrip().SetRecording(true);
    rig.sim->ClearReceivedFromHost();
    rig.StartCorrections(caster.Port());
    ASSERT_TRUE(WaitUntil([&] { return caster.StreamSent().size() > 5000; }, 5000));
    RunEventsFor(300);
    EXPECT_FALSE(rig.sim->ReceivedFromHost().contains(char(0xD3)));
    EXPECT_EQ(rig.session.Injection().BytesRecorded(), 0u);
    rig.session.Ntrip().SetRecording(false);
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

TEST(RtkE2e, SetBaseWaitsForAFixQualityAndSendsTheFixOnce) {
    RtkRig rig("rtk");
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.WaitIdentifiedWithFix());
    FaultCaster caster({.intervalMs = 200});
    rig.StartCorrections(caster.Port());
    ASSERT_TRUE(WaitUntil([&] { return rig.GgaQuality() == 5; }, 5000));
    rig.sim->ClearReceivedFromHost();
    rig.session.Console().SetText("setbase");
    rig.session.Console().EnterPressed();
    EXPECT_TRUE(rig.session.Model().requests.basePositionStorePending);
    // RTK float (5) does not store the base; the first RTK fixed (4) does.
    ASSERT_TRUE(
        WaitUntil([&] { return rig.sim->ReceivedFromHost().contains("SETBASEXYZ"); }, 8000));
    EXPECT_EQ(rig.session.Ntrip().LastFixQuality(), 4);
    RunEventsFor(2200);
    const QByteArray heard = rig.sim->ReceivedFromHost();
    EXPECT_EQ(heard.count("$ZUVE,SETBASEXYZ,"), 1);
    const qsizetype at = heard.indexOf("$ZUVE,SETBASEXYZ,");
    const QByteArray sentence = heard.mid(at, heard.indexOf("\r\n", at) - at);
    ASSERT_TRUE(sentence.contains('*'));
    uint8_t x = 0;
    for (const char c : sentence.mid(1, sentence.indexOf('*') - 1)) x ^= uint8_t(c);
    EXPECT_EQ(sentence.mid(sentence.indexOf('*') + 1),
              QByteArray::number(x, 16).rightJustified(2, '0').toUpper());
    const QList<QByteArray> fields = sentence.left(sentence.indexOf('*')).split(',');
    ASSERT_EQ(fields.size(), 5);
    for (int i = 2; i < 5; ++i) EXPECT_EQ(fields[i].size() - fields[i].indexOf('.'), 4) << i;
    // Within the simulated receiver's 12 m circle around its point (62.4 m + 17.3 m geoid).
    double ex, ey, ez;
    Ecef(24.784312, 121.009847, 62.4 + 17.3, ex, ey, ez);
    const double distance =
        std::hypot(fields[2].toDouble() - ex, fields[3].toDouble() - ey, fields[4].toDouble() - ez);
    EXPECT_LT(distance, 13.0) << sentence.constData();
    EXPECT_FALSE(rig.session.Model().requests.basePositionStorePending);
    EXPECT_TRUE(rig.prompts.shown.contains("info:Base Location was stored into the EVB !"));
}

TEST(RtkE2e, SlasPageShowsTheReceiversReportsAndSwitchesTheService) {
    RtkRig rig("ag");
    ASSERT_TRUE(rig.started);
    ASSERT_TRUE(rig.WaitIdentifiedWithFix());
    SlasPage& slas = rig.session.Slas();
    QList<AirohaMode> requested;
    QObject::connect(&rig.session, &Session::AirohaWindowRequested,
                     [&](AirohaMode mode) { requested << mode; });
    rig.sim->ClearReceivedFromHost();
    rig.session.Console().SetText("SLAS");
    rig.session.Console().EnterPressed();
    ASSERT_EQ(requested, QList<AirohaMode>{AirohaMode::Slas});
    EXPECT_EQ(rig.session.AirohaWindow().Caption(), "SLAS");

    // Hidden: frames change nothing.
    rig.sim->SendBurst(SlasPacket(2012, SlasPositionPayload()) +
                       SlasPacket(2017, QByteArray("\x00\x2f", 2)));
    RunEventsFor(600);
    EXPECT_TRUE(slas.Values().isEmpty());

    rig.session.SetAirohaWindowShowing(true);
    // A 2017 before any 2012 of this showing shows what the record held: here the earlier
    // 2012 was never decoded, so zeros.
    rig.sim->SendBurst(SlasPacket(2017, QByteArray("\x00\x0c", 2)));
    ASSERT_TRUE(WaitUntil([&] { return !slas.Values().isEmpty(); }, 2000));
    EXPECT_EQ(slas.Values(), (QStringList{"000000.000", "0", "0", "0.000", "0.000", "12"}));
    // 2012 alone changes nothing; the next 2017 shows it. A damaged frame is ignored.
    QByteArray damaged = SlasPacket(2017, QByteArray("\x00\x63", 2));
    damaged[7] = char(0x64);
    rig.sim->SendBurst(SlasPacket(2012, SlasPositionPayload()) + damaged);
    RunEventsFor(600);
    EXPECT_EQ(slas.Values().last(), "12");
    rig.sim->SendBurst(SlasPacket(2017, QByteArray("\x00\x2f", 2)));
    ASSERT_TRUE(WaitUntil([&] { return slas.Values().last() == "47"; }, 2000));
    EXPECT_EQ(slas.Values(), (QStringList{"123456.789", "193", "7", "35.123", "-139.456", "47"}));

    slas.SlasOn();
    slas.SlasOff();
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.sim->ReceivedFromHost().contains("$PAIR420,1*21\r\n$PAIR420,0*20\r\n"); },
        2000));
    EXPECT_FALSE(slas.Grey());
    ASSERT_TRUE(WaitUntil([&] { return slas.Grey(); }, 2500));
    EXPECT_EQ(slas.Values().last(), "47");  // still shown, in grey
    rig.sim->SendBurst(SlasPacket(2017, QByteArray("\x00\x30", 2)));
    ASSERT_TRUE(WaitUntil([&] { return !slas.Grey(); }, 2000));
    EXPECT_EQ(slas.Values().last(), "48");

    // "SLAS" again while the window shows: it hides.
    rig.session.Console().SetText("SLAS");
    rig.session.Console().EnterPressed();
    EXPECT_FALSE(rig.session.AirohaWindowShowing());
}

// The SLAS page takes only whole Airoha packets whose length and checksum agree; a short
// position payload clears the record.
TEST(SlasFrames, OnlyCheckedPacketsReachTheGrid) {
    EnsureApplication();
    uint32_t second = 5;
    QByteArray wire;
    SlasPage page(
        [&](const QByteArray& b) {
            wire += b;
            return true;
        },
        [&] { return second; });
    page.SetShowing(true);
    const QByteArray position = SlasPacket(2012, SlasPositionPayload());
    const QByteArray message = SlasPacket(2017, QByteArray("\x00\x05", 2));
    struct Case {
        const char* what;
        QByteArray position;
        QString utc;  // what the following good 2017 shows
    } cases[] = {
        {"good", position, "123456.789"},
        {"checksum", QByteArray(position).replace(10, 1, "\x01"), ""},
        {"length", position.left(6) + position.mid(7), ""},
        {"no end", position.chopped(1), ""},
        {"short payload", SlasPacket(2012, SlasPositionPayload().left(15)), "000000.000"},
    };
    for (const Case& c : cases) {
        page.ShowSlasFrame(SlasPacket(2012, QByteArray(16, '\0')));  // a known zero record
        page.ShowSlasFrame(c.position);
        page.ShowSlasFrame(message);
        const QString expected = c.utc.isEmpty() ? QStringLiteral("000000.000") : c.utc;
        EXPECT_EQ(page.Values().value(0), expected) << c.what;
    }
    // SLAS_OFF greys one second later, on the tick of that second only.
    page.SlasOff();
    EXPECT_EQ(wire, "$PAIR420,0*20\r\n");
    page.OnSecondTick();
    EXPECT_FALSE(page.Grey());
    ++second;
    page.OnSecondTick();
    EXPECT_TRUE(page.Grey());
    page.SetShowing(false);
    page.ShowSlasFrame(SlasPacket(2017, QByteArray("\x00\x09", 2)));
    EXPECT_TRUE(page.Grey());
    EXPECT_EQ(page.Values().value(5), "5");
}
