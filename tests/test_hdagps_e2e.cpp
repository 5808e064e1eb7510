// HD AGPS end to end: a simulated HED receiver over a real pseudo-terminal takes HDB frames one
// per acknowledgement. The files come from a loopback HTTP server or from disk; a cold start
// with Ctrl held sends the prepared frame file once the receiver has restarted.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "app/Session.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 115200;

QByteArray HdbFile(int records, int payloadSize) {
    QByteArray file;
    for (int r = 0; r < records; ++r) {
        QByteArray p(payloadSize, Qt::Uninitialized);
        for (int i = 0; i < payloadSize; ++i) p[i] = char((r * 17 + i * 3) & 0xFF);
        file += F1D9Frame(0x0B, 0x10, p);
    }
    return file;
}

bool MonitorHas(const Session& s, const QByteArray& line) {
    for (size_t i = 0; i < s.Monitor().Count(); ++i)
        if (s.Monitor().Line(i) == line) return true;
    return false;
}

struct Bench {
    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session{prompts};

    explicit Bench(SimAssistFaults faults = {})
        : sim([&] {
              SimOptions o;
              o.family = "hed";
              o.baud = kBaud;
              o.rateHz = 1;
              o.ttffSeconds = 0;
              o.restartTtff = SimTtffSettings{1.0, 1.0, 1.0, 1.0, 0.0, 1};
              o.assistFaults = faults;
              return o;
          }()) {}

    bool Connect() {
        EnsureApplication();
        if (!sim.Start()) return false;
        session.SelectPort(sim.SlavePath(), kBaud);
        session.ToggleConnection();
        if (!session.IsConnected() ||
            !WaitUntil([&] { return session.Model().identity.identified; }, 15000))
            return false;
        RunEventsFor(1500);
        return true;
    }
};

TEST(HdAgpsE2e, ToolbarFetchesBothFilesAndUploadsGnssThenBeidou) {
    EnsureApplication();
    TestHttpServer server;
    const QByteArray gnss = HdbFile(32, 65), bds = HdbFile(14, 92);
    const QDateTime stamp(QDate(2026, 12, 12), QTime(22, 15, 30), Qt::UTC);
    server.SetRoute("/HDAgps/file_gnss_aid_eph.hdb", {TestHttpServer::Mode::Serve, gnss, stamp});
    server.SetRoute("/HDAgps/file_local_bd_aid_eph.hdb", {TestHttpServer::Mode::Serve, bds, stamp});
    Bench b;
    ASSERT_TRUE(b.Connect());
    AssistServers servers;
    servers.hdbBaseUrl = server.Url("/").toString();
    b.session.SetAssistServers(servers, "/tmp/gpswisp.ini");
    ASSERT_EQ(b.session.Assist().UpdateAssistData(), AssistTarget::HedHdb);
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 20000))
        << MonitorTail(b.session);
    const AssistOutcome& o = b.session.Assist().Outcome();
    EXPECT_TRUE(o.ok) << o.result.toStdString() << "\n" << MonitorTail(b.session);
    EXPECT_EQ(o.kind, "hd_agps");
    EXPECT_EQ(o.result, "Inject AGPS Data completely !");
    EXPECT_EQ(o.packets, 7 + 5);
    EXPECT_EQ(o.acknowledged, 7 + 5);
    EXPECT_EQ(o.bytes, 2336 + 1400);
    EXPECT_EQ(b.sim.HdbGnssRecords(), 32);
    EXPECT_EQ(b.sim.HdbBdsRecords(), 14);
    // The frames the receiver heard are the packed records, in order.
    QByteArray expected;
    for (const QByteArray& f : HdbUploadFrames(gnss)) expected += f;
    for (const QByteArray& f : HdbUploadFrames(bds)) expected += f;
    EXPECT_TRUE(b.sim.HeardFromHost().contains(expected));
    EXPECT_EQ(b.session.HdAgps().GnssLabel(), "HDB:2026-12-12_22:15:30 (2336)");
    EXPECT_EQ(b.session.HdAgps().BdsLabel(), "BDS:2026-12-12_22:15:30 (1400)");
    EXPECT_EQ(b.session.HdAgps().GnssBar().pos, 32);
    EXPECT_EQ(b.session.HdAgps().BdsBar().pos, 14);
    EXPECT_TRUE(MonitorHas(b.session, "  < Inject AGPS Data completely ! >"));
    EXPECT_EQ(server.Requests(), (QStringList{"HEAD /HDAgps/file_gnss_aid_eph.hdb",
                                              "GET /HDAgps/file_gnss_aid_eph.hdb",
                                              "HEAD /HDAgps/file_local_bd_aid_eph.hdb",
                                              "GET /HDAgps/file_local_bd_aid_eph.hdb"}));
    EXPECT_TRUE(b.prompts.shown.isEmpty());
    b.session.ToggleConnection();
}

struct FailCase {
    const char* name;
    SimAssistFaults faults;
    const char* result;
    int framesHeard;
};

class HdAgpsE2eFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(HdAgpsE2eFailure, StopsAtTheFrameThatWentWrong) {
    const FailCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("file_gnss_aid_eph.hdb");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(HdbFile(32, 65));
    f.close();
    Bench b(c.faults);
    ASSERT_TRUE(b.Connect());
    b.session.Assist().UpdateAssistDataFrom(path);
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 10000));
    const AssistOutcome& o = b.session.Assist().Outcome();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.result, QString::fromLatin1(c.result));
    EXPECT_EQ(o.packets, c.framesHeard);
    EXPECT_EQ(o.acknowledged, c.framesHeard - 1);
    RunEventsFor(300);
    EXPECT_EQ(b.sim.HdbFramesHeard(), c.framesHeard);  // nothing after it
    EXPECT_TRUE(MonitorHas(b.session, "  < " + QByteArray(c.result) + " >"))
        << MonitorTail(b.session);
    b.session.ToggleConnection();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HdAgpsE2eFailure,
    ::testing::Values(FailCase{"Refused",
                               {.rejectAt = 2},
                               "Inject AGPS Data stopped: the receiver refused frame 3 !",
                               3},
                      FailCase{"AnswerLost",
                               {.dropAckAt = 4},
                               "Inject AGPS Data stopped: no answer from the receiver !",
                               5},
                      FailCase{"AnswerGarbled",
                               {.corruptAckAt = 1},
                               "Inject AGPS Data stopped: no answer from the receiver !",
                               2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HdAgpsE2e, AbortStopsBeforeTheNextFrame) {
    QTemporaryDir dir;
    QFile f(dir.filePath("file_gnss_aid_eph.hdb"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(HdbFile(400, 65));  // 80 frames
    f.close();
    Bench b;
    ASSERT_TRUE(b.Connect());
    b.session.Assist().UpdateAssistDataFrom(f.fileName());
    ASSERT_TRUE(WaitUntil([&] { return b.sim.HdbFramesHeard() >= 5; }, 5000));
    b.session.HdAgps().Abort();
    const AssistOutcome& o = b.session.Assist().Outcome();
    ASSERT_TRUE(o.finished);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.result, "Inject AGPS Data aborted !");
    EXPECT_LT(o.packets, 80);
    RunEventsFor(500);
    EXPECT_EQ(b.sim.HdbFramesHeard(), o.packets);  // nothing after the abort
    EXPECT_FALSE(b.session.HdAgps().InProgress());
    b.session.ToggleConnection();
}

TEST(HdAgpsE2e, FilesThatAreNotHdbAreNeverSent) {
    QTemporaryDir dir;
    QByteArray broken = HdbFile(10, 65);
    broken[200] = char(broken[200] ^ 0x40);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* result;
    } cases[] = {
        {"short.hdb", QByteArray(1001, 'x'),
         "Not an HDB file: 1001 bytes is not a multiple of 73 or 100"},
        {"text.hdb", QByteArray(1000, 'x'),
         "Not an HDB file: record 1 of 10 is not a whole 100-byte frame"},
        {"broken.hdb", broken, "Not an HDB file: record 3 of 10 is not a whole 73-byte frame"},
    };
    Bench b;
    ASSERT_TRUE(b.Connect());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(dir.filePath(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        b.session.Assist().UpdateAssistDataFrom(f.fileName());
        ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 3000));
        EXPECT_EQ(b.session.Assist().Outcome().result.toStdString(), c.result);
        EXPECT_EQ(b.session.Assist().Outcome().packets, 0);
    }
    RunEventsFor(200);
    EXPECT_EQ(b.sim.HdbFramesHeard(), 0);
    b.session.ToggleConnection();
}

TEST(HdAgpsE2e, DownloadFailuresSayWhyAndSendNothing) {
    EnsureApplication();
    TestHttpServer server;
    server.SetRoute("/HDAgps/file_local_bd_aid_eph.hdb",
                    {TestHttpServer::Mode::CloseMidBody, HdbFile(14, 92), {}});
    Bench b;
    ASSERT_TRUE(b.Connect());
    AssistServers servers;
    servers.hdbBaseUrl = server.Url("/").toString();
    b.session.SetAssistServers(servers, "/tmp/gpswisp.ini");
    b.session.Assist().UpdateAssistData();
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 20000));
    EXPECT_FALSE(b.session.Assist().Outcome().ok);
    // One box per file: the GNSS file is missing, the BeiDou one breaks off.
    ASSERT_EQ(b.prompts.shown.size(), 2) << b.prompts.shown.join('|').toStdString();
    EXPECT_EQ(b.prompts.shown[0], "error:The AGPS data is not available !");
    EXPECT_TRUE(b.prompts.shown[1].startsWith("error:")) << b.prompts.shown[1].toStdString();
    EXPECT_FALSE(b.session.HdAgps().ErrorLabel().isEmpty());
    RunEventsFor(200);
    EXPECT_EQ(b.sim.HdbFramesHeard(), 0);
    // Without an address the button says which setting to fill in.
    b.session.SetAssistServers(AssistServers{}, "/tmp/gpswisp.ini");
    b.prompts.shown.clear();
    b.session.Assist().UpdateAssistData();
    EXPECT_EQ(b.prompts.shown,
              QStringList{"error:No download address is set: please set [AGPS] HdbBaseUrl in "
                          "/tmp/gpswisp.ini"});
    b.session.ToggleConnection();
}

// Ctrl held on the cold-start button: once the receiver has restarted, "HED_AGPS.hex" goes out
// line by line (the blank line skipped), once.
TEST(HdAgpsE2e, CtrlColdStartSendsTheHexFrameFileAfterTheRestart) {
    QTemporaryDir dir;
    const QList<QByteArray> frames = HdbUploadFrames(HdbFile(8, 65));  // frames of 5 and 3
    QFile f(dir.filePath("HED_AGPS.hex"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(frames[0].toHex().toUpper() + "\r\n\r\n  " + frames[1].toHex() + "  \r\n");
    f.close();
    Bench b;
    ASSERT_TRUE(b.Connect());
    b.session.HdAgps().SetProgramFolder(dir.path());
    b.sim.ClearReceivedFromHost();
    ASSERT_TRUE(b.session.RestartReceiver(RestartKind::Cold, RestartModifiers{.ctrl = true}));
    EXPECT_EQ(b.sim.HdbFramesHeard(), 0);  // nothing before the receiver has restarted
    ASSERT_TRUE(WaitUntil([&] { return b.sim.HdbGnssRecords() == 8; }, 8000))
        << MonitorTail(b.session);
    const QByteArray heard = b.sim.HeardFromHost();
    const qsizetype restart = heard.indexOf(QByteArray::fromHex("f1d906400100014822"));
    ASSERT_GE(restart, 0);
    EXPECT_EQ(heard.indexOf(frames[0] + frames[1]), restart + 9) << heard.toHex().constData();
    EXPECT_TRUE(MonitorHas(b.session, "  <" + frames[0].toHex().toUpper() + ">"));
    EXPECT_TRUE(MonitorHas(b.session, "  <" + frames[1].toHex() + ">"));
    // The trigger is used once: a plain cold start sends no frames.
    ASSERT_TRUE(WaitUntil([&] { return b.session.Nmea().state.fixValid; }, 8000));
    ASSERT_TRUE(b.session.RestartReceiver(RestartKind::Cold));
    ASSERT_TRUE(WaitUntil([&] { return b.sim.RestartCount(SimRestartKind::Cold) == 2; }, 5000));
    RunEventsFor(1500);
    EXPECT_EQ(b.sim.HdbFramesHeard(), 2);
    b.session.ToggleConnection();
}

// Alt held: "Update HDB on Line" after the restart, files fetched and uploaded.
TEST(HdAgpsE2e, AltWarmStartFetchesAndUploadsAfterTheRestart) {
    EnsureApplication();
    TestHttpServer server;
    server.SetRoute("/HDAgps/file_gnss_aid_eph.hdb",
                    {TestHttpServer::Mode::Serve, HdbFile(10, 65), {}});
    server.SetRoute("/HDAgps/file_local_bd_aid_eph.hdb",
                    {TestHttpServer::Mode::Serve, HdbFile(3, 92), {}});
    Bench b;
    ASSERT_TRUE(b.Connect());
    AssistServers servers;
    servers.hdbBaseUrl = server.Url("/").toString();
    b.session.SetAssistServers(servers, "/tmp/gpswisp.ini");
    ASSERT_TRUE(b.session.RestartReceiver(RestartKind::Warm, RestartModifiers{.alt = true}));
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 15000))
        << MonitorTail(b.session);
    EXPECT_TRUE(b.session.Assist().Outcome().ok)
        << b.session.Assist().Outcome().result.toStdString();
    EXPECT_EQ(b.sim.HdbGnssRecords(), 10);
    EXPECT_EQ(b.sim.HdbBdsRecords(), 3);
    EXPECT_EQ(b.sim.RestartCount(SimRestartKind::Warm), 1);
    b.session.ToggleConnection();
}

// The program itself: "gpswisp --headless --assist URL" downloads the file, uploads it and
// reports it in the JSON.
TEST(HdAgpsE2e, HeadlessAssistReportsTheUpload) {
    EnsureApplication();
    TestHttpServer server;
    server.SetRoute("/hdb/gnss.hdb", {TestHttpServer::Mode::Serve, HdbFile(12, 65), {}});
    SimOptions so;
    so.family = "hed";
    so.baud = kBaud;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    QProcess p;
    p.setProgram(BuildPath("gpswisp"));
    p.setArguments({"--headless", "--port", sim.SlavePath(), "--baud", QString::number(kBaud),
                    "--assist", server.Url("/hdb/gnss.hdb").toString()});
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonObject assist =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object()["assist"].toObject();
    EXPECT_EQ(assist["kind"].toString(), "hd_agps");
    EXPECT_TRUE(assist["ok"].toBool());
    EXPECT_EQ(assist["result"].toString(), "Inject AGPS Data completely !");
    EXPECT_EQ(assist["bytes"].toInt(), 12 * 73);
    EXPECT_EQ(assist["packets"].toInt(), 3);
    EXPECT_EQ(assist["acknowledged"].toInt(), 3);
    EXPECT_EQ(sim.HdbGnssRecords(), 12);
}

}  // namespace
