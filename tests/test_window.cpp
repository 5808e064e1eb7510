// The window as a user sees it, painted offscreen: started on the simulated receiver, it shows
// the fix, the receiver and the link, and its close sequence saves the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "app/ProgramShell.h"
#include "app/Session.h"
#include "gui/MainWindow.h"
#include "sim/SimulatedReceiver.h"

namespace {
QStringList LabelTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    return texts;
}
}  // namespace

TEST(Window, ShowsTheFixAndTheReceiverAndSavesItsSettingsOnClose) {
    EnsureWidgetApplication();
    SimOptions options;
    options.family = "mtk";
    options.baud = 115200;
    options.rateHz = 10;
    options.ttffSeconds = 1;
    SimulatedReceiver sim(options);
    ASSERT_TRUE(sim.Start());

    QTemporaryDir dir;
    const QString ini = dir.filePath("gpswisp.ini");
    MainWindowPrompts prompts;
    Session session(prompts);
    ProgramShell shell(session, {ini, SettingsLocation::CommandLine, true});
    MainWindow window(session, shell);
    prompts.SetParent(&window);
    window.SelectPort(sim.SlavePath(), 115200);
    window.resize(1366, 768);
    window.show();
    session.ToggleConnection();
    ASSERT_TRUE(session.IsConnected());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return session.Model().identity.identified &&
                   session.Navigation().Model().fix.startsWith(QStringLiteral("Fix"));
        },
        20000))
        << session.Navigation().Model().fix.toStdString();
    RunEventsFor(1200);  // the panels repaint on their own timers

    const NavigationModel& nav = session.Navigation().Model();
    const QStringList texts = LabelTexts(window);
    EXPECT_TRUE(texts.contains(nav.fix)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(nav.latitude.text));
    EXPECT_TRUE(texts.contains(nav.longitude.text));
    EXPECT_TRUE(nav.latitude.text.startsWith(QStringLiteral("N ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("MTK")));  // status panel 10
    EXPECT_TRUE(texts.contains(QStringLiteral("Open (%1,115200 bps)").arg(sim.SlavePath())));
    EXPECT_TRUE(texts.contains(QStringLiteral("Settings: gpswisp.ini (given on the command line)")));
    EXPECT_EQ(window.windowTitle(),
              QStringLiteral("KORVANE GPSWisp V:0.99d8 (MC-GB,0027,AXN_5.1.7_3333_19020118)"));
    EXPECT_FALSE(session.Satellites().Satellites().empty());

    window.close();
    EXPECT_FALSE(session.IsConnected());
    QFile saved(ini);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("COMPort=" + sim.SlavePath().toLatin1())) << text.constData();
    EXPECT_TRUE(text.contains("BaudRate=115200"));
    sim.Stop();
}
