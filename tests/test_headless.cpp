// The program's headless modes as a user's script runs them.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "TestSupport.h"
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
    for (const char* key : {"bytes", "lines", "satellites", "baud", "family", "version", "identified"})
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
    const ProgramRun r = Gpswisp({"--headless", "--port", sim.SlavePath(), "--baud", "9600", "--scan",
                           "--seconds", "6"});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    EXPECT_EQ(o["baud"].toInt(), 38400);
    EXPECT_EQ(o["protocol"].toString(), "NMEA");
    EXPECT_GT(o["valid_sentences"].toInt(), 20);
    EXPECT_TRUE(o["fix"].toObject()["valid"].toBool());
}

// A log that holds a version reply identifies the receiver as a live link would.
TEST(Decode, IdentifiesFromVersionRepliesInTheLog) {
    EnsureApplication();
    const QString path = BuildPath("decode-version-reply.log");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n"
            "$PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0*3F\r\n"
            "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n");
    f.close();
    const ProgramRun r = Gpswisp({"--decode", path});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject o = r.json();
    EXPECT_TRUE(o["identified"].toBool());
    EXPECT_EQ(o["family"].toString(), "MTK");
    EXPECT_EQ(o["version"].toString(), "MC-GB,0027,AXN_5.1.7_3333_19020118");
    EXPECT_EQ(o["caption"].toString(), "KORVANE GPSWisp V:0.99d8 (MC-GB,0027,AXN_5.1.7_3333_19020118)");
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
