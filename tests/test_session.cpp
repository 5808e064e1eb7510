// Connecting, pausing, disconnecting, and ports coming and going.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "link/PortDiscovery.h"
#include "sim/SimulatedReceiver.h"

TEST(Session, ConnectFailureIsReported) {
    EnsureApplication();
    ScriptedPrompts prompts;
    Session s(prompts);
    s.selectedPort = "/dev/nonexistent-tty";
    s.TBOpenClick();
    EXPECT_FALSE(s.portOpen);
    EXPECT_EQ(s.status.Panel(2), "Connection Fail");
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
    s.selectedPort = sim.SlavePath();
    s.selectedBaud = 115200;
    s.TBOpenClick();
    ASSERT_TRUE(s.portOpen);
    const QString open = QStringLiteral("Open (%1,115200 bps)").arg(sim.SlavePath());
    EXPECT_EQ(s.status.Panel(2), open);
    EXPECT_EQ(s.Caption(), "KORVANE GPSWisp V:0.99d8");
    ASSERT_TRUE(WaitUntil([&] { return s.pipeline.State() == PsNmea && s.SecondTickRunning(); }, 5000));
    EXPECT_EQ(s.status.Panel(1), "Baud Rate :115200");

    s.TBPauseClick();
    EXPECT_EQ(s.status.Panel(2), QStringLiteral("Pause (%1,115200 bps)").arg(sim.SlavePath()));
    EXPECT_FALSE(s.status.IsRaised(2));
    s.TBPauseClick();
    EXPECT_EQ(s.status.Panel(2), open);

    s.TBOpenClick();
    EXPECT_FALSE(s.portOpen);
    EXPECT_EQ(s.status.Panel(2), sim.SlavePath() + " Close");
    EXPECT_FALSE(s.SecondTickRunning());

    // Reconnect, then the device goes away under the open port.
    s.TBOpenClick();
    ASSERT_TRUE(s.portOpen);
    sim.Stop();
    ASSERT_TRUE(WaitUntil([&] { return !s.portOpen; }, 5000));
    ASSERT_FALSE(s.usbInfo.isEmpty());
    EXPECT_EQ(s.usbInfo.last(), QStringLiteral(" (%1) Remove !   ").arg(sim.SlavePath()));
    EXPECT_TRUE(s.portRemoved);
}

TEST(Session, PortListChangesSelectAndNotify) {
    EnsureApplication();
    ScriptedPrompts prompts;
    Session s(prompts);
    s.selectedPort = "ttyUSB0";
    s.ApplyPortListChange("ttyS0\r\n", "ttyS0\r\nttyUSB1\r\n");
    EXPECT_EQ(s.selectedPort, "ttyUSB1");  // nothing connected: the new port is selected
    EXPECT_EQ(s.usbInfo.last(), " (ttyUSB1) Plug In !   ");
    EXPECT_FALSE(s.portRemoved);
    s.ApplyPortListChange("ttyS0\r\nttyUSB1\r\n", "");
    EXPECT_EQ(s.usbInfo.size(), 4);
    EXPECT_EQ(s.usbInfo[1], " (ttyS0) Remove !   ");
    EXPECT_EQ(s.usbInfo.last(), "No any COM Port exist !");
    EXPECT_TRUE(s.portRemoved);
    // Same length, other names: no notice.
    s.ApplyPortListChange("ttyS0\r\n", "ttyS1\r\n");
    EXPECT_EQ(s.usbInfo.size(), 4);
}
