// Airoha EPO end to end over a real pseudo-terminal: the program identifies a simulated Airoha
// receiver, uploads EPO files into it (from disk and from a loopback HTTP server), erases its
// data, and reads the validity grid back from the receiver's own answers.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "app/Session.h"
#include "assist/AirohaPacket.h"
#include "sim/SimulatedReceiver.h"

namespace {

// One rate serves the simulated receiver's UART, the port the session opens and the headless run's
// --baud argument, so all three agree.
constexpr int kBaud = 115200;

// Hours since the GPS epoch, rounded down to a multiple of six by integer division: 36,000,000 s
// gives 10000 h, then 10000 / 6 * 6 = 9996. Tests compare the receiver's first hour with a fresh
// call, so a run that crosses a six-hour boundary would see two values.
uint32_t HourNow() {
    return uint32_t(GpsEpochUtc().secsTo(QDateTime::currentDateTimeUtc()) / 3600 / 6 * 6);
}

// `sets` sets from the present one, records for `sats`; the first record's satellite may be
// set apart (Galileo and BeiDou files are told by it).
QByteArray AgFile(int sets, const QList<int>& sats, int firstSat = 0) {
    // Records go set by set, each set listing every satellite in `sats`, so the size is sets ×
    // sats × 72 bytes; 4 sets of Range(1, 32) give 128 records, 9216 bytes.
    QByteArray f;
    const uint32_t first = HourNow();
    for (int s = 0; s < sets; ++s)
        for (int sat : sats) {
            // The fill byte depends on the satellite: sat 9 gives 9 % 7 = 2, so 0x11 + 2 * 0x11 =
            // 0x33.
            QByteArray rec(72, char(0x11 + sat % 7 * 0x11));  // bytes that need escaping too
            const uint32_t hour = first + 6 * uint32_t(s);
            // Bytes 0 to 2 hold the set's hour, low byte first; byte 3 holds the satellite.
            rec[0] = char(hour & 0xFF);
            rec[1] = char((hour >> 8) & 0xFF);
            // Only three hour bytes fit, and the char conversion keeps the low eight bits of hour
            // >> 16.
            rec[2] = char(hour >> 16);
            rec[3] = char(sat);
            f += rec;
        }
    // Only byte 3 of the very first record changes; with the default 0 the file is left as built.
    if (firstSat) f[3] = char(firstSat);
    return f;
}

// Both ends are included, so Range(1, 32) has 32 entries; from > to gives an empty list.
QList<int> Range(int from, int to) {
    QList<int> r;
    for (int i = from; i <= to; ++i) r << i;
    return r;
}

// Members are built in declaration order: app before sim and session, and prompts before session,
// which takes it by reference. The constructor starts the receiver, connects, waits up to 15 s for
// identification, lets 2.5 s of traffic pass and then clears the receiver's log, so
// ReceivedFromHost holds only what a test causes.
struct Rig {
    explicit Rig(const SimEpoFaults& faults = {}) : sim(Options(faults)) {
        EnsureApplication();
        // On failure the constructor returns at once with started false, and every test asserts on
        // started before using the session.
        started = sim.Start(&error);
        if (!started) return;
        session.SelectPort(sim.SlavePath(), kBaud);
        session.ToggleConnection();
        // identified stays false if the model is not identified within 15000 ms.
        identified = WaitUntil([&] { return session.Model().identity.identified; }, 15000);
        RunEventsFor(2500);
        sim.ClearReceivedFromHost();
        session.AirohaEpo().Upload().SetPacketGapMs(2);  // the pace does not change what is sent
    }
    // ToggleConnection flips the state, so it is called only while connected; on a closed session
    // it would open the port.
    ~Rig() {
        if (session.IsConnected()) session.ToggleConnection();
        sim.Stop();
    }
    // Static so that the headless test can build the same simulated receiver without a Rig.
    static SimOptions Options(const SimEpoFaults& faults) {
        SimOptions o;
        o.family = "ag";
        o.baud = kBaud;
        o.ttffSeconds = 0;
        o.epoFaults = faults;
        return o;
    }
    const AssistOutcome& Outcome() { return session.Assist().Outcome(); }
    bool WaitFinished(int ms) {
        return WaitUntil([&] { return Outcome().finished; }, ms);
    }

    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session{prompts};
    QString error;
    bool started = false;
    bool identified = false;
};

// One parameter row per EPO file kind, built in UploadCases.
struct UploadCase {
    const char* name;
    QByteArray file;
    QList<int> constellations;  // what the receiver holds afterwards
    int packets;                // start, data, (zero record), end, per part
    QByteArray firstPackets;    // how the upload begins on the wire
};

// Lets gtest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const UploadCase& c, std::ostream* os) {
    *os << c.name;
}

class AirohaUploadE2e : public ::testing::TestWithParam<UploadCase> {};

// The case's file goes through the assist path; the outcome, the packet count, the receiver's
// holdings and both validity texts must all agree.
TEST_P(AirohaUploadE2e, ReceiverHoldsTheDataAndTheGridSaysSo) {
    const UploadCase& c = GetParam();
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    ASSERT_EQ(AssistTargetFor(rig.session.Model()), AssistTarget::AirohaEpo);
    // The file name carries the case name, so the cases do not overwrite one another's scratch
    // file.
    const QString path = WriteScratchFile(QStringLiteral("ag_%1.dat").arg(c.name), c.file);
    rig.session.Assist().UpdateAssistDataFrom(path);
    ASSERT_TRUE(rig.WaitFinished(30000));
    const AssistOutcome& o = rig.Outcome();
    EXPECT_TRUE(o.ok) << o.result.toStdString();
    EXPECT_EQ(o.kind, "airoha_epo");
    EXPECT_EQ(o.result, "Success : write to COM");
    EXPECT_EQ(o.bytes, c.file.size());
    EXPECT_EQ(o.packets, c.packets);
    EXPECT_EQ(rig.sim.AirohaEpoBadPackets(), 0);
    const QByteArray heard = rig.sim.ReceivedFromHost();
    // The sequence may appear anywhere in what the receiver heard, not only at the start.
    EXPECT_GE(heard.indexOf(c.firstPackets), 0);
    for (int i : c.constellations) {
        SCOPED_TRACE(i);
        // The first record of each file carries HourNow(), so that is what the receiver must
        // report as its first hour.
        EXPECT_EQ(rig.sim.AirohaEpoHolding(i).firstHour, HourNow());
        EXPECT_GT(rig.sim.AirohaEpoHolding(i).sets, 0);
        EXPECT_TRUE(rig.session.AirohaEpo().GridValidity(i).startsWith(" AGPS data is valid for"))
            << rig.session.AirohaEpo().GridValidity(i).toStdString();
        // A fresh simulated receiver holds nothing, so each constellation must read empty before
        // the upload.
        EXPECT_TRUE(o.validityBefore.contains(
            QStringLiteral("%1: AGPS data is empty !").arg(QLatin1String(AgConstellationName(i)))))
            << o.validityBefore.toStdString();
        EXPECT_TRUE(o.validityAfter.contains(QStringLiteral("%1: AGPS data is valid for")
                                                 .arg(QLatin1String(AgConstellationName(i)))))
            << o.validityAfter.toStdString();
    }
    EXPECT_EQ(rig.session.AirohaEpo().ErrTxText(), "0");
    EXPECT_TRUE(rig.session.AirohaEpo().ButtonsEnabled());
}

QByteArray StartThenData(char letter, const QByteArray& firstRecord) {
    return AirohaEpoStartPacket(letter) + AirohaEpoDataPacket(firstRecord);
}

// Static, so the files are built once and their hours come from the first call of HourNow. Packet
// counts: gps has 4 × 32 = 128 records plus start and end, giving 130. gr has 4 × (32 + 24)
// records, split into 128 GPS and 96 GLONASS records, each part with a start and an end packet.
// bds has 3 × 20 = 60 records plus start, zero record and end, giving 63. In gr, offset 2304 = 32
// × 72 is the first GLONASS record, satellite 65 of the first set.
const std::vector<UploadCase>& UploadCases() {
    static const QByteArray gps = AgFile(4, Range(1, 32));
    static const QByteArray gr = AgFile(4, Range(1, 32) + Range(65, 88));
    static const QByteArray bds = AgFile(3, Range(1, 20), 255);
    static const std::vector<UploadCase> cases = {
        {"gps", gps, {0}, 128 + 2, StartThenData('G', gps.left(72))},
        // GPS part first, then the GLONASS part.
        {"gr", gr, {0, 1}, 128 + 96 + 4, StartThenData('R', gr.mid(2304, 72))},
        // BeiDou adds one zero record before its end packet.
        {"bds",
         bds,
         {3},
         60 + 3,
         AirohaEpoDataPacket(QByteArray(72, '\0')) + AirohaEpoEndPacket('C')},
    };
    return cases;
}

// Test names come from the case names.
INSTANTIATE_TEST_SUITE_P(Kinds, AirohaUploadE2e, ::testing::ValuesIn(UploadCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AirohaEpoE2e, BrokenPacketLeavesTheReceiverWithoutTheDataAndTheGridShowsIt) {
    Rig rig({10, -1, -1});  // data packet 10 is refused
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    rig.session.Assist().UpdateAssistDataFrom(WriteScratchFile("ag_refused.dat", AgFile(4, Range(1, 32))));
    ASSERT_TRUE(rig.WaitFinished(30000));
    // Nothing is acknowledged on these receivers: only their status tells.
    EXPECT_EQ(rig.sim.AirohaEpoHolding(0).sets, 0);
    // The grid text starts with a space.
    EXPECT_EQ(rig.session.AirohaEpo().GridValidity(0), " AGPS data is empty !");
    EXPECT_TRUE(rig.Outcome().validityAfter.contains("GPS: AGPS data is empty !"));
}

// A 10 ms gap slows the upload enough that the abort lands mid-way. The file holds 12 × 32 = 384
// records, so fewer than 384 written shows it stopped early.
TEST(AirohaEpoE2e, AbortStopsTheUpload) {
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    rig.session.AirohaEpo().Upload().SetPacketGapMs(10);
    rig.session.AirohaEpo().UploadFromFile(WriteScratchFile("ag_abort.dat", AgFile(12, Range(1, 32))));
    ASSERT_TRUE(
        WaitUntil([&] { return rig.session.AirohaEpo().Upload().RecordsWritten() > 20; }, 10000));
    rig.session.AirohaEpo().Abort();
    ASSERT_TRUE(rig.WaitFinished(5000));
    EXPECT_FALSE(rig.Outcome().ok);
    EXPECT_EQ(rig.Outcome().result, "Fail : write to COM (aborted)");
    EXPECT_LT(rig.session.AirohaEpo().Upload().RecordsWritten(), 384);
    EXPECT_EQ(rig.sim.AirohaEpoHolding(0).sets, 0);  // no end packet went out
    EXPECT_FALSE(rig.sim.ReceivedFromHost().contains(AirohaEpoEndPacket('G')));
    EXPECT_TRUE(rig.session.AirohaEpo().ButtonsEnabled());
}

// The log is cleared before the erase, so the erase command must be the first thing heard; the
// grid must then turn empty and the receiver must hold no sets.
TEST(AirohaEpoE2e, EraseThenTheGpsStatusIsAskedAgain) {
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    rig.session.Assist().UpdateAssistDataFrom(WriteScratchFile("ag_erase.dat", AgFile(4, Range(1, 32))));
    ASSERT_TRUE(rig.WaitFinished(30000));
    ASSERT_EQ(rig.sim.AirohaEpoHolding(0).sets, 4);
    rig.sim.ClearReceivedFromHost();
    rig.session.AirohaEpo().Erase();
    // The name text changes as soon as Erase is called, before any answer.
    EXPECT_EQ(rig.session.AirohaEpo().NameText(), "Erase EPO");
    // The acknowledgement brings a GPS query two seconds later, after the run of all four.
    ASSERT_TRUE(
        WaitUntil([&] { return rig.sim.ReceivedFromHost().count("$PAIR470,0*25\r\n") == 2; }, 6000))
        << rig.sim.ReceivedFromHost().constData();
    EXPECT_TRUE(rig.sim.ReceivedFromHost().startsWith("$PAIR472*3B\r\n"));
    ASSERT_TRUE(WaitUntil(
        [&] { return rig.session.AirohaEpo().GridValidity(0) == " AGPS data is empty !"; }, 3000));
    EXPECT_EQ(rig.sim.AirohaEpoHolding(0).sets, 0);
}

TEST(AirohaEpoDownloadE2e, DownloadedFileIsUploadedAndServerFaultsAreReported) {
    Rig rig;
    ASSERT_TRUE(rig.started) << rig.error.toStdString();
    ASSERT_TRUE(rig.identified);
    // No route is set for /missing/, so that case asks for a path the server does not know.
    TestHttpServer server;
    using Mode = TestHttpServer::Mode;
    // Five sets: half of it ends inside a set, so a short body fails the kind check.
    const QByteArray gps = AgFile(5, Range(1, 32));
    server.SetRoute("/good/GPS_15.DAT", {Mode::Serve, gps, {}});
    server.SetRoute("/short/GPS_15.DAT", {Mode::ShortBody, gps, {}});
    server.SetRoute("/drop/GPS_15.DAT", {Mode::CloseMidBody, gps, {}});
    server.SetRoute("/stall/GPS_15.DAT", {Mode::Stall, gps, {}});
    // One second bounds the stalled case so the loop ends quickly.
    rig.session.AirohaEpo().SetDownloadTimeoutMs(1000);
    struct Case {
        const char* base;
        bool ok;
        const char* box;  // start of the error box
    };
    // The good case comes last, so the failing cases can check that the receiver still holds
    // nothing and the final check sees only its five sets.
    const Case cases[] = {
        {"/missing/", false, "error:The AGPS data is not available !"},
        {"/short/", false, "error:  [GPS_15.DAT] is not a valid EPO file !"},
        {"/drop/", false, "error:"},
        {"/stall/", false, "error:Time out: no answer from 127.0.0.1"},
        {"/good/", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        AssistServers servers;
        servers.airohaEpoBase1 = server.Url(c.base).toString();
        rig.session.SetAssistServers(servers, "/tmp/gpswisp.ini");
        // Cleared per case so that exactly one box is counted for each failure.
        rig.prompts.shown.clear();
        rig.session.AirohaEpo().WebUpdate(EpoKindGps);
        EXPECT_EQ(rig.session.AirohaEpo().NameText(), "GPS_EPO");
        // Finished means not busy and the buttons enabled again; both are checked so a case does
        // not end between steps.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return !rig.session.AirohaEpo().IsBusy() &&
                       rig.session.AirohaEpo().ButtonsEnabled();
            },
            20000));
        EXPECT_EQ(rig.Outcome().ok, c.ok) << rig.Outcome().result.toStdString();
        if (c.box) {
            ASSERT_EQ(rig.prompts.shown.size(), 1);
            EXPECT_TRUE(rig.prompts.shown[0].startsWith(c.box))
                << rig.prompts.shown[0].toStdString();
            EXPECT_EQ(rig.sim.AirohaEpoHolding(0).sets, 0);
        }
    }
    EXPECT_EQ(rig.sim.AirohaEpoHolding(0).sets, 5);
    EXPECT_TRUE(server.Requests().contains("GET /good/GPS_15.DAT"));
}

// The program runs as a separate process against the simulated port and prints JSON on stdout; the
// "assist" object carries the same outcome fields as the interactive path.
TEST(AirohaEpoHeadless, AssistReportsTheUpload) {
    EnsureApplication();
    SimulatedReceiver sim(Rig::Options({}));
    ASSERT_TRUE(sim.Start());
    const QString path = WriteScratchFile("ag_headless.dat", AgFile(4, Range(1, 32)));
    QProcess p;
    p.setProgram(BuildPath("gpswisp"));
    p.setArguments({"--headless", "--port", sim.SlavePath(), "--baud", QString::number(kBaud),
                    "--assist", path});
    p.start();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    const QJsonObject assist =
        QJsonDocument::fromJson(p.readAllStandardOutput()).object()["assist"].toObject();
    EXPECT_EQ(assist["kind"].toString(), "airoha_epo");
    EXPECT_TRUE(assist["ok"].toBool()) << assist["result"].toString().toStdString();
    // 4 sets × 32 satellites = 128 records of 72 bytes, 9216 bytes.
    EXPECT_EQ(assist["bytes"].toInt(), 128 * 72);
    // 128 data packets plus one start and one end packet.
    EXPECT_EQ(assist["packets"].toInt(), 130);
    EXPECT_EQ(assist["validity_before"].toString(), "GPS: AGPS data is empty !");
    EXPECT_TRUE(
        assist["validity_after"].toString().startsWith("GPS: AGPS data is valid for 0 day(s)"));
    EXPECT_EQ(sim.AirohaEpoHolding(0).sets, 4);
}

}  // namespace
