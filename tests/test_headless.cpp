// The program's headless modes as a user's script runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QRandomGenerator>
#include <atomic>
#include <chrono>
#include <thread>

#include "CasterFixtures.h"
#include "TestSupport.h"
#include "app/OfflineFeeder.h"
#include "sim/SimulatedReceiver.h"

namespace {
struct ProgramRun {
    int exitCode = -1;
    QByteArray out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out).object(); }
};

ProgramRun Gpswisp(const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.setProgram(BuildPath("gpswisp"));
    p.setArguments(args);
    p.start();
    ProgramRun r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// A pseudo-terminal whose slave side the program opens as its port; the test holds both ends.
struct PtyPair {
    PtyPair() {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = QString::fromLocal8Bit(name);
    }
    ~PtyPair() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    int master = -1;
    int slave = -1;
    QString path;
};

// The program run while the test's event loop keeps going (a caster of the test is fed by it).
ProgramRun GpswispWithEvents(const QStringList& args, int timeoutMs) {
    QProcess p;
    p.setProgram(BuildPath("gpswisp"));
    p.setArguments(args);
    p.start();
    ProgramRun r;
    if (!WaitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace

TEST(Decode, ReportsTheCapture) {
    EnsureApplication();
    const ProgramRun r = Gpswisp({"--decode", CapturePath("mt3339.log")});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    EXPECT_GT(o["valid_sentences"].toInt(), 100);
    EXPECT_GT(o["types"].toObject()["GGA"].toInt(), 10);
    const QJsonObject fix = o["fix"].toObject();
    EXPECT_TRUE(fix["valid"].toBool());
    EXPECT_NEAR(fix["lat"].toDouble(), 44.068828333, 1e-6);
    EXPECT_NEAR(fix["lon"].toDouble(), -121.314188333, 1e-6);
    EXPECT_EQ(fix["date"].toString(), "130415");
    EXPECT_GT(o["satellites_in_view"].toInt(), 5);
    EXPECT_EQ(o["protocol"].toString(), "NMEA");
    EXPECT_EQ(o["status"].toObject()["3"].toString(), "NMEA");
    for (const char* key :
         {"bytes", "lines", "satellites", "baud", "family", "version", "identified"})
        EXPECT_TRUE(o.contains(key)) << key;
}

TEST(Decode, BadInputGivesOneErrorLine) {
    EnsureApplication();
    const QString cases[] = {"/nonexistent/file.log", "/tmp"};
    for (const QString& path : cases) {
        const ProgramRun r = Gpswisp({"--decode", path});
        EXPECT_NE(r.exitCode, 0) << path.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
    }
    const ProgramRun r = Gpswisp({"--headless", "--port", "/nonexistent/tty", "--baud", "9600"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
}

// Every mistake on the command line is one line on stderr that names it, exit status 2, and
// nothing started: no window, no session, no output.
TEST(CommandLine, MistakesGiveOneLineNamingTheProblem) {
    EnsureApplication();
    const QString png = BuildPath("never-written.png");
    const QStringList headless = {"--headless", "--port", "/dev/null"};
    struct Case {
        QStringList args;
        QString named;  // the line must hold this
    };
    const Case cases[] = {
        {{"--bogus"}, "bogus"},
        {{"--simulate", "mtk", "--bogus"}, "bogus"},
        {{"--headless", "--bogus"}, "bogus"},
        {{"--port"}, "port"},  // value missing
        {{"stray"}, "stray"},
        {headless + QStringList{"--seconds", "2147484"}, "--seconds"},  // past an int of ms
        {headless + QStringList{"--seconds", "1e12"}, "--seconds"},
        {headless + QStringList{"--seconds", "604801"}, "--seconds"},
        {headless + QStringList{"--seconds", "inf"}, "--seconds"},
        {headless + QStringList{"--seconds", "nan"}, "--seconds"},
        {headless + QStringList{"--seconds", "-1"}, "--seconds"},
        {headless + QStringList{"--seconds", "soon"}, "--seconds"},
        {headless + QStringList{"--baud", "1"}, "--baud"},
        {headless + QStringList{"--baud", "49"}, "--baud"},
        {headless + QStringList{"--baud", "4000001"}, "--baud"},
        {headless + QStringList{"--baud", "2147483647"}, "--baud"},
        {headless + QStringList{"--baud", "fast"}, "--baud"},
        {headless + QStringList{"--answer", "maybe"}, "--answer"},
        {{"--headless", "--baud", "9600"}, "--port"},
        {{"--simulate", "mtk", "--sim-baud", "1"}, "--sim-baud"},
        {{"--simulate", "mtk", "--sim-baud", "99999999999"}, "--sim-baud"},
        {{"--screenshot", png, "--screenshot-delay", "-5"}, "--screenshot-delay"},
        {{"--screenshot", png, "--screenshot-delay", "later"}, "--screenshot-delay"},
        {{"--decode", ""}, "--decode"},
        {{"--decode", QDir::tempPath()}, "directory"},
        {{"--decode", "/nonexistent/file.log"}, "no such file"},
        {headless + QStringList{"--send", " "}, "--send"},
        {headless + QStringList{"--restart", "lukewarm"}, "--restart"},
        {headless + QStringList{"--repeat", "3"}, "--repeat"},  // without --restart
        {headless + QStringList{"--restart", "cold", "--repeat", "0"}, "--repeat"},
        {headless + QStringList{"--restart", "cold", "--repeat", "1001"}, "--repeat"},
        {headless + QStringList{"--restart", "cold", "--settle", "3601"}, "--settle"},
        {headless + QStringList{"--raw"}, "--raw"},
        {headless + QStringList{"--log", QDir::tempPath()}, "--log"},
        {headless + QStringList{"--log", "/nonexistent/dir/x.log"}, "no such folder"},
        {headless + QStringList{"--assist", "/nonexistent/EPO.DAT"}, "no such file"},
        {headless + QStringList{"--assist", "http://"}, "--assist"},
        {{"--send", "$PMTK000"}, "--headless"},
        {{"--restart", "cold"}, "--headless"},
        {{"--assist", "EPO.DAT"}, "--headless"},
        {{"--dr-calibrate"}, "--dr-calibrate"},  // a window has its own button
        {headless + QStringList{"--ntrip", "http://u:p@host:2101/MNT"}, "--ntrip"},
        {headless + QStringList{"--ntrip", "ntrip://host:2101/MNT"}, "USER:PASS"},
        {headless + QStringList{"--ntrip", "ntrip://u:p@host:2101/"}, "mount point"},
        {headless + QStringList{"--ntrip", "ntrip://u:p@:2101/MNT"}, "host"},
        {headless + QStringList{"--ntrip-version", "2"}, "--ntrip-version goes with"},
        {{"--ntrip-sources", "host:2101", "--ntrip-version", "3"}, "--ntrip-version"},
        {{"--ntrip-sources", "host:99999"}, "--ntrip-sources"},
        {{"--ntrip-sources", ":2101"}, "--ntrip-sources"},
        {{"--ntrip", "ntrip://u:p@host:2101/MNT"}, "--ntrip goes with --headless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProgramRun r = Gpswisp(c.args, 20000);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.constData();
        EXPECT_TRUE(r.err.startsWith("gpswisp: ")) << r.err.constData();
        EXPECT_TRUE(QString::fromLocal8Bit(r.err).contains(c.named)) << r.err.constData();
    }
    EXPECT_FALSE(QFile::exists(png));
}

// The checks keep every rate a port can really be set to, custom ones included, and leave the
// window toolkit's own options to it.
TEST(CommandLine, AcceptsWhatIsValid) {
    EnsureApplication();
    PtyPair pty;
    ASSERT_FALSE(pty.path.isEmpty());
    struct Case {
        QStringList args;
        int baud;
    };
    const Case cases[] = {
        {{"--baud", "50"}, 50},
        {{"--baud", "110"}, 110},
        {{"--baud", "250000"}, 250000},
        {{"--baud", "921600"}, 921600},
        {{"--baud", "1500000"}, 1500000},
        {{"--baud", "3000000"}, 3000000},
        {{"--baud", "4000000"}, 4000000},
        {{"--answer", "YES", "--sim-baud", "115200"}, 9600},
        {{"-platform", "offscreen", "--style=fusion", "-reverse"}, 9600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const ProgramRun r = Gpswisp(
            QStringList{"--headless", "--port", pty.path, "--seconds", "0"} + c.args, 20000);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.json()["baud"].toInt(), c.baud);
    }
}

TEST(Headless, LiveSessionAgainstTheSimulator) {
    EnsureApplication();
    SimOptions so;
    so.family = "generic";
    so.baud = 38400;
    so.rateHz = 10;
    so.ttffSeconds = 0;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    // Start at the wrong rate and let the scan find the receiver.
    const ProgramRun r = Gpswisp(
        {"--headless", "--port", sim.SlavePath(), "--baud", "9600", "--scan", "--seconds", "6"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    EXPECT_EQ(o["baud"].toInt(), 38400);
    EXPECT_EQ(o["protocol"].toString(), "NMEA");
    EXPECT_GT(o["valid_sentences"].toInt(), 20);
    EXPECT_TRUE(o["fix"].toObject()["valid"].toBool());
}

// A scripted lab run: a console command, then two timed cold starts, with the session logged
// as text and raw bytes.
TEST(Headless, SendsRestartsAndLogs) {
    EnsureApplication();
    SimOptions so;
    so.family = "mtk";
    so.baud = 115200;
    so.rateHz = 10;
    so.ttffSeconds = 0;
    so.restartTtff = SimTtffSettings{1.0, 1.2, 1.5, 2.0, 0.0, 3};
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    QTemporaryDir dir;
    const QString log = dir.filePath("lab.txt");
    const ProgramRun r = Gpswisp({"--headless", "--port", sim.SlavePath(), "--baud", "115200",
                                  "--send", "$PMTK000", "--restart", "cold", "--repeat", "2",
                                  "--settle", "1", "--log", log, "--raw"},
                                 90000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    // The console command went out with its checksum, once.
    EXPECT_EQ(sim.ReceivedFromHost().count("$PMTK000*32\r\n"), 1);
    EXPECT_EQ(sim.RestartCount(SimRestartKind::Cold), 2);
    const QJsonArray runs = o["ttff_runs"].toArray();
    ASSERT_EQ(runs.size(), 2) << r.out.constData();
    for (const QJsonValue& run : runs) {
        const double seconds = run.toObject()["ttff_s"].toDouble();
        EXPECT_GT(seconds, 1.3) << r.out.constData();
        EXPECT_LT(seconds, 2.5);
        EXPECT_TRUE(run.toObject()["ok"].toBool());
    }
    EXPECT_EQ(o["ttff_summary"].toObject()["count"].toInt(), 2);
    EXPECT_FALSE(o["ttff"].isNull());
    const QJsonObject logged = o["log"].toObject();
    EXPECT_TRUE(logged["saved"].toBool()) << r.out.constData();
    QFile text(logged["file"].toString());
    ASSERT_TRUE(text.open(QIODevice::ReadOnly)) << logged["file"].toString().toStdString();
    const QByteArray lines = text.readAll();
    EXPECT_TRUE(lines.contains("$PMTK010,001*2E")) << lines.left(400).constData();
    EXPECT_TRUE(lines.contains("GGA,"));
    QFile raw(logged["raw"].toString());
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly)) << logged["raw"].toString().toStdString();
    EXPECT_GT(raw.size(), text.size() / 2);
}

// A receiver that takes no assistance data says so in the report; the session ends then.
TEST(Headless, AssistOnAReceiverWithoutAssistanceData) {
    EnsureApplication();
    SimOptions so;
    so.family = "generic";
    so.baud = 38400;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    const QString file = WriteScratchFile("assist-none.dat", QByteArray(1920, '\x5a'));
    const ProgramRun r = Gpswisp({"--headless", "--port", sim.SlavePath(), "--baud", "38400",
                                  "--assist", file},
                                 60000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject assist = r.json()["assist"].toObject();
    EXPECT_EQ(assist["result"].toString(), "This receiver takes no assistance data");
    EXPECT_FALSE(assist["ok"].toBool());
    EXPECT_EQ(assist["packets"].toInt(), 0);
}

// The calibration of a dead-reckoning receiver whose UART speed feed is silent: started with
// the user's yes, aborted when the feed never comes, reported, and the run ends then.
TEST(Headless, DeadReckoningCalibrationReportsItsAbort) {
    EnsureApplication();
    SimOptions so;
    so.family = "st_dr";
    so.baud = 115200;
    so.ttffSeconds = 0;
    so.dr.source = SimSpeedSource::Uart;
    so.dr.sensorSilent = true;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    const ProgramRun r = Gpswisp({"--headless", "--port", sim.SlavePath(), "--baud", "115200",
                                  "--dr-calibrate", "--seconds", "60"},
                                 90000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    const QJsonObject dr = o["dr"].toObject();
    EXPECT_EQ(dr["source"].toString(), "UART");
    EXPECT_EQ(dr["abort"].toString(),
              "Can not receive valid data from UART !\r\n\r\nDR function has been aborted !");
    EXPECT_EQ(dr["sensor"].toString(), "");
    EXPECT_EQ(dr["steps"].toArray(), (QJsonArray{"waiting", "waiting", "waiting"}));
    EXPECT_FALSE(dr["flags"].toObject()["gyro_offset"].toBool());
    EXPECT_FALSE(dr["running"].toBool());
    // It ended with the calibration, not with --seconds.
    EXPECT_LT(o["counters"].toObject()["session_seconds"].toInt(), 45);
    const QByteArray heard = sim.ReceivedFromHost();
    const qsizetype started = heard.indexOf("$PSTMGPSSUSPEND\r\n$PSTMNVMITEMINV,80,1\r\n");
    ASSERT_GE(started, 0) << heard.constData();
    EXPECT_GT(heard.indexOf("$PSTMSETPAR,1228,0x00000000\r\n$PSTMHOT\r\n", started), started)
        << heard.constData();
}

// A receiver port whose output is suspended (XOFF, a stuck adapter) takes no byte while the
// receiver keeps talking: the session's queries fail in the background and the run still ends
// on time.
TEST(Headless, EndsOnTimeWhenThePortTakesNoBytes) {
    EnsureApplication();
    PtyPair pty;
    ASSERT_FALSE(pty.path.isEmpty());
    ASSERT_EQ(::fcntl(pty.master, F_SETFL, ::fcntl(pty.master, F_GETFL) | O_NONBLOCK), 0);
    ASSERT_EQ(::tcflow(pty.slave, TCOOFF), 0);
    std::atomic<bool> talking{true};
    std::thread receiver([&] {
        const QByteArray gga =
            "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
        while (talking) {
            [[maybe_unused]] const ssize_t n =
                ::write(pty.master, gga.constData(), size_t(gga.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    constexpr int kSeconds = 2;
    QElapsedTimer wall;
    wall.start();
    const ProgramRun r = Gpswisp({"--headless", "--port", pty.path, "--baud", "9600", "--seconds",
                                  QString::number(kSeconds)},
                                 30000);
    const qint64 ms = wall.elapsed();
    talking = false;
    receiver.join();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_LT(ms, kSeconds * 1000 + 1500);
    const QJsonObject o = r.json();
    EXPECT_GT(o["valid_sentences"].toInt(), 5);
    EXPECT_GE(o["write_failures"].toInt(), 1);  // the version queries did go out
    EXPECT_EQ(o["bytes_sent"].toInt(), 0);
}

// A text log saved with bare LF line ends decodes like the CR LF original; "bytes" is the
// file's own size either way.
TEST(Decode, LogWithBareLineFeedsDecodesLikeTheOriginal) {
    EnsureApplication();
    const QByteArray original = ReadCapture("mt3339.log");
    ASSERT_TRUE(original.contains("\r\n"));
    QByteArray lfOnly = original;
    lfOnly.replace("\r\n", "\n");
    const QString crlfPath = WriteScratchFile("decode-crlf.log", original);
    const QString lfPath = WriteScratchFile("decode-lf-only.log", lfOnly);
    ASSERT_FALSE(crlfPath.isEmpty());
    ASSERT_FALSE(lfPath.isEmpty());
    const ProgramRun a = Gpswisp({"--decode", crlfPath});
    const ProgramRun b = Gpswisp({"--decode", lfPath});
    ASSERT_EQ(a.exitCode, 0) << a.err.constData();
    ASSERT_EQ(b.exitCode, 0) << b.err.constData();
    QJsonObject ja = a.json();
    QJsonObject jb = b.json();
    EXPECT_EQ(ja["bytes"].toInt(), original.size());
    EXPECT_EQ(jb["bytes"].toInt(), lfOnly.size());
    EXPECT_GT(ja["valid_sentences"].toInt(), 100);
    ja.remove("bytes");
    jb.remove("bytes");
    EXPECT_EQ(ja, jb);
}

TEST(Decode, BinaryCaptureIsFedAsItIs) {
    EnsureApplication();
    // Random bytes without a CR LF but with LFs, and "\n$" before whole sentences, as a binary
    // capture may hold them.
    QRandomGenerator random(20240611);
    QByteArray capture;
    while (capture.size() < 48 * 1024) {
        for (int i = 0; i < 300; ++i) capture += char(random.bounded(256));
        capture += "\n$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\n";
    }
    capture.replace("\r\n", "\r.");
    ASSERT_FALSE(capture.contains("\r\n"));
    ASSERT_GT(capture.count('\n'), 200);

    OfflineSession o;
    o.Feed(capture);
    o.Finish();
    EXPECT_EQ(o.session.Pipeline().totalBytes, quint64(capture.size()));

    const QString path = WriteScratchFile("decode-binary.bin", capture);
    ASSERT_FALSE(path.isEmpty());
    const ProgramRun r = Gpswisp({"--decode", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(r.json()["bytes"].toInt(), capture.size());
}

TEST(Decode, BareLineFeedsAreRestoredOnlyInSentenceText) {
    const QByteArray gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
    const QByteArray rmc = "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A";
    QByteArray tenWithOneBad;
    for (int i = 0; i < 9; ++i) tenWithOneBad += (i % 2 ? gga : rmc) + '\n';
    tenWithOneBad += "$GPGSV,3,1,1*00\n";
    const std::pair<QByteArray, bool> cases[] = {
        {gga + '\n' + rmc + '\n', true},
        {"# Name: a receiver\n#\n" + gga + '\n' + rmc + '\n', true},  // header lines
        {gga + "\n  <$PMTK101*32>\n" + rmc + "\n$GPGGA,1235", true},  // echo, head cut mid-line
        {tenWithOneBad, true},
        {gga + "\r\n" + rmc + "\r\n", false},  // has CR LF already
        {gga + '\n' + rmc + "\r\n", false},
        {"$hello\n$world\n$GPGGA,1*00\n", false},  // '$' lines that are no sentences
        {QByteArray("\x01\x9f\xff\x00\x0a", 5) + gga + '\n' + QByteArray(40, '\xB5') + '\n', false},
        {"plain text\nwithout sentences\n", false},
        {gga, false},  // no line end at all
        {{}, false},
    };
    for (const auto& [head, lfOnly] : cases) {
        SCOPED_TRACE(head.left(60).toStdString());
        EXPECT_EQ(OfflineFeeder::LooksLfOnly(head), lfOnly);
    }
}

// A log that holds a version reply identifies the receiver as a live link would.
TEST(Decode, IdentifiesFromVersionRepliesInTheLog) {
    EnsureApplication();
    const QString path = ScratchPath("decode-version-reply.log");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
        "$PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0*3F\r\n"
        "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
    f.close();
    const ProgramRun r = Gpswisp({"--decode", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    EXPECT_TRUE(o["identified"].toBool());
    EXPECT_EQ(o["family"].toString(), "MTK");
    EXPECT_EQ(o["version"].toString(), "MC-GB,0027,AXN_5.1.7_3333_19020118");
    EXPECT_EQ(o["caption"].toString(),
              "KORVANE GPSWisp V:0.99d8 (MC-GB,0027,AXN_5.1.7_3333_19020118)");
}

// The window starts on the simulated receiver and renders itself (offscreen platform).
TEST(Window, StartsOnTheSimulatorAndRendersAScreenshot) {
    EnsureApplication();
    const QString png = BuildPath("window-smoke.png");
    QFile::remove(png);
    const ProgramRun r = Gpswisp({"--simulate", "mtk", "--sim-baud", "115200", "--screenshot", png,
                                  "--screenshot-delay", "2500"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    QFile f(png);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(8).startsWith("\x89PNG"));
    EXPECT_GT(f.size(), 10000);
}

// ---------------------------------------------------------------- corrections

TEST(HeadlessNtrip, SourceTableOfACasterOrOneErrorLine) {
    if (Str2StrCaster::Program().isEmpty()) GTEST_SKIP() << "str2str missing (package rtklib)";
    Str2StrCaster caster("user", "pass", "MNT");
    QString error;
    ASSERT_TRUE(caster.Start(100, &error)) << error.toStdString();
    const QString address = QStringLiteral("127.0.0.1:%1").arg(caster.Port());
    for (const char* version : {"1", "2"}) {
        const ProgramRun r =
            GpswispWithEvents({"--ntrip-sources", address, "--ntrip-version", version}, 20000);
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.json()["mount_points"].toArray(), QJsonArray{"MNT"});
        EXPECT_EQ(r.json()["caster"].toString(), address);
    }
    const ProgramRun none = GpswispWithEvents(
        {"--ntrip-sources", QStringLiteral("127.0.0.1:%1").arg(FreeLoopbackPort())}, 20000);
    EXPECT_EQ(none.exitCode, 3);
    EXPECT_TRUE(none.out.isEmpty());
    EXPECT_EQ(none.err.count('\n'), 1) << none.err.constData();
    EXPECT_TRUE(none.err.contains("can not get the valid source table")) << none.err.constData();
}

TEST(HeadlessNtrip, StreamsCorrectionsIntoTheReceiverForTheSession) {
    if (Str2StrCaster::Program().isEmpty()) GTEST_SKIP() << "str2str missing (package rtklib)";
    Str2StrCaster caster("user", "s3cret", "MNT");
    QString error;
    ASSERT_TRUE(caster.Start(200, &error)) << error.toStdString();
    SimOptions so;
    so.family = "rtk";
    so.baud = 115200;
    so.ttffSeconds = 0;
    so.rtk = SimRtkTimings{1500, 3000};
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    const QString url = QStringLiteral("ntrip://user:s3cret@127.0.0.1:%1/MNT").arg(caster.Port());
    const ProgramRun r = GpswispWithEvents({"--headless", "--port", sim.SlavePath(), "--baud",
                                            "115200", "--seconds", "12", "--ntrip", url},
                                           40000);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject ntrip = r.json()["ntrip"].toObject();
    ASSERT_FALSE(ntrip.isEmpty()) << r.out.constData();
    EXPECT_EQ(ntrip["state"].toString(), "find ICY_200_OK");
    EXPECT_EQ(ntrip["link"].toString(), "receiving");
    EXPECT_GT(ntrip["bytes"].toDouble(), 5000);
    const QJsonObject frames = ntrip["frames"].toObject();
    for (const int type : RtcmTestEpochTypes())
        EXPECT_GE(frames[QString::number(type)].toInt(), 5) << type;
    EXPECT_EQ(ntrip["crc_errors"].toInt(), 0);
    EXPECT_GE(ntrip["gga_sent"].toInt(), 1);
    EXPECT_EQ(ntrip["reconnects"].toInt(), 0);
    EXPECT_EQ(ntrip["fix_quality"].toInt(), 4);
    EXPECT_GE(sim.RtcmFramesTaken(), 30u);
    EXPECT_FALSE(r.out.contains("s3cret"));
}
