// MediaTek EPO transfers end to end: the program identifies a simulated MediaTek receiver over
// a real pseudo-terminal and loads EPO data into it, from disk or from an HTTP server on
// loopback. The receiver checks every packet and answers as the test tells it to: accepted,
// rejected, not at all, or with a damaged acknowledgement. Whatever happens, it must end up
// back in NMEA at the rate it had, with the session running.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "app/Session.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 38400;  // the receiver's own rate; the transfer runs at 115200

// A one-day EPO II file (4 sets of 32 GPS records) starting with the 6-hour set that holds
// the present time, so the receiver's validity after the transfer is known.
QByteArray OneDayEpoFile(uint32_t* firstHour) {
    const qint64 hoursNow = GpsEpochUtc().secsTo(QDateTime::currentDateTimeUtc()) / 3600;
    const uint32_t first = uint32_t(hoursNow / 6 * 6);
    if (firstHour) *firstHour = first;
    QByteArray f;
    for (int r = 0; r < 128; ++r) {
        const uint32_t hour = first + 6 * uint32_t(r / 32);
        QByteArray rec(72, char(0x40 + r % 50));
        rec[0] = char(hour & 0xFF);
        rec[1] = char((hour >> 8) & 0xFF);
        rec[2] = char(hour >> 16);
        rec[3] = char(1 + r % 32);
        f += rec;
    }
    return f;
}

struct Rig {
    explicit Rig(const SimEpoFaults& faults = {}) : sim(Options(faults)) {
        EnsureApplication();
        started = sim.Start(&error);
        if (!started) return;
        session.SelectPort(sim.SlavePath(), kBaud);
        session.ToggleConnection();
        identified = WaitUntil([&] { return session.Model().identity.identified; }, 15000);
        RunEventsFor(2500);  // identification's follow-up queries are done
        sim.ClearReceivedFromHost();
    }
    ~Rig() {
        if (session.IsConnected()) session.ToggleConnection();
        sim.Stop();
    }
    static SimOptions Options(const SimEpoFaults& faults) {
        SimOptions o;
        o.family = "mtk";
        o.baud = kBaud;
        o.rateHz = 1;
        o.ttffSeconds = 0;
        o.epoFaults = faults;
        return o;
    }
    const AssistOutcome& Outcome() { return session.Assist().Outcome(); }
    bool WaitFinished(int ms) {
        return WaitUntil([&] { return Outcome().finished; }, ms);
    }
    // The session reads the receiver's NMEA again at the receiver's own rate.
    bool NmeaFlowsAgain() {
        const quint64 before = session.Model().validSentences;
        return WaitUntil([&] { return session.Model().validSentences > before + 5; }, 5000);
    }

    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session{prompts};
    QString error;
    bool started = false;
    bool identified = false;
};

TEST(MtkEpoE2e, FileGoesInAndTheReceiverReportsTheNewData) {
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    ASSERT_EQ(AssistTargetFor(rig.session.Model()), AssistTarget::MtkEpo);
    uint32_t firstHour = 0;
    const QByteArray file = OneDayEpoFile(&firstHour);
    const QString path = WriteScratchFile("mtk_epo_1day.dat", file);

    rig.session.Assist().UpdateAssistDataFrom(path);
    ASSERT_TRUE(rig.WaitFinished(30000)) << MonitorTail(rig.session);
    const AssistOutcome& o = rig.Outcome();
    SCOPED_TRACE(MonitorTail(rig.session));
    EXPECT_TRUE(o.ok) << o.result.toStdString();
    EXPECT_EQ(o.kind, "mtk_epo");
    EXPECT_EQ(o.result, "Update success !");
    EXPECT_EQ(o.bytes, 9216);
    EXPECT_EQ(o.packets, 44);  // 43 data packets and the closing one
    EXPECT_EQ(o.acknowledged, 44);
    EXPECT_GT(o.seconds, 0.0);
    EXPECT_EQ(o.validityBefore, "AGPS data is empty !");
    EXPECT_TRUE(o.validityAfter.startsWith("AGPS data is valid for 0 day(s) "))
        << o.validityAfter.toStdString();
    // What the receiver took: four sets from the file's first hour.
    const SimEpoHolding held = rig.sim.MtkEpoHolding();
    EXPECT_EQ(held.sets, 4);
    EXPECT_EQ(held.firstHour, firstHour);
    EXPECT_EQ(held.lastHour, firstHour + 18);
    EXPECT_EQ(rig.sim.MtkEpoBadFrames(), 0);

    // On the wire: the status query, binary mode, packet 0 as built here, ..., the closing
    // packet, back to NMEA at 38400 (00 96 00 00), and the status query again.
    const QByteArray heard = rig.sim.ReceivedFromHost();
    const QByteArray switchCmd("$PMTK253,1,115200*00\r\n");
    QByteArray packet0 = QByteArray::fromHex("0424e300d3020000") + file.left(216);
    uint8_t x = 0;
    for (qsizetype i = 2; i < packet0.size(); ++i) x ^= uint8_t(packet0[i]);
    packet0 += char(x);
    packet0 += "\r\n";
    const QByteArray backToNmea = QByteArray::fromHex(
        "04240e00fd00000096000065"
        "0d0a");
    const qsizetype atSwitch = heard.indexOf(switchCmd);
    const qsizetype atFirst = heard.indexOf(packet0);
    const qsizetype atBack = heard.indexOf(backToNmea);
    ASSERT_GE(atSwitch, 0);
    EXPECT_GE(heard.indexOf("$PMTK607*33\r\n"), 0);
    EXPECT_LT(heard.indexOf("$PMTK607*33\r\n"), atSwitch);
    EXPECT_GT(atFirst, atSwitch);
    EXPECT_GT(atBack, atFirst);
    EXPECT_GT(heard.indexOf("$PMTK607*33\r\n", atBack), atBack);
    EXPECT_EQ(heard.count(QByteArray::fromHex("0424e300d302ffff")), 1);

    // Back in NMEA at the rate it had, with the session reading it.
    EXPECT_FALSE(rig.sim.InMtkBinary());
    EXPECT_EQ(rig.sim.DeviceBaud(), kBaud);
    EXPECT_EQ(rig.session.Port().GetPortBaud(), kBaud);
    EXPECT_FALSE(rig.session.LiveTimersPaused());
    EXPECT_TRUE(rig.NmeaFlowsAgain());
    EXPECT_TRUE(
        WaitUntil([&] { return rig.prompts.shown.contains("info:Update success !"); }, 2000));
    EXPECT_TRUE(rig.session.IsConnected());
}

struct FailureCase {
    const char* name;
    SimEpoFaults faults;
    bool abortAfter10 = false;
    const char* result;
    int acknowledged;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class MtkEpoFailureE2e : public ::testing::TestWithParam<FailureCase> {};

TEST_P(MtkEpoFailureE2e, EndsBackInNmeaAndSaysWhatHappened) {
    const FailureCase& c = GetParam();
    Rig rig(c.faults);
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    rig.session.MtkEpo().Transfer().SetAckTimeoutMs(1500);
    const QString path = WriteScratchFile("mtk_epo_fail.dat", OneDayEpoFile(nullptr));
    rig.session.Assist().UpdateAssistDataFrom(path);
    if (c.abortAfter10) {
        ASSERT_TRUE(
            WaitUntil([&] { return rig.session.MtkEpo().Transfer().Acknowledged() >= 10; }, 15000));
        rig.session.MtkEpo().Abort();
    }
    ASSERT_TRUE(rig.WaitFinished(30000)) << MonitorTail(rig.session);
    const AssistOutcome& o = rig.Outcome();
    SCOPED_TRACE(MonitorTail(rig.session));
    EXPECT_FALSE(o.ok);
    if (c.abortAfter10) {
        EXPECT_TRUE(o.result.startsWith("---- [EPO Aborted !] at EPO Pkt :0"))
            << o.result.toStdString();
        EXPECT_GE(o.acknowledged, 10);
        EXPECT_LT(o.acknowledged, 44);
    } else {
        EXPECT_EQ(o.result, QString::fromLatin1(c.result));
        EXPECT_EQ(o.acknowledged, c.acknowledged);
        EXPECT_EQ(o.packets, c.acknowledged + 1);
    }
    EXPECT_TRUE(rig.prompts.shown.contains("error:" + o.result));
    // The receiver kept what it had (nothing) and says so.
    EXPECT_EQ(rig.sim.MtkEpoHolding().sets, 0);
    EXPECT_EQ(o.validityAfter, "AGPS data is empty !");
    EXPECT_FALSE(rig.sim.InMtkBinary());
    EXPECT_EQ(rig.sim.DeviceBaud(), kBaud);
    EXPECT_EQ(rig.session.Port().GetPortBaud(), kBaud);
    EXPECT_TRUE(rig.session.IsConnected());
    EXPECT_TRUE(rig.NmeaFlowsAgain());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MtkEpoFailureE2e,
    ::testing::Values(
        FailureCase{"rejected", {5, -1, -1}, false, "---- [EPO Terminate !] at EPO Pkt :005", 5},
        FailureCase{"closing_rejected",
                    {0xFFFF, -1, -1},
                    false,
                    "---- [EPO Terminate !] at EPO Pkt :043",
                    43},
        FailureCase{"ack_lost", {-1, 7, -1}, false, "---- [EPO Time out !] at EPO Pkt :007", 7},
        FailureCase{
            "ack_corrupted", {-1, -1, 3}, false, "---- [EPO Time out !] at EPO Pkt :003", 3},
        FailureCase{"aborted", {}, true, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Downloads from a loopback server: each fault ends with its message and nothing goes to the
// receiver; a good file is downloaded and transferred.
TEST(MtkEpoDownloadE2e, ServerFaultsAreReportedAndNothingIsSent) {
    EnsureApplication();
    TestHttpServer server;
    using Mode = TestHttpServer::Mode;
    QByteArray week;
    for (int day = 0; day < 7; ++day) week += OneDayEpoFile(nullptr);  // 64512 bytes
    server.SetRoute("/missing.dat", {Mode::NotFound, {}, {}});
    server.SetRoute("/short.dat", {Mode::ShortBody, week, {}});
    server.SetRoute("/drop.dat", {Mode::CloseMidBody, week, {}});
    server.SetRoute("/stall.dat", {Mode::Stall, week, {}});
    server.SetRoute("/twoweeks.dat", {Mode::Serve, week, {}});  // a 7-day file where 14 are due

    struct Case {
        const char* path;
        QString firstBox;  // then "Data error !"
    };
    const Case cases[] = {
        {"/missing.dat", "error:The AGPS data is not available !"},
        {"/short.dat", ""},
        {"/drop.dat", "error:"},
        {"/stall.dat", "error:Time out: no answer from 127.0.0.1"},
        {"/twoweeks.dat", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ScriptedPrompts prompts;
        Session session(prompts);
        AssistServers servers;
        servers.mtkEpo14Url = server.Url(c.path).toString();
        session.SetAssistServers(servers, "/tmp/gpswisp.ini");
        session.Model().identity.epoDays = 14;
        session.MtkEpo().SetDownloadTimeoutMs(1000);
        session.MtkEpo().Update();
        ASSERT_TRUE(WaitUntil([&] { return !session.MtkEpo().IsBusy(); }, 10000));
        ASSERT_FALSE(prompts.shown.isEmpty());
        EXPECT_EQ(prompts.shown.last(), "error:Data error !");
        if (!c.firstBox.isEmpty()) {
            ASSERT_EQ(prompts.shown.size(), 2) << prompts.shown.join('|').toStdString();
            EXPECT_TRUE(prompts.shown[0].startsWith(c.firstBox)) << prompts.shown[0].toStdString();
        } else {
            EXPECT_EQ(prompts.shown.size(), 1);
        }
        EXPECT_EQ(session.MtkEpo().Transfer().CurrentState(), MtkEpoTransfer::State::Idle);
        EXPECT_TRUE(session.Assist().Outcome().finished);
        EXPECT_FALSE(session.Assist().Outcome().ok);
        EXPECT_TRUE(session.MtkEpo().CloseEnabled());
    }
    EXPECT_TRUE(server.Requests().contains("GET /twoweeks.dat"));
}

TEST(MtkEpoDownloadE2e, DownloadedFileIsTransferred) {
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    TestHttpServer server;
    server.SetRoute("/epo.dat", {TestHttpServer::Mode::Serve, OneDayEpoFile(nullptr), {}});
    rig.session.Assist().UpdateAssistDataFrom(server.Url("/epo.dat").toString());
    ASSERT_TRUE(rig.WaitFinished(30000)) << MonitorTail(rig.session);
    EXPECT_TRUE(rig.Outcome().ok) << rig.Outcome().result.toStdString();
    EXPECT_EQ(rig.Outcome().acknowledged, 44);
    EXPECT_EQ(rig.sim.MtkEpoHolding().sets, 4);
    EXPECT_EQ(server.Requests(), QStringList{"GET /epo.dat"});
}

// The window's way: open (the status is asked for), "Update" downloads the file for the
// receiver's 14-day span, checks its size, transfers it; a second "Update" finds the data fresh.
TEST(MtkEpoDownloadE2e, WindowUpdateOfFourteenDays) {
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    ASSERT_EQ(rig.session.Model().identity.epoDays, 14);
    QByteArray fortnight;
    for (int day = 0; day < 14; ++day) fortnight += OneDayEpoFile(nullptr);
    // Fourteen days of the same four sets would be one day to the receiver: give each day its own.
    for (int r = 0; r < fortnight.size() / 72; ++r) {
        const uint32_t hour =
            uint32_t(uint8_t(fortnight[r * 72]) | uint8_t(fortnight[r * 72 + 1]) << 8 |
                     uint8_t(fortnight[r * 72 + 2]) << 16) +
            24 * uint32_t(r / 128);
        fortnight[r * 72] = char(hour & 0xFF);
        fortnight[r * 72 + 1] = char((hour >> 8) & 0xFF);
        fortnight[r * 72 + 2] = char(hour >> 16);
    }
    ASSERT_EQ(fortnight.size(), 129024);
    TestHttpServer server;
    server.SetRoute("/EPO_14.DAT", {TestHttpServer::Mode::Serve, fortnight, {}});
    AssistServers servers;
    servers.mtkEpo14Url = server.Url("/EPO_14.DAT").toString();
    rig.session.SetAssistServers(servers, "/tmp/gpswisp.ini");
    MtkEpoUpdate& window = rig.session.MtkEpo();
    window.Open();
    EXPECT_FALSE(window.UpdateEnabled());
    ASSERT_TRUE(WaitUntil([&] { return window.UpdateEnabled(); }, 5000));
    EXPECT_EQ(window.ValidityText(), "AGPS data is empty !");
    window.Update();
    EXPECT_FALSE(window.CloseEnabled());
    ASSERT_TRUE(rig.WaitFinished(60000)) << MonitorTail(rig.session);
    EXPECT_TRUE(rig.Outcome().ok) << rig.Outcome().result.toStdString();
    EXPECT_EQ(rig.Outcome().packets, 599);
    EXPECT_EQ(rig.Outcome().acknowledged, 599);
    EXPECT_EQ(rig.sim.MtkEpoHolding().sets, 56);
    EXPECT_TRUE(window.ValidityText().startsWith("AGPS data is valid for 13 day(s)"))
        << window.ValidityText().toStdString();
    EXPECT_TRUE(
        WaitUntil([&] { return rig.prompts.shown.contains("info:Update success !"); }, 2000));
    EXPECT_TRUE(window.UpdateEnabled());
    window.Update();
    EXPECT_EQ(rig.prompts.shown.last(), "info:AGPS data does not need to update !");
    EXPECT_EQ(server.Requests(), QStringList{"GET /EPO_14.DAT"});
}

// The headless run a script makes: identify, transfer, re-query, and the JSON report.
TEST(MtkEpoHeadless, AssistReportsTheTransfer) {
    EnsureApplication();
    SimulatedReceiver sim(Rig::Options({}));
    ASSERT_TRUE(sim.Start());
    const QString path = WriteScratchFile("mtk_epo_headless.dat", OneDayEpoFile(nullptr));
    QProcess p;
    p.setProgram(BuildPath("gpswisp"));
    p.setArguments({"--headless", "--port", sim.SlavePath(), "--baud", QString::number(kBaud),
                    "--assist", path});
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonObject assist =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object()["assist"].toObject();
    EXPECT_EQ(assist["kind"].toString(), "mtk_epo");
    EXPECT_EQ(assist["result"].toString(), "Update success !");
    EXPECT_TRUE(assist["ok"].toBool());
    EXPECT_EQ(assist["bytes"].toInt(), 9216);
    EXPECT_EQ(assist["packets"].toInt(), 44);
    EXPECT_EQ(assist["acknowledged"].toInt(), 44);
    EXPECT_EQ(assist["validity_before"].toString(), "AGPS data is empty !");
    EXPECT_TRUE(assist["validity_after"].toString().startsWith("AGPS data is valid for 0 day(s)"));
    EXPECT_EQ(sim.MtkEpoHolding().sets, 4);
    EXPECT_EQ(sim.DeviceBaud(), kBaud);
}

}  // namespace
