// Finding the receiver's rate end to end: the simulated receiver on a real pseudo-terminal,
// its UART re-sampled at whatever rate the session sets.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "sim/SimulatedReceiver.h"

namespace {
struct Link {
    explicit Link(SimOptions options, int startBaud) : sim(options), session(prompts) {
        QString error;
        started = sim.Start(&error);
        EXPECT_TRUE(started) << error.toStdString();
        session.SelectPort(sim.SlavePath(), session.SelectedBaud());
        session.SelectBaud(startBaud);
        if (started) session.ToggleConnection();
    }
    ~Link() {
        if (session.IsConnected()) session.ToggleConnection();
    }
    ApplicationFirst app;
    SimulatedReceiver sim;
    ScriptedPrompts prompts;
    Session session;
    bool started = false;
};

SimOptions Receiver(int baud, double rateHz, bool sirf = false) {
    SimOptions o;
    o.family = "generic";
    o.baud = baud;
    o.rateHz = rateHz;
    o.sirfBinary = sirf;
    return o;
}
}  // namespace

class BaudScan : public ::testing::TestWithParam<int> {};

// From a rate outside the table, the scan walks the table until the receiver's rate.
TEST_P(BaudScan, FindsTheReceiverAtEachTableRate) {
    const int rate = GetParam();
    Link link(Receiver(rate, 10), 2400);
    ASSERT_TRUE(link.session.IsConnected());
    Session& s = link.session;
    s.Pipeline().StartBaudScan();
    EXPECT_EQ(s.Status().Panel(3), "AutoProtocol");
    ASSERT_TRUE(WaitUntil([&] { return !s.Pipeline().scanActive && s.Pipeline().State() == PsNmea; }, 40000))
        << "state " << int(s.Pipeline().State()) << " at " << s.Port().GetPortBaud();
    EXPECT_EQ(s.Port().GetPortBaud(), rate);
    EXPECT_EQ(s.SelectedBaud(), rate);
    // And the stream is really readable there.
    ASSERT_TRUE(WaitUntil([&] { return s.Model().typeCounts[StGGA] >= 2; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(TableRates, BaudScan, ::testing::Values(9600, 38400, 19200, 57600, 4800, 115200));

class SignatureDetection : public ::testing::TestWithParam<int> {};

TEST_P(SignatureDetection, FindsTheRateFromTheProbePatterns) {
    const int rate = GetParam();
    Link link(Receiver(rate, 1), 9600);
    ASSERT_TRUE(link.session.IsConnected());
    Session& s = link.session;
    s.Pipeline().StartAutoDetect();
    // At a probe rate itself the drain step already reads the NMEA (it may have done so by
    // now); elsewhere a signature row names the rate.
    const bool probeRate = rate == 19200 || rate == 115200;
    if (s.Pipeline().State() != PsNmea || !probeRate) {
        EXPECT_EQ(s.Status().Panel(3), "AUTO");
        EXPECT_EQ(s.Port().GetPortBaud(), 19200);
    }
    ASSERT_TRUE(WaitUntil([&] { return s.Pipeline().detectedRate != 0 || s.Pipeline().State() == PsNmea; }, 15000))
        << "panel 1: " << s.Status().Panel(1).toStdString();
    EXPECT_EQ(s.Pipeline().State(), PsNmea);
    EXPECT_EQ(s.Port().GetPortBaud(), rate);
    EXPECT_EQ(s.Status().Panel(1), QStringLiteral("Baud Rate :%1").arg(rate));
    if (!probeRate) {
        EXPECT_EQ(s.Pipeline().detectedRate, rate);
        // The power-mode query goes once, at the detected rate.
        EXPECT_TRUE(WaitUntil([&] { return link.sim.ReceivedFromHost().contains("$ZUVE,200,0*"); }, 3000));
    }
    ASSERT_TRUE(WaitUntil([&] { return s.Model().typeCounts[StGGA] >= 1; }, 5000));
}

INSTANTIATE_TEST_SUITE_P(Rates, SignatureDetection, ::testing::Values(4800, 9600, 19200, 38400, 57600, 115200));

// A busy receiver at the rate the port already has: the NMEA that came in before the probe rate
// was set is not read as if the receiver sent it at the probe rate.
TEST(SignatureDetection, WhatCameAtTheOldRateIsNotJudgedAtTheProbeRate) {
    Link link(Receiver(9600, 10), 9600);
    ASSERT_TRUE(link.session.IsConnected());
    Session& s = link.session;
    ASSERT_TRUE(WaitUntil([&] { return s.Pipeline().State() == PsNmea; }, 5000));
    // The program is busy for a moment: the receiver's lines wait in the port.
    s.Pipeline().receiveHandlingSuspended = true;
    RunEventsFor(400);
    ASSERT_GT(s.Port().BytesWaiting(), 100);
    s.Pipeline().StartAutoDetect();
    s.Pipeline().receiveHandlingSuspended = false;
    ASSERT_TRUE(WaitUntil([&] { return s.Pipeline().detectedRate != 0 || s.Pipeline().State() == PsNmea; }, 15000));
    EXPECT_EQ(s.Port().GetPortBaud(), 9600);
    EXPECT_EQ(s.Status().Panel(1), QStringLiteral("Baud Rate :9600"));
}

TEST(SignatureDetection, GivesUpAfterEightTriesAndCloses) {
    // 1200 baud is in no row of either probe table.
    Link link(Receiver(1200, 1), 9600);
    ASSERT_TRUE(link.session.IsConnected());
    Session& s = link.session;
    s.Pipeline().StartAutoDetect();
    ASSERT_TRUE(WaitUntil([&] { return !s.IsConnected(); }, 20000));
    EXPECT_EQ(s.Pipeline().State(), PsUnknown);  // closing the connection leaves state 1
    ASSERT_FALSE(link.prompts.shown.isEmpty());
    EXPECT_TRUE(link.prompts.shown.last().endsWith(" can not find GPS Data !!"));
}

// A receiver in SiRF binary: the scan stops on the SiRF frames, the question follows; Yes
// switches it to NMEA at 9600 and the scan finds it there, No closes the connection.
TEST(SirfBinary, YesSwitchesToNmeaAndTheScanFindsIt) {
    // A SiRF receiver: its GPS-only NMEA at 9600 leaves the line idle half the second. The
    // scan tries each rate for one drain step that brings data, and a receiver paced at its
    // line rate hands over about 33 bytes of 9600-baud text a step, mostly mid-line; a scan
    // sitting on 9600 when a burst starts sees its "$GP".
    SimOptions sirf = Receiver(57600, 1, true);
    sirf.family = "sirf";
    Link link(sirf, 2400);
    ASSERT_TRUE(link.session.IsConnected());
    Session& s = link.session;
    link.prompts.answers = {true};
    s.Pipeline().StartBaudScan();
    ASSERT_TRUE(WaitUntil([&] { return !link.prompts.shown.isEmpty(); }, 40000));
    EXPECT_EQ(link.prompts.shown.first(),
              "ask:GPS is in SiRF Binary mode.\r\n\r\nDo you want to switch to NMEA mode ?");
    ASSERT_TRUE(WaitUntil([&] { return s.Pipeline().State() == PsNmea && !s.Pipeline().scanActive; }, 40000))
        << "asked: " << link.prompts.shown.join('|').toStdString()
        << "\nconnected: " << s.IsConnected() << ", receiver in SiRF binary: "
        << link.sim.InSirfBinary() << " at " << link.sim.DeviceBaud() << ", port at "
        << s.Port().GetPortBaud() << ", panel 1: " << s.Status().Panel(1).toStdString();
    EXPECT_FALSE(link.sim.InSirfBinary());
    EXPECT_EQ(s.Port().GetPortBaud(), 9600);
}

TEST(SirfBinary, NoClosesTheConnection) {
    Link link(Receiver(57600, 1, true), 57600);
    ASSERT_TRUE(link.session.IsConnected());
    Session& s = link.session;
    link.prompts.answers = {false};
    s.Pipeline().StartBaudScan();
    ASSERT_TRUE(WaitUntil([&] { return !s.IsConnected(); }, 20000));
    EXPECT_TRUE(link.sim.InSirfBinary());
    EXPECT_EQ(link.prompts.shown.size(), 1);
}
