// SGEE transfers end to end: the program identifies a simulated SiRF IV receiver over a real
// pseudo-terminal, sends it a file piece by piece, and the receiver checks and answers each
// piece. The "_SDK" firmware takes the file at 460800 baud, the other at 115200. Success,
// rejection, a lost or garbled answer and an abort each end with the receiver back at its own rate
// with its NMEA output on.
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

// The receiver whose "update AGPS data" is the SGEE transfer ("_SDK" firmware, told by its
// SiRF binary version).
constexpr const char* kSdkReceiver = "sirf4_binary";
constexpr int kSdkBaud = 115200;

QByteArray SgeeBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 13 + 5) & 0xFF);
    return bytes;
}

QString WriteFile(const QTemporaryDir& dir, const QByteArray& bytes) {
    const QString path = dir.filePath("sgee.bin");
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// A receiver and a session connected to it, identified.
struct Bench {
    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session{prompts};

    const int baud;

    explicit Bench(SimAssistFaults faults = {}, const char* family = kSdkReceiver,
                   int rate = kSdkBaud)
        : sim([&] {
              SimOptions o;
              o.family = family;
              o.baud = rate;
              o.rateHz = 1;
              o.ttffSeconds = 0;
              o.assistFaults = faults;
              return o;
          }()),
          baud(rate) {}

    bool Connect() {
        EnsureApplication();
        if (!sim.Start()) return false;
        session.SelectPort(sim.SlavePath(), baud);
        session.ToggleConnection();
        if (!session.IsConnected() ||
            !WaitUntil([&] { return session.Model().identity.identified; }, 15000))
            return false;
        // The follow-up queries of identification are done before the transfer starts.
        RunEventsFor(2500);
        return !sim.InSirfBinary();
    }
    // The receiver talks NMEA at its own rate again and the program hears it.
    bool BackToNmea() {
        const size_t lines = session.Monitor().Count();
        return sim.DeviceBaud() == baud && session.Port().GetPortBaud() == baud &&
               !session.LiveTimersPaused() &&
               WaitUntil([&] { return session.Monitor().Count() > lines + 3; }, 4000);
    }
};

TEST(SgeeE2e, FileGoesInPieceByPieceAndTheNewValidityIsShown) {
    QTemporaryDir dir;
    const QByteArray file = SgeeBytes(6150);
    const QString path = WriteFile(dir, file);
    Bench b;
    ASSERT_TRUE(b.Connect());
    ASSERT_EQ(AssistTargetFor(b.session.Model()), AssistTarget::SirfSgee);
    b.sim.ClearReceivedFromHost();
    b.session.Assist().UpdateAssistDataFrom(path);
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 30000))
        << MonitorTail(b.session);
    const AssistOutcome& o = b.session.Assist().Outcome();
    SCOPED_TRACE(b.session.Sgee().Log().mid(0, 12).join('\n').toStdString());
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.kind, "sirf_sgee");
    EXPECT_EQ(o.result, "Update Complete !");
    EXPECT_EQ(o.bytes, 6150);
    EXPECT_EQ(o.packets, 64);
    EXPECT_EQ(o.acknowledged, 64);
    EXPECT_EQ(o.validityBefore, "Please Update AGPS data !");
    EXPECT_EQ(o.validityAfter, "AGPS data is valid for 7 day(s) 0 hour(s)");
    EXPECT_GT(o.seconds, 0.5);
    // The receiver took every byte, in order, and its data is valid now.
    EXPECT_EQ(b.sim.SgeeTransfersCompleted(), 1);
    EXPECT_EQ(b.sim.SgeePiecesHeard(), 64);
    EXPECT_EQ(b.sim.SgeeValidSeconds(), 7 * 86400);
    EXPECT_EQ(b.session.Sgee().StatusText(), "AGPS data is valid for 7 day(s) 0 hour(s)");
    EXPECT_FALSE(b.session.Sgee().UpdateEnabled());  // 6 days or more: no update offered
    const QByteArray heard = b.sim.HeardFromHost();
    EXPECT_TRUE(heard.startsWith("$PSRF114,1a,1*42\r\n$PSRF100,1,460800,8,1,0*08\r\n"))
        << heard.left(200).constData();
    EXPECT_TRUE(heard.contains("$PSRF100,1,115200,8,1,0*05\r\n"));
    EXPECT_TRUE(b.BackToNmea()) << MonitorTail(b.session);
    b.session.ToggleConnection();
}

struct FailCase {
    const char* name;
    SimAssistFaults faults;
    const char* result;
    int piecesHeard;  // by the receiver: nothing after a rejected piece
};

class SgeeE2eFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(SgeeE2eFailure, EndsWithItsMessageAndTheReceiverBackInNmea) {
    const FailCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = WriteFile(dir, SgeeBytes(6150));
    Bench b(c.faults);
    ASSERT_TRUE(b.Connect());
    b.session.Assist().UpdateAssistDataFrom(path);
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 30000));
    const AssistOutcome& o = b.session.Assist().Outcome();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.result, QString::fromLatin1(c.result));
    EXPECT_EQ(b.session.Sgee().StatusText(), QString::fromLatin1(c.result));
    EXPECT_EQ(b.sim.SgeePiecesHeard(), c.piecesHeard);
    EXPECT_EQ(b.sim.SgeeTransfersCompleted(), 0);
    EXPECT_TRUE(b.BackToNmea()) << MonitorTail(b.session);
    b.session.ToggleConnection();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SgeeE2eFailure,
    ::testing::Values(
        FailCase{"StartRejected", {.rejectAt = 0}, "[Error:1]. Can not support AGPS function !", 1},
        FailCase{"PieceRejected", {.rejectAt = 7}, "Process fail [error:8], Please try again !", 8},
        FailCase{"AnswerLost", {.dropAckAt = 4}, "Process fail [error:5], Please try again !", 5},
        FailCase{
            "AnswerGarbled", {.corruptAckAt = 4}, "Process fail [error:5], Please try again !", 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SgeeE2e, AbortMidwayRestoresTheReceiver) {
    QTemporaryDir dir;
    const QString path = WriteFile(dir, SgeeBytes(20000));
    Bench b;
    ASSERT_TRUE(b.Connect());
    b.session.Assist().UpdateAssistDataFrom(path);
    ASSERT_TRUE(WaitUntil([&] { return b.sim.SgeePiecesHeard() >= 10; }, 15000));
    b.session.Sgee().Abort();
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 5000));
    const AssistOutcome& o = b.session.Assist().Outcome();
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.result.startsWith("Process aborted [error:")) << o.result.toStdString();
    EXPECT_LT(o.packets, 203);
    RunEventsFor(300);
    EXPECT_EQ(b.sim.SgeePiecesHeard(), o.packets);  // nothing more went out
    EXPECT_EQ(b.sim.SgeeTransfersCompleted(), 0);
    EXPECT_TRUE(b.BackToNmea()) << MonitorTail(b.session);
    b.session.ToggleConnection();
}

// The window's way: "Update" downloads from the configured address, then transfers, at
// 115200 baud for firmware without "_SDK".
TEST(SgeeE2e, UpdateDownloadsFromTheServerThenTransfers) {
    EnsureApplication();
    TestHttpServer server;
    server.SetRoute("/sgee/packedDifference.f2p1enc.ee",
                    {TestHttpServer::Mode::Serve, SgeeBytes(6200), {}});
    Bench b({}, "sirf4", 38400);
    ASSERT_TRUE(b.Connect());
    AssistServers servers;
    servers.sgeeUrl = server.Url("/sgee/packedDifference.f2p1enc.ee").toString();
    b.session.SetAssistServers(servers, "/tmp/gpswisp.ini");
    b.session.Sgee().Open();
    ASSERT_TRUE(WaitUntil([&] { return b.session.Sgee().StatusResult() == 2; }, 6000));
    EXPECT_EQ(b.session.Sgee().StatusText(), "Please Update AGPS data !");
    ASSERT_TRUE(b.session.Sgee().UpdateEnabled());
    b.session.Sgee().Update();
    EXPECT_FALSE(b.session.Sgee().UpdateEnabled());  // one transfer at a time
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 30000));
    EXPECT_EQ(b.session.Assist().Outcome().result, "Update Complete !");
    EXPECT_EQ(b.sim.SgeeTransfersCompleted(), 1);
    EXPECT_EQ(b.session.Assist().Outcome().packets, 2 + 62);
    EXPECT_TRUE(b.prompts.shown.isEmpty()) << b.prompts.shown.join('|').toStdString();
    EXPECT_EQ(server.Requests(), QStringList{"GET /sgee/packedDifference.f2p1enc.ee"});
    const QByteArray heard = b.sim.HeardFromHost();
    EXPECT_TRUE(heard.contains("$PSRF100,1,115200,8,1,0*05\r\n"));
    EXPECT_TRUE(heard.contains("$PSRF100,1,38400,8,1,0*3D\r\n"));
    EXPECT_TRUE(b.BackToNmea()) << MonitorTail(b.session);
    b.session.ToggleConnection();
}

// A SiRF V receiver takes the file in its own sentence forms ("$PSRF114,49/4a/4b") through the
// window's file loading, and reports its validity in the "$PSRF156,52" form.
TEST(SgeeE2e, SirfFiveTakesTheFileInItsOwnForms) {
    QTemporaryDir dir;
    const QString path = WriteFile(dir, SgeeBytes(6300));
    Bench b({}, "sirf5", 115200);
    ASSERT_TRUE(b.Connect());
    b.session.Sgee().Open();
    ASSERT_TRUE(WaitUntil([&] { return b.session.Sgee().StatusResult() == 2; }, 6000));
    EXPECT_EQ(b.session.Sgee().StatusText(), "Please Update AGPS data !");
    b.sim.ClearReceivedFromHost();
    b.session.Sgee().LoadFile(path);
    ASSERT_TRUE(WaitUntil([&] { return b.session.Assist().Outcome().finished; }, 30000));
    EXPECT_EQ(b.session.Assist().Outcome().result, "Update Complete !");
    EXPECT_EQ(b.session.Assist().Outcome().packets, 2 + 63);
    EXPECT_EQ(b.sim.SgeeTransfersCompleted(), 1);
    EXPECT_EQ(b.session.Assist().Outcome().validityAfter,
              "AGPS data is valid for 7 day(s) 0 hour(s)");
    const QByteArray heard = b.sim.HeardFromHost();
    EXPECT_TRUE(heard.contains("$PSRF114,49,0,0,0*1E\r\n"));
    EXPECT_TRUE(heard.contains("$PSRF114,4a,0,189c,0*"));
    EXPECT_TRUE(heard.contains("$PSRF114,4b,0,63,100,"));
    EXPECT_TRUE(b.BackToNmea()) << MonitorTail(b.session);
    b.session.ToggleConnection();
}

// The program itself: "gpswisp --headless --assist FILE" against the "_SDK" receiver, with
// the validity before and after in the JSON.
TEST(SgeeE2e, HeadlessAssistReportsTheTransfer) {
    EnsureApplication();
    QTemporaryDir dir;
    const QString path = WriteFile(dir, SgeeBytes(7000));
    SimOptions so;
    so.family = kSdkReceiver;
    so.baud = kSdkBaud;
    so.sgeeValidSeconds = 86400 + 2 * 3600 + 100;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    QProcess p;
    p.setProgram(BuildPath("gpswisp"));
    p.setArguments({"--headless", "--port", sim.SlavePath(), "--baud", QString::number(kSdkBaud),
                    "--assist", path});
    p.start();
    ASSERT_TRUE(p.waitForFinished(90000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonObject assist =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object()["assist"].toObject();
    EXPECT_EQ(assist["kind"].toString(), "sirf_sgee");
    EXPECT_TRUE(assist["ok"].toBool());
    EXPECT_EQ(assist["result"].toString(), "Update Complete !");
    EXPECT_EQ(assist["bytes"].toInt(), 7000);
    EXPECT_EQ(assist["packets"].toInt(), 2 + 70);
    EXPECT_EQ(assist["acknowledged"].toInt(), 2 + 70);
    EXPECT_EQ(assist["validity_before"].toString(), "AGPS data is valid for 1 day(s) 2 hour(s)");
    EXPECT_EQ(assist["validity_after"].toString(), "AGPS data is valid for 7 day(s) 0 hour(s)");
    EXPECT_EQ(sim.SgeeTransfersCompleted(), 1);
}

}  // namespace
