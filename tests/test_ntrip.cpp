// The NTRIP client against real casters on loopback: RTKLIB's str2str for the source table,
// the login and its refusal, and a caster of our own for what str2str cannot do (drops, stalls,
// noise, a table without its end, version 2 chunks, recording the uploaded GGA lines). The
// supervision is stepped by hand with its own second counter, as the one-second tick does.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <mutex>

#include "CasterFixtures.h"
#include "TestSupport.h"
#include "app/UserPrompts.h"
#include "rtk/NtripClient.h"

namespace {

// A GGA line with fix quality 1. The uploads are expected to reach the caster exactly as given.
const QByteArray kGgaFix =
    "$GNGGA,031500.00,2447.05872,N,12100.59082,E,1,12,0.8,62.4,M,17.3,M,,*4B";

// The rig joins a client to scripted prompts, an injection that records every forwarded byte, and
// a host whose callbacks read and change the rig's own fields. The address has blanks around it,
// yet the connections below succeed with it.
struct ClientRig {
    explicit ClientRig(quint16 port, QString user = "user", QString pass = "pass",
                       QString mount = "MNT") {
        EnsureApplication();
        injection.SetReceiver(FamRTK, false);
        injection.SetLinkOpen(true);
        client.address = QStringLiteral(" 127.0.0.1 ");
        client.port = QString::number(port);
        client.userId = user;
        client.password = pass;
        client.mountPoint = mount;
    }
    // The injection callback fills wire while the client's worker runs, so reads take the same
    // lock and return a copy.
    QByteArray Wire() {
        std::lock_guard lock(mutex);
        return wire;
    }
    // WaitIdle waits until the worker thread has stopped and returns false on timeout, so callers
    // wrap it in ASSERT.
    bool WaitIdle(int ms = 5000) {
        return WaitUntil([this] { return !client.ThreadRunning(); }, ms);
    }
    // Streaming means the worker is alive and has reached NsFoundIcy.
    bool WaitStreaming(int ms = 5000) {
        return WaitUntil(
            [this] { return client.ThreadRunning() && client.RunState() == NsFoundIcy; }, ms);
    }
    // Each step advances the host's second before calling supervision, as the one-second tick
    // does. This lets ReconnectSecond be compared with rig.second.
    void Tick(int seconds = 1) {
        for (int i = 0; i < seconds; ++i) {
            ++second;
            client.NtripSupervise();
        }
    }
    QString Shown() const { return prompts.shown.join(u'|'); }

    ScriptedPrompts prompts;
    uint32_t second = 100;
    // The page-showing flag decides how failures are handled below. While showing, an error prompt
    // appears and no reconnection is armed. While hidden, nothing is shown and a retry is armed.
    bool showing = false;
    int closes = 0;
    QList<QByteArray> notes;
    std::mutex mutex;
    QByteArray wire;
    // Every forwarded chunk is appended under the lock and reported as accepted.
    CorrectionInjection injection{[this](const QByteArray& bytes) {
        std::lock_guard lock(mutex);
        wire += bytes;
        return true;
    }};
    // The host callbacks are, in order: the current second, whether the page shows, closing the
    // page, the internet check, and a sink for notes. Closing counts each call and clears showing.
    // The internet slot is left empty here, and connections still go ahead.
    NtripClient client{injection, prompts,
                       NtripHost{[this] { return second; },
                                 [this] { return showing; },
                                 [this] {
                                     ++closes;
                                     showing = false;
                                 },
                                 {},
                                 [this](const QByteArray& text) { notes << text; }}};
};

class Str2StrTest : public ::testing::Test {
protected:
    // When str2str is not found, the tests are skipped rather than failed. A caster that will not
    // start fails the test with its error text.
    void SetUp() override {
        QString error;
        // The install script provides str2str; a machine without it cannot run these.
        if (Str2StrCaster::Program().isEmpty()) GTEST_SKIP() << "str2str missing (package rtklib)";
        ASSERT_TRUE(caster.Start(100, &error)) << error.toStdString();
    }
    Str2StrCaster caster{"user", "pass", "MNT"};
};

}  // namespace

// ---------------------------------------------------------------- against str2str

TEST_F(Str2StrTest, SourceTableGivesTheMountPoint) {
    // Clearing the mount point shows that the reload picks one from the table. Both buttons are
    // disabled while the fetch runs. The result is applied only by supervision, hence the single
    // Tick before the list is checked.
    ClientRig rig(caster.Port());
    rig.client.mountPoint.clear();
    rig.showing = true;
    rig.client.ReloadMountPoints();
    EXPECT_FALSE(rig.client.ReloadEnabled());
    EXPECT_FALSE(rig.client.ConnectEnabled());
    ASSERT_TRUE(rig.WaitIdle());
    rig.Tick();
    EXPECT_EQ(rig.client.MountPointList(), QStringList{"MNT"});
    EXPECT_EQ(rig.client.mountPoint, "MNT");
    EXPECT_EQ(rig.client.RunState(), NsMountPointUpdated);
    EXPECT_EQ(rig.client.LinkState(), LinkConnected);
    EXPECT_TRUE(rig.client.ReloadEnabled() && rig.client.ConnectEnabled() &&
                rig.client.ExitEnabled());
    EXPECT_EQ(rig.Shown(), "");
}

TEST_F(Str2StrTest, LoginStreamsTheCastersBytesAndClosesThePage) {
    ClientRig rig(caster.Port());
    rig.showing = true;
    // Pressing Connect turns the button into Disconnect and leaves a login pending until
    // supervision sees the stream. The first Tick after streaming closes the visible page exactly
    // once and arms reconnection.
    rig.client.ConnectPressed();
    EXPECT_EQ(rig.client.ConnectText(), "Disconnect");
    EXPECT_TRUE(rig.client.LoginPending());
    ASSERT_TRUE(rig.WaitStreaming()) << rig.client.RunState();
    rig.Tick();
    // Streaming: the page closes itself and the reconnection is armed.
    EXPECT_EQ(rig.closes, 1);
    EXPECT_TRUE(rig.client.AutoReconnectArmed());
    EXPECT_FALSE(rig.client.LoginPending());
    ASSERT_TRUE(WaitUntil([&] { return rig.Wire().size() > 3000; }, 5000));
    // Status panel 12: the receiving mark moves at every repaint.
    EXPECT_TRUE(rig.client.StatusText(true).startsWith("NTRIP receiving "));
    // The argument moves the receiving mark, so the two calls differ while bytes arrive.
    EXPECT_NE(rig.client.StatusText(true), rig.client.StatusText(false));
    // What reached the receiver is a run of what the caster was fed, unchanged.
    const QByteArray wire = rig.Wire();
    // The received bytes must appear as one unbroken run inside what the caster was fed, with
    // nothing added or changed.
    EXPECT_TRUE(caster.Fed().contains(wire.left(wire.size())));
    const RtcmMonitor monitor = rig.client.Caster().MonitorSnapshot();
    EXPECT_GE(monitor.Types().size(), 5u);
    EXPECT_EQ(monitor.CrcErrors(), 0u);
    // "Disconnect": the stream ends normally, no reconnection follows.
    rig.client.ConnectPressed();
    EXPECT_EQ(rig.client.ConnectText(), "Connect");
    ASSERT_TRUE(rig.WaitIdle());
    rig.Tick(12);
    EXPECT_EQ(rig.client.RunState(), NsExit);
    EXPECT_EQ(rig.client.LinkState(), LinkConnected);
    EXPECT_EQ(rig.client.StatusText(true), "NTRIP connected");
    EXPECT_FALSE(rig.client.ThreadRunning());
    EXPECT_EQ(rig.client.Reconnects(), 0);
    EXPECT_EQ(rig.Shown(), "");
}

// The same refusal is run with the page showing and hidden. Showing gives the error prompt and no
// retry. Hidden gives no prompt and a retry due ten seconds after the current tick. No byte
// reaches the receiver either way.
TEST_F(Str2StrTest, WrongPasswordIsRefusedAndReportedOrRetried) {
    for (const bool showing : {true, false}) {
        ClientRig rig(caster.Port(), "user", "wrong");
        rig.showing = showing;
        rig.client.ConnectPressed();
        ASSERT_TRUE(rig.WaitIdle());
        EXPECT_EQ(rig.client.RunState(), NsNoIcy);
        rig.Tick();
        EXPECT_EQ(rig.client.LinkState(), LinkFailed);
        EXPECT_EQ(rig.client.ConnectText(), "Connect");
        EXPECT_TRUE(rig.Wire().isEmpty());
        if (showing) {
            EXPECT_EQ(rig.Shown(), "error:invalid address/port or ID/password or mount point !");
            EXPECT_FALSE(rig.client.AutoReconnectArmed());
        } else {
            EXPECT_EQ(rig.Shown(), "");
            EXPECT_TRUE(rig.client.AutoReconnectArmed());
            EXPECT_EQ(rig.client.ReconnectSecond(), rig.second + 10);
        }
        // The reason is noted, the password never.
        const QByteArray notes = rig.notes.join('\n');
        // The notes must name the reason but contain neither the password nor the base64 of
        // "user:wrong", the form HTTP Basic credentials take.
        EXPECT_TRUE(notes.contains("refused the user id or password")) << notes.constData();
        EXPECT_FALSE(notes.contains("wrong"));
        EXPECT_FALSE(notes.contains(QByteArray("user:wrong").toBase64()));
    }
}

// ---------------------------------------------------------------- field checks

TEST(NtripFields, EachMissingFieldStopsBeforeAnyConnection) {
    // The caster only counts requests. An empty list at the end, after a short event run, proves
    // no case ever opened a connection.
    FaultCaster caster;
    struct Case {
        const char* what;
        std::function<void(NtripClient&)> change;
        bool internet;
        NtripField marked;
        QString warning;
    } cases[] = {
        {"no internet", [](NtripClient&) {}, false, NtripField::Address,
         "warning:can not connect to Internet !"},
        {"no address", [](NtripClient& c) { c.address = " "; }, true, NtripField::Address,
         "warning:server address required !"},
        {"port text", [](NtripClient& c) { c.port = "21a"; }, true, NtripField::Port,
         "warning:port number required !"},
        {"port out of range", [](NtripClient& c) { c.port = "70000"; }, true, NtripField::Port,
         "warning:port number required !"},
        {"no user", [](NtripClient& c) { c.userId = ""; }, true, NtripField::UserId,
         "warning:user id required !"},
        {"no password", [](NtripClient& c) { c.password = ""; }, true, NtripField::Password,
         "warning:login password required !"},
        {"no mount point", [](NtripClient& c) { c.mountPoint = " "; }, true, NtripField::MountPoint,
         "warning:mount point required !"},
    };
    for (const Case& c : cases) {
        ScriptedPrompts prompts;
        CorrectionInjection injection({});
        // The host reports second 1, a showing page and the case's internet result. It has no
        // close or note callbacks.
        NtripClient client(
            injection, prompts,
            NtripHost{[] { return 1u; }, [] { return true; }, {}, [&c] { return c.internet; }, {}});
        client.address = "127.0.0.1";
        client.port = QString::number(caster.Port());
        client.userId = "user";
        client.password = "pass";
        client.mountPoint = "MNT";
        // Each case starts from a valid setup and breaks one thing. The port cases cover
        // non-digits and 70000, which is above the 65535 limit.
        c.change(client);
        client.ConnectPressed();
        // Exactly one warning is expected per case, and the field it names is marked.
        EXPECT_EQ(prompts.shown, QStringList{c.warning}) << c.what;
        EXPECT_EQ(client.MarkedField(), c.marked) << c.what;
        EXPECT_FALSE(client.ThreadRunning()) << c.what;
        EXPECT_EQ(client.ConnectText(), "Connect") << c.what;
    }
    RunEventsFor(100);
    EXPECT_TRUE(caster.Requests().isEmpty());
}

// ---------------------------------------------------------------- faults

TEST(NtripFaults, SourceTablesWithoutEndOrMountsAreRefused) {
    // Each case is a source-table fault. The reply timeout is cut to 1000 ms so a table without
    // its end line fails quickly. Every case ends with the same error, an empty list, and a single
    // "GET /" request in HTTP/1.0.
    struct Case {
        const char* what;
        FaultCasterOptions options;
    } cases[] = {
        {"no end line", {.fault = CasterFault::TableWithoutEnd}},
        {"no STR line", {.mountPoints = {}}},
        {"noise", {.fault = CasterFault::Garbage}},
    };
    for (const Case& c : cases) {
        FaultCaster caster(c.options);
        ClientRig rig(caster.Port());
        rig.client.JobTemplate().replyTimeoutMs = 1000;
        rig.showing = true;
        rig.client.ReloadMountPoints();
        ASSERT_TRUE(rig.WaitIdle()) << c.what;
        rig.Tick();
        EXPECT_EQ(rig.Shown(), "error:can not get the valid source table from the Caster !")
            << c.what;
        EXPECT_TRUE(rig.client.MountPointList().isEmpty()) << c.what;
        EXPECT_EQ(rig.client.LinkState(), LinkFailed) << c.what;
        EXPECT_TRUE(rig.client.ReloadEnabled()) << c.what;
        ASSERT_EQ(caster.Requests().size(), 1) << c.what;
        EXPECT_TRUE(caster.Requests()[0].startsWith("GET / HTTP/1.0\r\n")) << c.what;
    }
}

// With nothing listening, the run stops in NsConnecting. Noise instead of a login reply stops it
// in NsNoIcy. Both arm a retry because the page is hidden.
TEST(NtripFaults, NoCasterOrNoiseInsteadOfALoginFailsTheRun) {
    struct Case {
        const char* what;
        CasterFault fault;
        bool listening;
        int state;
    } cases[] = {
        {"nobody listens", CasterFault::None, false, NsConnecting},
        {"noise", CasterFault::Garbage, true, NsNoIcy},
    };
    for (const Case& c : cases) {
        FaultCaster caster({.fault = c.fault});
        ClientRig rig(c.listening ? caster.Port() : FreeLoopbackPort());
        rig.client.ConnectPressed();
        ASSERT_TRUE(rig.WaitIdle()) << c.what;
        EXPECT_EQ(rig.client.RunState(), c.state) << c.what;
        rig.Tick();
        EXPECT_EQ(rig.client.LinkState(), LinkFailed) << c.what;
        EXPECT_TRUE(rig.client.AutoReconnectArmed()) << c.what;  // the page is not showing
        EXPECT_TRUE(rig.Wire().isEmpty()) << c.what;
    }
}

// The drop comes 100 bytes into the fourth epoch, so the first connection ends mid-epoch. The
// first Tick is taken while streaming, and the next one, after the worker stops, arms the retry.
TEST(NtripFaults, DroppedStreamReconnectsTenSecondsLaterAndCarriesOn) {
    const QByteArray epoch = RtcmTestEpoch();
    FaultCaster caster(
        {.fault = CasterFault::DropAfterBytes, .dropAfterBytes = 3 * epoch.size() + 100});
    ClientRig rig(caster.Port());
    rig.client.ConnectPressed();
    ASSERT_TRUE(rig.WaitStreaming());
    rig.Tick();
    ASSERT_TRUE(rig.WaitIdle());
    EXPECT_EQ(rig.client.RunState(), NsAborted);
    EXPECT_EQ(rig.client.LinkState(), LinkReadFailure);
    rig.Tick();
    EXPECT_TRUE(rig.client.AutoReconnectArmed());
    const uint32_t due = rig.client.ReconnectSecond();
    EXPECT_EQ(due, rig.second + 10);
    // After nine more ticks the due second has not come, so no worker runs. The tenth tick starts
    // exactly one reconnect.
    rig.Tick(9);
    EXPECT_FALSE(rig.client.ThreadRunning());
    rig.Tick();  // the tenth second
    EXPECT_EQ(rig.client.Reconnects(), 1);
    ASSERT_TRUE(rig.WaitStreaming());
    ASSERT_TRUE(WaitUntil([&] { return rig.Wire().size() >= 6 * epoch.size(); }, 5000));
    rig.client.ConnectPressed();
    ASSERT_TRUE(rig.WaitIdle());
    // Every byte the caster sent over both connections reached the receiver, in order (but
    // for what was still on its way when the stream was stopped).
    const QByteArray wire = rig.Wire();
    // Across both connections the receiver got everything sent, in order, except at most two
    // epochs still in transit at the stop.
    EXPECT_GE(wire.size(), caster.StreamSent().size() - 2 * epoch.size());
    EXPECT_EQ(wire, caster.StreamSent().left(wire.size()));
    EXPECT_EQ(caster.Logins(), 2);
}

// With stallMs at 800 and a caster that goes silent, the worker ends itself well inside the 3 s
// wait. Ten ticks later a second login reaches the caster.
TEST(NtripFaults, StalledStreamIsEndedAndRetried) {
    FaultCaster caster({.fault = CasterFault::Stall});
    ClientRig rig(caster.Port());
    rig.client.JobTemplate().stallMs = 800;
    rig.client.ConnectPressed();
    ASSERT_TRUE(rig.WaitStreaming());
    ASSERT_TRUE(rig.WaitIdle(3000));
    EXPECT_EQ(rig.client.RunState(), NsAborted);
    rig.Tick();
    EXPECT_TRUE(rig.client.AutoReconnectArmed());
    rig.Tick(10);
    EXPECT_TRUE(WaitUntil([&] { return caster.Logins() == 2; }, 3000));
}

// ---------------------------------------------------------------- streams

TEST(NtripStream, BothVersionsForwardTheStreamByteForByte) {
    // The cases are version 1, version 2 with chunked transfer and version 2 without it. In each,
    // the received bytes must equal a prefix of what was sent, so chunk framing never reaches the
    // receiver. Only version 2 requests carry the Ntrip-Version header.
    struct Case {
        NtripVersion version;
        bool chunked;
    } cases[] = {{NtripVersion::V1, false}, {NtripVersion::V2, true}, {NtripVersion::V2, false}};
    for (const Case& c : cases) {
        FaultCaster caster({.chunked = c.chunked, .intervalMs = 50});
        ClientRig rig(caster.Port());
        rig.client.version = c.version;
        rig.client.ConnectPressed();
        ASSERT_TRUE(rig.WaitStreaming());
        ASSERT_TRUE(WaitUntil([&] { return caster.StreamSent().size() > 8000; }, 5000));
        rig.client.ConnectPressed();
        ASSERT_TRUE(rig.WaitIdle());
        const QByteArray sent = caster.StreamSent();
        const QByteArray wire = rig.Wire();
        // Stopped between two epochs: what arrived is what was sent, up to the stop.
        EXPECT_FALSE(wire.isEmpty());
        EXPECT_EQ(wire, sent.left(wire.size())) << int(c.version) << c.chunked;
        EXPECT_EQ(rig.client.Caster().MonitorSnapshot().CrcErrors(), 0u);
        ASSERT_EQ(caster.Requests().size(), 1);
        EXPECT_EQ(caster.Requests()[0].contains("Ntrip-Version: Ntrip/2.0"),
                  c.version == NtripVersion::V2);
    }
}

// One client has a fix and one does not, each against its own caster. The first upload must come
// within a second of login and the second about 10 s later, within 500 ms, which the 12.5 s wait
// covers. The extra 300 ms shows no third upload follows at once. The client without a fix never
// uploads.
TEST(NtripStream, GgaGoesUpOnTheFirstSecondThenEveryTenOnlyWithAFix) {
    FaultCaster withFix({.intervalMs = 500});
    FaultCaster withoutFix({.intervalMs = 500});
    ClientRig fixRig(withFix.Port());
    ClientRig noFixRig(withoutFix.Port());
    fixRig.client.OnGga(kGgaFix, true);
    noFixRig.client.OnGga("$GNGGA,031500.00,,,,,0,00,99.9,,,,,,*5B", false);
    fixRig.client.ConnectPressed();
    noFixRig.client.ConnectPressed();
    ASSERT_TRUE(fixRig.WaitStreaming());
    ASSERT_TRUE(noFixRig.WaitStreaming());
    const qint64 loginAt = withFix.ElapsedMs();
    ASSERT_TRUE(WaitUntil([&] { return withFix.GgaUploads().size() >= 2; }, 12'500));
    RunEventsFor(300);
    const QList<FaultCaster::GgaUpload> uploads = withFix.GgaUploads();
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].line, kGgaFix);
    EXPECT_LT(uploads[0].atMs - loginAt, 1000);
    EXPECT_NEAR(double(uploads[1].atMs - uploads[0].atMs), 10'000.0, 500.0);
    EXPECT_EQ(fixRig.client.Caster().GgaSent(), 2u);
    EXPECT_TRUE(withoutFix.GgaUploads().isEmpty());
}

// A scripted file name answers the save dialog. The suggested default name ends in RTCM_, 8
// digits, a hyphen, 6 digits and ".bin". Exit closes the visible page once, but the worker keeps
// streaming and recording.
TEST(NtripStream, ExitKeepsTheStreamAndRecordingWritesEveryChunk) {
    QTemporaryDir dir;
    FaultCaster caster({.intervalMs = 50});
    ClientRig rig(caster.Port());
    const QString path = QDir(dir.path()).filePath("rtcm.bin");
    rig.prompts.saveFileNames << path;
    rig.client.SetRecording(true);
    ASSERT_TRUE(rig.client.Recording());
    EXPECT_TRUE(rig.prompts.saveRequests[0].defaultPath.contains(
        QRegularExpression("RTCM_\\d{8}-\\d{6}\\.bin$")));
    rig.showing = true;
    rig.client.ConnectPressed();
    ASSERT_TRUE(rig.WaitStreaming());
    rig.client.ExitPressed();
    EXPECT_EQ(rig.closes, 1);
    ASSERT_TRUE(WaitUntil([&] { return rig.Wire().size() > 5000; }, 5000));
    EXPECT_TRUE(rig.client.ThreadRunning());
    rig.client.ConnectPressed();
    ASSERT_TRUE(rig.WaitIdle());
    // Stopping the recording shows a saved message. The file must then hold exactly the bytes
    // forwarded to the receiver.
    rig.client.SetRecording(false);
    EXPECT_TRUE(rig.Shown().endsWith("info:rtcm.bin saved !")) << rig.Shown().toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), rig.Wire());
    // Cancelled dialog: nothing is recorded.
    rig.client.SetRecording(true);
    EXPECT_FALSE(rig.client.Recording());
}
