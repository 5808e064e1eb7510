// Connecting, pausing, disconnecting, and ports coming and going.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "link/PortDiscovery.h"
#include "sim/SimulatedReceiver.h"

TEST(Session, ConnectFailureIsReported) {
    EnsureApplication();
    ScriptedPrompts prompts;
    Session s(prompts);
    s.SelectPort("/dev/nonexistent-tty", s.SelectedBaud());
    s.ToggleConnection();
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.Status().Panel(2), "Connection Fail");
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0], "error:/dev/nonexistent-tty Connection Error !");
}

TEST(Session, ConnectPauseDisconnectAndUnplug) {
    EnsureApplication();
    SimOptions so;
    so.baud = 115200;
    so.rateHz = 10;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    ScriptedPrompts prompts;
    Session s(prompts);
    s.SelectPort(sim.SlavePath(), s.SelectedBaud());
    s.SelectBaud(115200);
    s.ToggleConnection();
    ASSERT_TRUE(s.IsConnected());
    const QString open = QStringLiteral("Open (%1,115200 bps)").arg(sim.SlavePath());
    EXPECT_EQ(s.Status().Panel(2), open);
    EXPECT_EQ(s.Caption(), "KORVANE GPSWisp V:0.99d8");
    ASSERT_TRUE(WaitUntil([&] { return s.Pipeline().State() == PsNmea && s.SecondTickRunning(); }, 5000));
    EXPECT_EQ(s.Status().Panel(1), "Baud Rate :115200");

    s.TogglePause();
    EXPECT_EQ(s.Status().Panel(2), QStringLiteral("Pause (%1,115200 bps)").arg(sim.SlavePath()));
    EXPECT_FALSE(s.Status().IsRaised(2));
    s.TogglePause();
    EXPECT_EQ(s.Status().Panel(2), open);

    s.ToggleConnection();
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.Status().Panel(2), sim.SlavePath() + " Close");
    EXPECT_FALSE(s.SecondTickRunning());

    // Reconnect, then the device goes away under the open port.
    s.ToggleConnection();
    ASSERT_TRUE(s.IsConnected());
    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !s.IsConnected(); }, 5000));
    ASSERT_FALSE(s.UsbInfo().isEmpty());
    EXPECT_EQ(s.UsbInfo().last(), QStringLiteral(" (%1) Remove !   ").arg(sim.SlavePath()));
    EXPECT_TRUE(s.PortRemoved());
}

TEST(Session, DisconnectClearsTheIdentityAndEndsThePause) {
    EnsureApplication();
    SimOptions so;
    so.family = "mtk";
    so.baud = 115200;
    so.rateHz = 10;
    SimulatedReceiver sim(so);
    ASSERT_TRUE(sim.Start());
    ScriptedPrompts prompts;
    Session s(prompts);
    QList<bool> pauseShown;
    QObject::connect(&s, &Session::PauseChanged, [&](bool paused) { pauseShown << paused; });
    s.SelectPort(sim.SlavePath(), 115200);
    s.ToggleConnection();
    ASSERT_TRUE(s.IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return s.Model().identity.identified; }, 15000));
    ASSERT_EQ(s.Status().Panel(10), "MTK");
    ASSERT_NE(s.Caption(), "KORVANE GPSWisp V:0.99d8");

    s.TogglePause();
    ASSERT_TRUE(s.IsPaused());
    s.ToggleConnection();
    EXPECT_FALSE(s.IsPaused());
    EXPECT_EQ(pauseShown, (QList<bool>{true, false}));  // the pause button is released
    EXPECT_FALSE(s.Model().identity.identified);
    EXPECT_EQ(int(s.Model().identity.family), 0);
    EXPECT_TRUE(s.Model().identity.versionText.isEmpty());
    EXPECT_EQ(s.Caption(), "KORVANE GPSWisp V:0.99d8");
    EXPECT_TRUE(s.Status().Panel(10).isEmpty());
    EXPECT_TRUE(s.Status().Panel(11).isEmpty());
    sim.Stop();
}

TEST(Session, PortListChangesSelectAndNotify) {
    EnsureApplication();
    ScriptedPrompts prompts;
    Session s(prompts);
    s.SelectPort("ttyUSB0", s.SelectedBaud());
    s.ApplyPortListChange("ttyS0\r\n", "ttyS0\r\nttyUSB1\r\n");
    EXPECT_EQ(s.SelectedPort(), "ttyUSB1");  // nothing connected: the new port is selected
    EXPECT_EQ(s.UsbInfo().last(), " (ttyUSB1) Plug In !   ");
    EXPECT_FALSE(s.PortRemoved());
    s.ApplyPortListChange("ttyS0\r\nttyUSB1\r\n", "");
    EXPECT_EQ(s.UsbInfo().size(), 4);
    EXPECT_EQ(s.UsbInfo()[1], " (ttyS0) Remove !   ");
    EXPECT_EQ(s.UsbInfo().last(), "No any COM Port exist !");
    EXPECT_TRUE(s.PortRemoved());
    // Same length, other names: no notice.
    s.ApplyPortListChange("ttyS0\r\n", "ttyS1\r\n");
    EXPECT_EQ(s.UsbInfo().size(), 4);
    // The selected port goes away: the selection falls back to the first port left.
    s.SelectPort("ttyUSB1", 9600);
    s.ApplyPortListChange("ttyS0\r\nttyS1\r\nttyUSB1\r\n", "ttyS0\r\nttyS1\r\n");
    EXPECT_EQ(s.SelectedPort(), "ttyS0");
    EXPECT_EQ(s.UsbInfo().last(), " (ttyUSB1) Remove !   ");
}

// A link that stays silent is reopened twice, then given up with a message; data arriving in
// between starts the count over.
TEST(Session, NoDataSupervisionReopensThenGivesUp) {
    EnsureApplication();
    PtyPeer peer;
    ScriptedPrompts prompts;
    Session s(prompts);
    QList<bool> connections;
    QObject::connect(&s, &Session::ConnectionChanged, [&](bool open) { connections << open; });
    s.SelectPort(peer.SlavePath(), 9600);
    s.ToggleConnection();
    ASSERT_TRUE(s.IsConnected());
    connections.clear();
    // The test drives the tick itself, one call per second.
    auto tick = [&] {
        s.StopPeriodicTimers();
        s.OnSecondTick();
    };
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_TRUE(connections.isEmpty());
    EXPECT_EQ(s.Status().Panel(9), "*");
    // A byte arrives: the count starts over and the mark goes.
    peer.Write("$");
    RunEventsFor(50);
    s.Pipeline().DrainStep();
    tick();
    EXPECT_TRUE(s.Status().Panel(9).isEmpty());
    for (int i = 0; i < 5; ++i) tick();
    EXPECT_TRUE(connections.isEmpty());
    tick();  // the sixth silent second: closed and reopened
    EXPECT_EQ(connections, (QList<bool>{false, true}));
    EXPECT_TRUE(s.IsConnected());
    for (int i = 0; i < 6; ++i) tick();
    EXPECT_EQ(connections, (QList<bool>{false, true, false, true}));
    for (int i = 0; i < 6; ++i) tick();  // the third time: given up
    EXPECT_EQ(connections, (QList<bool>{false, true, false, true, false}));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_FALSE(s.SecondTickRunning());
    ASSERT_FALSE(prompts.shown.isEmpty());
    EXPECT_EQ(prompts.shown.last(),
              QStringLiteral("info:Can not receive data from %1 !!\r\n\r\n"
                             "Please change another COM Port and try again !\r\n")
                  .arg(peer.SlavePath()));

    // "bypass no data": a silent link stays as it is.
    connections.clear();
    s.SetBypassNoData(true);
    s.ToggleConnection();
    for (int i = 0; i < 20; ++i) tick();
    EXPECT_EQ(connections, (QList<bool>{true}));
    s.ToggleConnection();
}
