// The command console and the send variants: what the receiver gets for what was typed, what
// the monitor, the log and the history show, the keywords of the Enter key and the escape from
// forward mode.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "control/CommandConsole.h"
#include "control/CommandSender.h"
#include "link/ReceiverPort.h"
#include "model/ReceiverModel.h"
#include "pipeline/MonitorModel.h"
#include "views/StatusBarModel.h"

namespace {

// A marker sent after the bytes under test. Wire() gives "" when nothing else was sent, so
// TakeUntil returns only what came before the marker, never the marker itself.
const QByteArray kEnd = "<end of check>";

// A console on a real port; the far end of its pseudo-terminal is the receiver.
struct ConsoleRig {
    // The constructor body runs after every member exists, including sender and console, which are
    // declared last because they bind to port, model, monitor and the rest. sessionSecond 20 is
    // the base that the reply-window checks below add 3 to.
    explicit ConsoleRig(ReceiverFamily family = FamMTK) {
        EnsureApplication();
        port.SetPortName(peer.SlavePath());
        EXPECT_TRUE(port.OpenPort());
        // Every echo the port emits lands in the monitor. This is the only way the console's sends
        // become monitor lines in these tests.
        port.SetEchoSink([this](const QByteArray& echo) { monitor.AddToMonitor(echo); });
        // The family is read from the model on each call, so setting model.identity.family two
        // lines later still decides how echoes are traced.
        port.SetFamilySource([this] { return int(model.identity.family); });
        console.SetConnected(true);
        model.identity.family = family;
        model.sessionSecond = 20;
    }
    // The bytes the receiver got since the last look.
    QByteArray Wire() {
        // The marker goes out through the same port after anything sent earlier, so everything
        // ahead of it in the stream is what the receiver got since the last look. The peer waits
        // up to 5000 ms for it.
        port.SendToReceiver(kEnd);
        return peer.TakeUntil(kEnd, 5000);
    }
    // Each callback only records. Tests assert which host actions the console asked for, in order,
    // in calls, and the log lines in logged. airohaShowing and forwardMode are read at call time,
    // so a test can flip them between presses.
    ConsoleHost Host() {
        ConsoleHost host;
        host.logLine = [this](QByteArrayView line) { logged << line.toByteArray(); };
        host.armBasePosition = [this] { calls << "armBasePosition"; };
        host.airohaWindowShowing = [this] { return airohaShowing; };
        host.hideAirohaWindow = [this] { calls << "hideAirohaWindow"; };
        host.showSlasPage = [this] { calls << "showSlasPage"; };
        // A fixed title, so the "ver" keyword test can compare the text box against it.
        host.windowTitle = [] { return QStringLiteral("KORVANE GPSWisp V:0.99d8"); };
        host.inForwardMode = [this] { return forwardMode; };
        host.clearIdentification = [this] { calls << "clearIdentification"; };
        host.sendVersionQueryBurst = [this] { calls << "sendVersionQueryBurst"; };
        return host;
    }
    void Type(const QString& text) { console.SetText(text); }

    PtyPeer peer;
    ReceiverPort port;
    ReceiverModel model;
    MonitorModel monitor;
    StatusBarModel status;
    // Records each prompt as "kind:text", for example "error:Invalid Data !". This lets refusals
    // be checked without a dialog.
    ScriptedPrompts prompts;
    QList<QByteArray> logged;
    QStringList calls;
    bool airohaShowing = false;
    bool forwardMode = false;
    // sender and console stay after the members they take by reference. Members are built in
    // declaration order.
    CommandSender sender{port, model};
    CommandConsole console{model, sender, monitor, status, prompts, Host()};
};

}  // namespace

// ---------------------------------------------------------------- send variants

TEST(CommandSender, ComposedAndTmcCommands) {
    // The checksum is "*" plus two hex digits, then CR LF.
    EXPECT_EQ(ComposeCommand("$PMTK101"), "$PMTK101*32\r\n");
    ConsoleRig rig;
    // Surrounding spaces and the parenthesised comment are stripped, and no checksum is added.
    // Text that is only a comment sends nothing and returns false.
    EXPECT_TRUE(rig.sender.SendTmcCommand("  $PKV,1 (tune to 98.1)  "));
    EXPECT_FALSE(rig.sender.SendTmcCommand(" (only a comment) "));
    EXPECT_EQ(rig.Wire(), "$PKV,1\r\n");
    EXPECT_EQ(rig.monitor.Count(), 0u);  // no echo of TMC commands
}

TEST(CommandSender, EchoedSendIsTracedInTheFamilysFormAndTheEchoEndsWithIt) {
    const QByteArray versionPoll = QByteArray::fromHex("b5620a0400000e34");
    ConsoleRig ublox(FamUblox);
    // SendAndEcho turns the echo on for this one send only, so the next plain Send leaves no
    // monitor line and Count stays 1.
    EXPECT_TRUE(ublox.sender.SendAndEcho(versionPoll));
    EXPECT_FALSE(ublox.port.EchoEnabled());
    EXPECT_TRUE(ublox.sender.Send("$PMTK000*32\r\n"));  // not echoed
    EXPECT_EQ(ublox.Wire(), versionPoll + "$PMTK000*32\r\n");
    EXPECT_EQ(ublox.monitor.Count(), 1u);
    // Binary commands are traced as uppercase hex with their byte count (8 here). Text commands
    // are traced as the line without its CR LF.
    EXPECT_EQ(ublox.monitor.Last(), "  <ublox CMD:[B5620A0400000E34], Len:8>");

    ConsoleRig mtk(FamMTK);
    EXPECT_TRUE(mtk.sender.SendAndEcho("$PMTK605*31\r\n"));
    EXPECT_EQ(mtk.monitor.Last(), "  <$PMTK605*31>");
}

TEST(CommandSender, BinarySendsOpenTheirReplyWindowForThreeSeconds) {
    ConsoleRig rig(FamHED);
    EXPECT_TRUE(rig.sender.SendF1D9(QByteArray::fromHex("f1d90a0400000e34")));
    // The reply window ends three session seconds after the send: 20 + 3 = 23. The other family's
    // window stays closed.
    EXPECT_EQ(rig.model.windows.f1d9, 23u);
    EXPECT_EQ(rig.model.windows.ubx, 0u);
    rig.model.sessionSecond = 30;
    EXPECT_TRUE(rig.sender.SendUbx(QByteArray::fromHex("b5620a0400000e34")));
    // Moving sessionSecond to 30 gives 30 + 3 = 33 for the UBX window.
    EXPECT_EQ(rig.model.windows.ubx, 33u);
}

// ---------------------------------------------------------------- text commands

TEST(ConsoleText, TypedCommandsReachTheReceiverWithChecksumAndLineEnd) {
    struct Case {
        ReceiverFamily family;
        bool noChecksum;
        QString typed;
        QByteArray wire;
        QString history;
    } cases[] = {
        {FamMTK, false, "$PMTK101", "$PMTK101*32\r\n", "$PMTK101"},
        // The comment is never sent; the history keeps the whole text.
        {FamMTK, false, "  $PMTK101 (hot start)  ", "$PMTK101*32\r\n", "$PMTK101 (hot start)"},
        {FamMTK, false, "$PMTK101*32", "$PMTK101*32\r\n", "$PMTK101*32"},
        // A "*" before position 6 is no checksum of its own.
        {FamMTK, false, "$A*1", "$A*1*5A\r\n", "$A*1"},
        {FamHED, true, "$PHED,1 (x)", "$PHED,1\r\n", "$PHED,1 (x)"},
        // FM/TMC receivers get no checksum, not even a typed one.
        {FamTMC, false, "$PKV,1", "$PKV,1\r\n", "$PKV,1"},
        {FamTMC, false, "$PMTK101*32", "$PMTK101\r\n", "$PMTK101*32"},
    };
    // A fresh rig per case, so history, monitor, log and prompts start empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ConsoleRig rig(c.family);
        // With noChecksum set, no checksum is appended and the comment is still removed.
        rig.model.idFlags.noChecksum = c.noChecksum;
        // A GGA filter would hide a PMTK line, yet the echo of a sent command still appears.
        rig.monitor.SetFilter("GGA");  // the echo is shown whatever the filter
        rig.Type(c.typed);
        EXPECT_TRUE(rig.console.SendConsoleCommand());
        EXPECT_EQ(rig.Wire(), c.wire);
        // The echo is two spaces, "<", the bytes sent without CR LF, then ">". That same text is
        // the single log line.
        const QByteArray echo = "  <" + c.wire.chopped(2) + '>';
        EXPECT_EQ(rig.monitor.Last(), echo);
        // Sending moves the monitor's selection to the newly added last line.
        EXPECT_EQ(rig.monitor.Selected(), qsizetype(rig.monitor.Count() - 1));
        EXPECT_EQ(rig.logged, QList<QByteArray>{echo});
        EXPECT_EQ(rig.console.History(), QStringList{c.history});
        EXPECT_TRUE(rig.prompts.shown.isEmpty());
    }
}

TEST(ConsoleText, AWrongTypedChecksumIsRefusedAndNothingIsSent) {
    const QString wrong[] = {
        "$PMTK101*33",
        "$PMTK101*3",  // "*" at position 6 or later with one character after it
        "$PMTK*",
        "$PMTK220,1000*1f",   // the right sum in lower case
        "$PMTK101*32 extra",  // text after the checksum
    };
    // Each refusal leaves everything as it was. The history keeps only the older entry, nothing
    // reaches the wire or monitor, and focus is requested exactly once.
    for (const QString& typed : wrong) {
        SCOPED_TRACE(typed.toStdString());
        ConsoleRig rig;
        rig.console.SetHistory({"$OLDER"});
        int focus = 0;
        QObject::connect(&rig.console, &CommandConsole::FocusRequested, [&] { ++focus; });
        rig.Type(typed + " (comment)");
        EXPECT_FALSE(rig.console.SendConsoleCommand());
        // The prompt quotes the typed text with its comment removed.
        EXPECT_EQ(rig.prompts.shown, QStringList{"error:\"" + typed + "\" Checksum error !"});
        EXPECT_EQ(focus, 1);
        EXPECT_EQ(rig.Wire(), "");
        EXPECT_EQ(rig.console.History(), QStringList{"$OLDER"});
        EXPECT_EQ(rig.monitor.Count(), 0u);
    }
}

TEST(ConsoleText, HistoryIsNewestFirstWithoutRepeatsAndKeepsFailedSends) {
    ConsoleRig rig;
    rig.console.SetHistory({"$LOADED"});
    // "$A" typed again moves to the front instead of being added twice. "$a" differs by case, so
    // it is a new entry. A comment-only text and an empty text send nothing and add nothing.
    for (const char* typed : {"$A", "$B", "$A", "$a", "  (a note only)  ", ""}) {
        rig.Type(typed);
        rig.console.SendConsoleCommand();
    }
    EXPECT_EQ(rig.console.History(), (QStringList{"$a", "$B", "$A", "$LOADED"}));
    // Both "$A" sends reach the wire, although the history holds the text once.
    EXPECT_EQ(rig.Wire(), "$A*41\r\n$B*42\r\n$A*41\r\n$a*61\r\n");

    // The link is gone: nothing in the monitor or the log, but the command is kept.
    rig.port.ClosePort();
    const size_t lines = rig.monitor.Count();
    rig.logged.clear();
    rig.Type("$PMTK101");
    // With the port closed the send fails and leaves no monitor or log line. Unlike a checksum
    // refusal, the command still goes to the history.
    EXPECT_FALSE(rig.console.SendConsoleCommand());
    EXPECT_EQ(rig.monitor.Count(), lines);
    EXPECT_TRUE(rig.logged.isEmpty());
    EXPECT_EQ(rig.console.History().first(), "$PMTK101");
}

TEST(ConsoleText, ConnectingClearsTheBoxAndTheNoChecksumOption) {
    ConsoleRig rig;
    EXPECT_TRUE(rig.console.IsEnabled());
    rig.console.SetConnected(false);
    EXPECT_FALSE(rig.console.IsEnabled());
    rig.Type("$PMTK101");
    rig.model.idFlags.noChecksum = true;
    // Reconnecting empties the text box and resets the noChecksum option that an earlier
    // identification may have set.
    rig.console.SetConnected(true);
    EXPECT_EQ(rig.console.Text(), "");
    EXPECT_FALSE(rig.model.idFlags.noChecksum);
}

// ---------------------------------------------------------------- hexadecimal commands

TEST(ConsoleHex, ByteStringsAreSentAsBytes) {
    // After the case-insensitive "HEXCMD:" prefix, spaces are removed and the rest is read as hex
    // pairs. An odd digit count or an empty rest gives only a monitor error line. A non-hex digit
    // such as "0g" also gives an "Invalid Data !" prompt.
    struct Case {
        QString typed;
        QByteArray wire;
        QByteArray monitor;
        QStringList prompts;
    } cases[] = {
        {"HEXCMD: b5 62 0a 04 00 00 0e 34",
         QByteArray::fromHex("b5620a0400000e34"),
         "  <Hex Command :[B5620A0400000E34]>",
         {}},
        {"hexcmd:F1D9 0A04 0000 0E34",
         QByteArray::fromHex("f1d90a0400000e34"),
         "  <Hex Command :[F1D90A0400000E34]>",
         {}},
        {"HEXCMD: abc", "", "  <Hex Command error !:[abc]>", {}},
        {"HEXCMD:   ", "", "  <Hex Command error !:[]>", {}},
        {"HEXCMD: 0g 11", "", "  <Hex Command error !:[0g11]>", {"error:Invalid Data !"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        ConsoleRig rig(FamHED);
        rig.Type(c.typed);
        // The send reports success only when bytes actually went out.
        EXPECT_EQ(rig.console.SendConsoleCommand(), !c.wire.isEmpty());
        EXPECT_EQ(rig.Wire(), c.wire);
        EXPECT_EQ(rig.monitor.Last(), c.monitor);
        EXPECT_EQ(rig.prompts.shown, c.prompts);
        // Byte strings leave no history and no log line; F1 D9 ones open its reply window.
        EXPECT_TRUE(rig.console.History().isEmpty());
        EXPECT_TRUE(rig.logged.isEmpty());
        // 23 is sessionSecond 20 plus the three-second window. It opens only when the bytes begin
        // with F1 D9.
        EXPECT_EQ(rig.model.windows.f1d9, c.wire.startsWith("\xF1\xD9") ? 23u : 0u);
    }
}

TEST(ConsoleHex, BinaryFamiliesGetTheByteStringMarkerBackAfterEverySend) {
    struct Case {
        ReceiverFamily family;
        bool reset;
    } cases[] = {{FamUblox, true}, {FamHED, true}, {FamMTK, false}, {FamUnknown, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverFamilyLabel(c.family));
        ConsoleRig rig(c.family);
        rig.Type("HEXCMD: B5 62 0A 04 00 00 0E 34");
        rig.console.EnterPressed();
        // For FamUblox and FamHED the box goes back to the "HEXCMD:" marker after the send. FamMTK
        // and FamUnknown keep the typed text.
        EXPECT_EQ(rig.console.Text(), c.reset ? "HEXCMD:" : "HEXCMD: B5 62 0A 04 00 00 0E 34");
        rig.Type("$PMTK605");
        rig.console.SendButtonPressed();
        // The reset also follows a text command sent with the button, not only byte strings.
        EXPECT_EQ(rig.console.Text(), c.reset ? "HEXCMD:" : "$PMTK605");
        EXPECT_EQ(rig.Wire(), QByteArray::fromHex("b5620a0400000e34") + "$PMTK605*31\r\n");
    }
}

// ---------------------------------------------------------------- keywords

TEST(ConsoleKeywords, EnterRecognisesKeywordsTheButtonSendsThem) {
    {
        ConsoleRig rig(FamRTK);
        // Keywords are matched after trimming and regardless of case. SETBASE only arms the
        // base-position store and sends nothing.
        rig.Type(" setbase ");
        rig.console.EnterPressed();
        EXPECT_TRUE(rig.model.requests.basePositionStorePending);
        EXPECT_EQ(rig.calls, QStringList{"armBasePosition"});
        EXPECT_EQ(rig.Wire(), "");
    }
    {
        // For families other than FamRTK, SETBASE is swallowed entirely. It is neither armed nor
        // sent as text.
        ConsoleRig rig(FamAG);  // SETBASE is for RTK base receivers only
        rig.Type("SETBASE");
        rig.console.EnterPressed();
        EXPECT_FALSE(rig.model.requests.basePositionStorePending);
        EXPECT_TRUE(rig.calls.isEmpty());
        EXPECT_EQ(rig.Wire(), "");
    }
    {
        ConsoleRig rig(FamAG);
        // With the window hidden, Enter shows the page and sends one fixed command with its
        // checksum. Pressed again while the window shows, it only hides the window.
        rig.Type("Slas");
        rig.console.EnterPressed();
        EXPECT_EQ(rig.calls, QStringList{"showSlasPage"});
        EXPECT_EQ(rig.Wire(), "$PAIR400,3*21\r\n");
        rig.airohaShowing = true;
        rig.console.EnterPressed();
        EXPECT_EQ(rig.calls, (QStringList{"showSlasPage", "hideAirohaWindow"}));
        EXPECT_EQ(rig.Wire(), "");
        // The button knows no keywords.
        rig.console.SendButtonPressed();
        // The button treats "Slas" as an ordinary text command, checksum included, and calls no
        // host action.
        EXPECT_EQ(rig.Wire(), "Slas*7E\r\n");
        EXPECT_EQ(rig.calls.size(), 2);
    }
    {
        ConsoleRig rig;
        // "ver" puts the window title into the box. Nothing is sent and nothing enters the
        // history.
        rig.Type("ver");
        rig.console.EnterPressed();
        EXPECT_EQ(rig.console.Text(), "KORVANE GPSWisp V:0.99d8");
        EXPECT_TRUE(rig.console.History().isEmpty());
        // A text of spaces only is ignored: no send and no history entry.
        rig.Type("   ");
        rig.console.EnterPressed();
        EXPECT_EQ(rig.Wire(), "");
        EXPECT_TRUE(rig.console.History().isEmpty());
    }
}

// ---------------------------------------------------------------- forward mode

TEST(ConsoleEscape, FivePlusSignsThenIdentificationStartsOver) {
    ConsoleRig rig;
    // The escape starts only when the host reports forward mode.
    rig.console.EscapeFromForwardMode();  // not in forward mode: nothing
    EXPECT_FALSE(rig.console.EscapeRunning());
    EXPECT_EQ(rig.status.Panel21(), "");

    rig.forwardMode = true;
    rig.console.EscapeFromForwardMode();
    ASSERT_TRUE(rig.console.EscapeRunning());
    // Each 600 ms tick sends one "+". The fifth tick ends the escape, clears the identification
    // and then starts the version query burst, in that order.
    EXPECT_EQ(rig.console.EscapeTimerInterval(), 600);
    EXPECT_EQ(rig.status.Panel21(), "Escape from forward mode");
    // The timer's ticks, driven here: a second double click does not start the count over.
    for (int i = 0; i < 4; ++i) rig.console.EscapeStep();
    // A call while the escape runs keeps the count, so the single tick after it is the fifth one.
    rig.console.EscapeFromForwardMode();
    EXPECT_TRUE(rig.calls.isEmpty());
    rig.console.EscapeStep();
    EXPECT_FALSE(rig.console.EscapeRunning());
    EXPECT_EQ(rig.calls, (QStringList{"clearIdentification", "sendVersionQueryBurst"}));
    EXPECT_EQ(rig.status.Panel21(), "");
    rig.console.EscapeStep();  // a late tick does nothing
    // Five ticks put exactly five plus signs on the wire. The late tick added none.
    EXPECT_EQ(rig.Wire(), "+++++");

    // A disconnect ends an escape half way.
    rig.console.EscapeFromForwardMode();
    rig.console.EscapeStep();
    // Disconnecting stops the timer and clears the status panel. Only the one "+" from the first
    // tick went out, and no host action is called.
    rig.console.SetConnected(false);
    EXPECT_FALSE(rig.console.EscapeRunning());
    EXPECT_EQ(rig.status.Panel21(), "");
    EXPECT_EQ(rig.Wire(), "+");
    EXPECT_EQ(rig.calls.size(), 2);
}
