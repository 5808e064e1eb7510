// The window as a user sees it, painted offscreen: started on the simulated receiver, it shows
// the fix, the receiver and the link, and its close sequence saves the settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"
#include "app/ProgramShell.h"
#include "app/Session.h"
#include "gui/AirohaEpoPage.h"
#include "gui/AirohaWindow.h"
#include "gui/MainWindow.h"
#include "gui/SgeeWindow.h"
#include "sim/SimulatedReceiver.h"

namespace {
QStringList LabelTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible()) texts << label->text();
    return texts;
}

// The program's window on a simulated receiver, with a settings file of its own (written with
// `settings` before the program reads it) and the port chosen; shown and connected by the test.
struct WindowRig {
    explicit WindowRig(const SimOptions& options, const QByteArray& settings = {})
        : sim(options), ini(WriteSettings(dir, settings)) {
        prompts.SetParent(&window);
        started = sim.Start();
        if (started) window.SelectPort(sim.SlavePath(), options.baud);
    }
    static QString WriteSettings(const QTemporaryDir& dir, const QByteArray& settings) {
        const QString path = dir.filePath("gpswisp.ini");
        QFile file(path);
        if (!settings.isEmpty() && file.open(QIODevice::WriteOnly)) file.write(settings);
        return path;
    }

    SimulatedReceiver sim;
    QTemporaryDir dir;
    const QString ini;
    MainWindowPrompts prompts;
    Session session{prompts};
    ProgramShell shell{session, {ini, SettingsLocation::CommandLine, true}};
    MainWindow window{session, shell};
    bool started = false;
};

template <typename Button>
Button* ButtonWithText(const QWidget& root, const QString& text) {
    for (Button* b : root.findChildren<Button*>())
        if (b->text() == text) return b;
    return nullptr;
}
}  // namespace

TEST(Window, ShowsTheFixAndTheReceiverAndSavesItsSettingsOnClose) {
    EnsureWidgetApplication();
    SimOptions options;
    options.family = "mtk";
    options.baud = 115200;
    options.rateHz = 10;
    options.ttffSeconds = 1;
    WindowRig rig(options);
    ASSERT_TRUE(rig.started);
    rig.window.resize(1366, 768);
    rig.window.show();
    rig.session.ToggleConnection();
    ASSERT_TRUE(rig.session.IsConnected());
    ASSERT_TRUE(WaitUntil(
        [&] {
            return rig.session.Model().identity.identified &&
                   rig.session.Navigation().Model().fix.startsWith(QStringLiteral("Fix"));
        },
        20000))
        << rig.session.Navigation().Model().fix.toStdString();
    RunEventsFor(1200);  // the panels repaint on their own timers

    const NavigationModel& nav = rig.session.Navigation().Model();
    const QStringList texts = LabelTexts(rig.window);
    EXPECT_TRUE(texts.contains(nav.fix)) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(nav.latitude.text));
    EXPECT_TRUE(texts.contains(nav.longitude.text));
    EXPECT_TRUE(nav.latitude.text.startsWith(QStringLiteral("N ")));
    EXPECT_TRUE(texts.contains(QStringLiteral("MTK")));  // status panel 10
    EXPECT_TRUE(texts.contains(QStringLiteral("Open (%1,115200 bps)").arg(rig.sim.SlavePath())));
    EXPECT_TRUE(
        texts.contains(QStringLiteral("Settings: gpswisp.ini (given on the command line)")));
    EXPECT_EQ(rig.window.windowTitle(),
              QStringLiteral("KORVANE GPSWisp V:0.99d8 (MC-GB,0027,AXN_5.1.7_3333_19020118)"));
    EXPECT_FALSE(rig.session.Satellites().Satellites().empty());

    rig.window.close();
    EXPECT_FALSE(rig.session.IsConnected());
    QFile saved(rig.ini);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("COMPort=" + rig.sim.SlavePath().toLatin1())) << text.constData();
    EXPECT_TRUE(text.contains("BaudRate=115200"));
    rig.sim.Stop();
}

// A dead-reckoning receiver opens the DR area with its calibration panel; the panel shows the
// receiver's status and a double-click on the countdown writes the parameters into it.
TEST(Window, DeadReckoningPanelFollowsTheReceiver) {
    EnsureWidgetApplication();
    SimOptions options;
    options.family = "st_dr";
    options.baud = 115200;
    options.ttffSeconds = 0;
    options.dr.source = SimSpeedSource::Can;
    WindowRig rig(options);
    ASSERT_TRUE(rig.started);
    rig.session.SetStDrMode(true);
    rig.window.resize(1366, 768);
    rig.window.show();
    auto* panel = rig.window.findChild<QWidget*>(QStringLiteral("drCalibration"));
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isVisible());
    rig.session.ToggleConnection();
    ASSERT_TRUE(WaitUntil(
        [&] { return panel->isVisible() && rig.session.Dr().ReceiverIdentified(); }, 20000));
    RunEventsFor(1500);
    const QStringList texts = LabelTexts(*panel);
    EXPECT_TRUE(texts.contains(QStringLiteral("CAN"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("0.0 KmH"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("gyro offset")));

    auto* count = panel->findChild<QLabel*>(QStringLiteral("lblDR_CAL_COUNT"));
    ASSERT_NE(count, nullptr);
    const QPointF at(5, 5);
    QMouseEvent click(QEvent::MouseButtonDblClick, at, count->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(count, &click);
    EXPECT_TRUE(WaitUntil([&] { return rig.sim.DrParameterWrites() == 1; }, 3000));

    rig.window.close();
    EXPECT_FALSE(rig.session.IsConnected());
    RunEventsFor(50);
    EXPECT_FALSE(panel->isVisible());
}

// An RTK receiver: the NTRIP button appears, the Airoha window opens on its NTRIP page filled
// from the settings file, centred over the main window, and switches to the SLAS page from the
// console; the page's fields go back to the settings file on close.
// "update AGPS data" on an Airoha receiver opens the Airoha window on its EPO page, which asks
// the receiver for its EPO status.
TEST(Window, AgpsButtonOpensTheAirohaEpoPage) {
    EnsureWidgetApplication();
    SimOptions options;
    options.family = "ag";
    options.baud = 115200;
    options.ttffSeconds = 0;
    WindowRig rig(options);
    ASSERT_TRUE(rig.started);
    rig.window.show();
    rig.session.ToggleConnection();
    ASSERT_TRUE(WaitUntil([&] { return rig.session.Model().identity.identified; }, 20000));
    RunEventsFor(400);
    rig.sim.ClearReceivedFromHost();
    QToolButton* agps = ButtonWithText<QToolButton>(rig.window, "AGPS");
    ASSERT_NE(agps, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return agps->isEnabled(); }, 3000));
    agps->click();
    AirohaWindow* airoha = rig.window.Airoha();
    ASSERT_TRUE(WaitUntil([&] { return airoha->isVisible(); }, 2000));
    EXPECT_EQ(airoha->windowTitle(), QStringLiteral("EPO update"));
    auto* page = airoha->findChild<AirohaEpoPage*>();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return rig.sim.ReceivedFromHost().contains("$PAIR470"); }, 3000))
        << rig.sim.ReceivedFromHost().toStdString();
    airoha->hide();
    rig.session.ToggleConnection();
}

TEST(Window, AirohaWindowPagesAndTheNtripSettings) {
    EnsureWidgetApplication();
    SimOptions options;
    options.family = "rtk";
    options.baud = 115200;
    options.ttffSeconds = 0;
    WindowRig rig(options,
                  "[NTRIP]\r\nAddress=caster.example\r\nPort=2101\r\nID=me\r\n"
                  "Password=pw\r\nMountPoint=BASE1\r\n");
    ASSERT_TRUE(rig.started);
    rig.window.setGeometry(100, 100, 1200, 700);
    rig.window.show();
    rig.session.ToggleConnection();
    ASSERT_TRUE(WaitUntil([&] { return rig.session.Model().identity.identified; }, 20000));
    RunEventsFor(400);
    QToolButton* ntrip = nullptr;
    for (QToolButton* b : rig.window.findChildren<QToolButton*>())
        if (b->toolTip() == QStringLiteral("connect to NTrip Caster (Client)")) ntrip = b;
    ASSERT_NE(ntrip, nullptr);
    ASSERT_TRUE(ntrip->isVisible());
    ntrip->click();
    AirohaWindow* airoha = rig.window.Airoha();
    ASSERT_TRUE(WaitUntil([&] { return airoha->isVisible(); }, 2000));
    EXPECT_EQ(airoha->windowTitle(), QStringLiteral("NTRIP Client Setting"));
    EXPECT_EQ(airoha->size(), QSize(385, 220));
    const QRect main = rig.window.frameGeometry();
    EXPECT_EQ(airoha->x(), main.left() + (main.width() - 385) / 2);
    EXPECT_TRUE(rig.session.AirohaWindowShowing());
    QStringList fields;
    for (const QLineEdit* edit : airoha->findChildren<QLineEdit*>())
        if (edit->isVisible()) fields << edit->text();
    EXPECT_TRUE(fields.contains("caster.example")) << fields.join('|').toStdString();
    EXPECT_TRUE(fields.contains("BASE1"));  // the mount point box's edit

    rig.session.Console().SetText("SLAS");
    rig.session.Console().EnterPressed();  // showing: hides
    EXPECT_FALSE(airoha->isVisible());
    rig.session.Console().EnterPressed();  // hidden: the SLAS page
    ASSERT_TRUE(WaitUntil([&] { return airoha->isVisible(); }, 2000));
    EXPECT_EQ(airoha->windowTitle(), QStringLiteral("SLAS"));
    EXPECT_EQ(airoha->size(), QSize(425, 381));
    QStringList buttons;
    for (const QPushButton* b : airoha->findChildren<QPushButton*>())
        if (b->isVisible()) buttons << b->text();
    EXPECT_EQ(buttons, (QStringList{"Hide", "SLAS_ON", "SLAS_OFF"}));
    EXPECT_TRUE(
        WaitUntil([&] { return rig.sim.ReceivedFromHost().contains("$PAIR400,3*21\r\n"); }, 2000));
    airoha->hide();

    // Typed into the NTRIP page and left open while the program closes: still saved.
    ntrip->click();
    ASSERT_TRUE(WaitUntil([&] { return airoha->isVisible(); }, 2000));
    QLineEdit* address = nullptr;
    for (QLineEdit* edit : airoha->findChildren<QLineEdit*>())
        if (edit->text() == "caster.example") address = edit;
    ASSERT_NE(address, nullptr);
    address->setText("other.example");
    rig.window.close();
    QFile saved(rig.ini);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray text = saved.readAll();
    EXPECT_TRUE(text.contains("Address=other.example")) << text.constData();
    EXPECT_TRUE(text.contains("MountPoint=BASE1"));
    rig.sim.Stop();
}

// The SGEE button opens "SiRF AGPS Process", which shows what the receiver says of its data;
// "Update" downloads from the address in the settings file, and the window follows the transfer
// to the new validity.
TEST(Window, SgeeWindowUpdatesTheReceiverFromTheConfiguredServer) {
    EnsureWidgetApplication();
    QByteArray sgee(6200, Qt::Uninitialized);
    for (int i = 0; i < sgee.size(); ++i) sgee[i] = char((i * 13 + 5) & 0xFF);
    TestHttpServer server;
    server.SetRoute("/sgee/packed.ee", {TestHttpServer::Mode::Serve, sgee, {}});
    SimOptions options;
    options.family = "sirf4";
    options.baud = 38400;
    options.ttffSeconds = 0;
    WindowRig rig(options,
                  "[AGPS]\r\nSgeeUrl=" + server.Url("/sgee/packed.ee").toEncoded() + "\r\n");
    ASSERT_TRUE(rig.started);
    rig.window.show();
    rig.session.ToggleConnection();
    ASSERT_TRUE(WaitUntil([&] { return rig.session.Model().identity.identified; }, 20000));
    RunEventsFor(2500);  // the follow-up queries of identification

    QToolButton* sgeeButton = ButtonWithText<QToolButton>(rig.window, "SGEE");
    ASSERT_NE(sgeeButton, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return sgeeButton->isEnabled(); }, 3000));
    sgeeButton->click();
    auto* sgeeWindow = rig.window.findChild<SgeeWindow*>();
    ASSERT_NE(sgeeWindow, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return sgeeWindow->isVisible(); }, 2000));
    EXPECT_EQ(sgeeWindow->windowTitle(), QStringLiteral("SiRF AGPS Process"));
    EXPECT_TRUE(WaitUntil(
        [&] { return LabelTexts(*sgeeWindow).contains("Please Update AGPS data !"); }, 6000))
        << LabelTexts(*sgeeWindow).join('|').toStdString();

    QPushButton* update = ButtonWithText<QPushButton>(*sgeeWindow, "Update");
    QPushButton* close = ButtonWithText<QPushButton>(*sgeeWindow, "Close");
    ASSERT_NE(update, nullptr);
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(update->isEnabled());
    update->click();
    EXPECT_FALSE(update->isEnabled());  // one transfer at a time
    EXPECT_TRUE(WaitUntil(
        [&] {
            return LabelTexts(*sgeeWindow).contains("AGPS data is valid for 7 day(s) 0 hour(s)");
        },
        30000))
        << LabelTexts(*sgeeWindow).join('|').toStdString();
    EXPECT_EQ(rig.session.Assist().Outcome().result, "Update Complete !");
    EXPECT_EQ(rig.sim.SgeeTransfersCompleted(), 1);
    EXPECT_EQ(server.Requests(), QStringList{"GET /sgee/packed.ee"});
    EXPECT_FALSE(update->isEnabled());  // valid for six days or more: nothing to update
    ASSERT_TRUE(WaitUntil([&] { return close->isEnabled(); }, 3000));
    close->click();
    EXPECT_FALSE(sgeeWindow->isVisible());
    rig.session.ToggleConnection();
}
