// Restarting the receiver in its own dialect: the bytes every family gets for hot, warm, cold
// and factory starts, the sequences that follow a factory restart, the bookkeeping the TTFF
// measurement reads, and the "update AGPS data" hand-over.
#include <gtest/gtest.h>

#include <array>

#include "TestSupport.h"
#include "control/AssistDispatch.h"
#include "control/CommandSender.h"
#include "control/ReceiverRestart.h"
#include "link/ReceiverPort.h"
#include "model/ReceiverModel.h"
#include "nmea/TwsNMEA.h"
#include "pipeline/MonitorModel.h"
#include "views/StatusBarModel.h"

namespace {

// Wire sends this marker after whatever the restart sent and reads up to it, so the returned bytes
// are exactly the restart's output; no expected output may contain it.
const QByteArray kEnd = "<end of check>";

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);  // blanks between the bytes are skipped
}

// The restart of a connected receiver on a real port; the far end of the pseudo-terminal is
// the receiver. The owner's side is a list of what was asked of it, waits included.
struct RestartRig {
    // Opens the port on the pseudo-terminal and sets the fix flags and panels 5 and 21, so tests
    // can check what a restart clears. sessionSecond 10 is the base for derived seconds: the ST
    // factory case expects drWindowCloseAt:13, and the acknowledgement windows expect 13.
    explicit RestartRig(ReceiverFamily family) {
        EnsureApplication();
        port.SetPortName(peer.SlavePath());
        EXPECT_TRUE(port.OpenPort());
        model.identity.family = family;
        model.identity.identified = true;
        model.sessionSecond = 10;
        // What a running session shows before the restart.
        nmea.state.fixValid = true;
        model.fixValid = true;
        status.SetPanel(5, "Fix (H):+00:00:02.3");
        status.SetPanel21("panel 21");
    }
    // Every callback appends a text to events, so a test compares the whole ordered list of
    // requests, waits included.
    ReceiverRestartHost Host() {
        ReceiverRestartHost host;
        host.warning = [this](const QString& text) { events << "warning:" + text; };
        host.armTtff = [this](RestartKind kind, const QString& tag) {
            events << QStringLiteral("armTtff:%1%2").arg(int(kind)).arg(tag);
        };
        host.pauseLiveTimers = [this] { events << "pause"; };
        host.resumeLiveTimers = [this] { events << "resume"; };
        host.clearRxText = [this] { events << "clearRx"; };
        host.restartProtocolDetection = [this] { events << "redetect"; };
        host.armStRestartCleanup = [this] { events << "stCleanup"; };
        host.setDrWindowCloseAt = [this](uint32_t second) {
            events << QStringLiteral("drWindowCloseAt:%1").arg(second);
        };
        // delay does not sleep, so sequences with waits run at once; onWait lets a test act during
        // a wait, such as closing the port.
        host.delay = [this](int ms) {
            events << QStringLiteral("wait:%1").arg(ms);
            if (onWait) onWait(ms);
        };
        return host;
    }
    // The bytes the receiver got since the last look.
    QByteArray Wire() {
        port.SendToReceiver(kEnd);
        // Waits up to 5000 ms for the marker to arrive at the far end.
        return peer.TakeUntil(kEnd, 5000);
    }

    PtyPeer peer;
    ReceiverPort port;
    ReceiverModel model;
    TwsNMEA nmea;
    StatusBarModel status;
    QStringList events;
    std::function<void(int)> onWait;
    // Members are initialised in declaration order, so sender and restart come after port, model,
    // status and events, which they use through references and Host's captures; moving them up
    // would hand over unconstructed members.
    CommandSender sender{port, model};
    ReceiverRestart restart{model, status, sender, Host()};
};

// The warning that families unable to do a factory restart produce; the restart then returns false
// and sends nothing.
const QString kNoFactory = "warning:Can not execute the function !";

}  // namespace

// ---------------------------------------------------------------- the restart table

TEST(RestartTable, EveryFamilyAndKindSendsItsDialect) {
    // An empty event means the restart returns true and only the wire is checked; a non-empty one
    // means it returns false and that warning is the only event.
    struct Expect {
        QByteArray wire;
        QString event = {};  // a warning instead of the restart
    };
    const QByteArray crlf = "\r\n";
    // Builds a PSRF101 with the kind character and a checksum given by hand; the table uses 1, 2,
    // 4 and 8 for hot, warm, cold and factory.
    const auto psrf = [](char kind, const char* sum) {
        return "$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12," + QByteArray(1, kind) +
               "*" + sum + "\r\n";
    };
    // Families with no restart command still put a bare CR LF on the wire and report success.
    const std::array<Expect, 4> none = {{{crlf}, {crlf}, {crlf}, {crlf}}};
    const std::array<Expect, 4> sirf = {
        {{psrf('1', "2D")}, {psrf('2', "2E")}, {psrf('4', "28")}, {psrf('8', "24")}}};
    // SiRF IV and V put CR LF before the command and refuse a factory restart with the warning,
    // sending nothing.
    const std::array<Expect, 4> sirf45 = {{{crlf + psrf('1', "2D")},
                                           {crlf + psrf('2', "2E")},
                                           {crlf + psrf('4', "28")},
                                           {"", kNoFactory}}};
    // The cold frame is reused for factory, followed by a second frame.
    const QByteArray ubxCold = Hex("B5 62 06 04 04 00 FF FF 02 00 0E 61");
    const std::array<Expect, 4> ublox = {
        {{Hex("B5 62 06 04 04 00 00 00 02 00 10 68")},
         {Hex("B5 62 06 04 04 00 01 06 02 00 17 7E")},
         {ubxCold},
         {ubxCold + Hex("B5 62 06 09 0C 00 FF FF FF FF 00 00 00 00 FF FF FF FF 13 5B")}}};
    const std::array<Expect, 4> unav = {{{"$PUNV,START,HOT*0E\r\n"},
                                         {"$PUNV,START,WARM*54\r\n"},
                                         {"$PUNV,START,COLD*59\r\n"},
                                         {"$PUNV,START,FACTORY*09\r\n"}}};
    const std::array<Expect, 4> mtk = {
        {{"$PMTK101*32\r\n"}, {"$PMTK102*31\r\n"}, {"$PMTK103*30\r\n"}, {"$PMTK104*37\r\n"}}};
    // The ST factory restart is a sequence of steps; the disconnect test below stops it after its
    // first step.
    const std::array<Expect, 4> st = {{{"$PSTMHOT\r\n"},
                                       {"$PSTMWARM\r\n"},
                                       {"\r\n$PSTMCOLD,15\r\n"},
                                       {"$PSTMRESTOREPAR\r\n\r\n"
                                        "\r\n$PSTMCOLD,15\r\n"
                                        "$PSTMSRR\r\n"}}};
    // Only the factory restart has a command here; the other kinds send CR LF.
    const std::array<Expect, 4> unicore = {{{crlf}, {crlf}, {crlf}, {"\r\n$reset,0,h95\r\n"}}};
    const std::array<Expect, 4> furuno = {{{"$PERDAPI,RESTART,HOT*5F\r\n"},
                                           {"$PERDAPI,RESTART,WARM*05\r\n"},
                                           {"$PERDAPI,RESTART,COLD*08\r\n"},
                                           {"$PERDAPI,RESTART,SIMCOLD*5F\r\n"}}};
    const std::array<Expect, 4> hed = {{{Hex("F1 D9 06 40 01 00 03 4A 24")},
                                        {Hex("F1 D9 06 40 01 00 02 49 23")},
                                        {Hex("F1 D9 06 40 01 00 01 48 22")},
                                        {Hex("F1 D9 06 09 08 00 02 00 00 00 FF FF FF FF 15 01")}}};
    // For these families the factory restart sends the same sentence as cold, as MXT does below.
    const std::array<Expect, 4> ccsir = {{{"$CCSIR,3,3*48\r\n"},
                                          {"$CCSIR,3,2*49\r\n"},
                                          {"$CCSIR,3,1*4A\r\n"},
                                          {"$CCSIR,3,1*4A\r\n"}}};
    // Warm sends only CR LF, which matches the disabled warm button that RestartButtonsFor gives
    // this family below.
    const std::array<Expect, 4> rtkDf = {{{"$ZUVE,RESTART,0,0*67\r\n"},
                                          {crlf},
                                          {"$ZUVE,RESTART,0,3*64\r\n"},
                                          {"$ZUVE,RESTART,0,2*65\r\n"}}};
    const std::array<Expect, 4> mxt = {
        {{"$RESET,1,0\r\n"}, {"$RESET,1,1\r\n"}, {"$RESET,1,2\r\n"}, {"$RESET,1,2\r\n"}}};
    const std::array<Expect, 4> pair = {
        {{"$PAIR004*3E\r\n"}, {"$PAIR005*3F\r\n"}, {"$PAIR006*3C\r\n"}, {"$PAIR007*3D\r\n"}}};

    // Several families share one expectation array, for example CMS with SiRF, CM2 with MediaTek
    // and AH with the UNav dialect.
    const struct {
        ReceiverFamily family;
        const std::array<Expect, 4>& expect;
    } rows[] = {
        {FamUnknown, none}, {FamSiRF, sirf},    {FamUblox, ublox},     {FamUNav, unav},
        {FamMTK, mtk},      {FamTMC, none},     {FamCMS, sirf},        {FamCM2, mtk},
        {FamSiRF4, sirf45}, {FamSiRF5, sirf45}, {FamAH, unav},         {FamBCM, none},
        {FamST, st},        {FamUni, unicore},  {FamFuruno, furuno},   {FamHED, hed},
        {FamATGM, none},    {FamRLT, none},     {FamSimpleTec, ccsir}, {FamTTT, ccsir},
        {FamRTK_DF, rtkDf}, {FamTDK_DR, ccsir}, {FamMXT, mxt},         {FamAG, pair},
        {FamRTK, pair},     {FamKorVane, none}, {FamUser, none},
    };
    for (const auto& row : rows) {
        for (size_t k = 0; k < 4; ++k) {
            const RestartKind kind = kRestartKinds[k];
            SCOPED_TRACE(std::string(ReceiverFamilyLabel(row.family)) + " " + RestartTag(kind));
            const Expect& expect = row.expect[k];
            // A fresh rig for every family and kind, so nothing from one restart carries into the
            // next.
            RestartRig rig(row.family);
            // The return value is true exactly when no warning is expected.
            EXPECT_EQ(rig.restart.RestartReceiver(kind), expect.event.isEmpty());
            EXPECT_EQ(rig.Wire(), expect.wire);
            if (!expect.event.isEmpty()) {
                EXPECT_EQ(rig.events, QStringList{expect.event});
            }
        }
    }
}

// The dialect is picked in this order. The RTK4671 case has a MediaTek engine but gets ZUVE, so
// rtk4671 is checked before the engine. The MediaTek-engine case has "-GL" in its version but gets
// PMTK, so the engine is checked before the version text. "-GL" gives CCSIR,6, and anything else
// gives CCSIR,3.
TEST(RestartTable, DeadReckoningModulesRestartInTheirEnginesDialect) {
    struct Case {
        const char* name;
        bool rtk35x;
        bool rtk4671;
        uint8_t engine;
        QByteArray version;
        std::array<QByteArray, 4> wire;
    } cases[] = {
        {"RTK35X",
         true,
         false,
         0,
         "TD-GL_RTK35X_1.2",
         {"$PAIR004*3E\r\n", "$PAIR005*3F\r\n", "$PAIR006*3C\r\n", "$PAIR007*3D\r\n"}},
        {"RTK4671",
         false,
         true,
         FamMTK,
         "TD-RTK4671,-GL",
         {"$ZUVE,RTK4671,HOT*06\r\n", "$ZUVE,RTK4671,WARM*5C\r\n", "$ZUVE,RTK4671,COLD*51\r\n",
          "$ZUVE,RTK4671,COLD*51\r\n"}},
        {"MediaTek engine",
         false,
         false,
         FamMTK,
         "TD-GL_2.0",
         {"$PMTK101*32\r\n", "$PMTK102*31\r\n", "$PMTK103*30\r\n", "$PMTK104*37\r\n"}},
        {"-GL firmware",
         false,
         false,
         0,
         "TD-GL_2.0",
         {"$CCSIR,6,3*4D\r\n", "$CCSIR,6,2*4C\r\n", "$CCSIR,6,1*4F\r\n", "$CCSIR,6,1*4F\r\n"}},
        {"other",
         false,
         false,
         FamTTT,
         "TD_2.0",
         {"$CCSIR,3,3*48\r\n", "$CCSIR,3,2*49\r\n", "$CCSIR,3,1*4A\r\n", "$CCSIR,3,1*4A\r\n"}},
    };
    for (const Case& c : cases) {
        for (size_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string(c.name) + " " + RestartTag(kRestartKinds[k]));
            RestartRig rig(FamTDK_DR);
            rig.model.identity.rtk35x = c.rtk35x;
            rig.model.identity.rtk4671 = c.rtk4671;
            // engineFamily is a uint8_t, so the enum value FamMTK is stored as a number and
            // compared as one.
            rig.model.engineFamily = c.engine;
            rig.model.identity.versionText = c.version;
            EXPECT_TRUE(rig.restart.RestartReceiver(kRestartKinds[k]));
            EXPECT_EQ(rig.Wire(), c.wire[k]);
        }
    }
}

// Only an empty code or one of the single bytes shown builds a frame; another single byte or a
// longer code gives an empty result.
TEST(RestartTable, HedResetCodesAndButtons) {
    // The accepted reset codes; anything else builds no frame.
    EXPECT_EQ(HedRestartFrame(""), Hex("F1 D9 06 40 01 00 00 47 21"));
    EXPECT_EQ(HedRestartFrame("\x80"), Hex("F1 D9 06 40 01 00 80 C7 A1"));
    EXPECT_EQ(HedRestartFrame("\x03"), Hex("F1 D9 06 40 01 00 03 4A 24"));
    EXPECT_EQ(HedRestartFrame("\x04"), "");
    EXPECT_EQ(HedRestartFrame("\x01\x02"), "");

    // Buttons are in hot, warm, cold, factory order: TMC has only factory, RTK_DF has no warm, and
    // a disabled factory turns off only the fourth.
    const struct {
        ReceiverFamily family;
        bool factoryDisabled;
        RestartButtons buttons;
    } cases[] = {
        {FamMTK, false, {true, true, true, true}},
        {FamTMC, false, {false, false, false, true}},
        {FamRTK_DF, false, {true, false, true, true}},
        {FamHED, true, {true, true, true, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RestartButtonsFor(c.family, c.factoryDisabled), c.buttons)
            << ReceiverFamilyLabel(c.family);
}

// ---------------------------------------------------------------- around the command

TEST(Restart, TheBookkeepingTheTtffMeasurementReads) {
    // ScopedClock installs the manual clock, so tick and local time stay fixed except through
    // Advance, and the record's tick and time can be compared exactly.
    ManualClock clock;
    ScopedClock scoped(clock);
    clock.Advance(5000);
    RestartRig rig(FamMTK);
    // The record's second is one past this: 41 gives 42.
    rig.model.sessionSecond = 41;
    // A held acknowledgement time from an earlier restart must be released, so the check below can
    // wait for this restart's acknowledgement.
    rig.model.restartAckTime = {1234, clock.LocalNow()};  // from the previous restart
    EXPECT_TRUE(rig.restart.RestartReceiver(RestartKind::Warm));
    const RestartRecord& record = rig.restart.LastRestart();
    EXPECT_TRUE(record.pending);
    EXPECT_EQ(record.kind, RestartKind::Warm);
    EXPECT_EQ(record.tag, "(W)");
    EXPECT_EQ(record.tick, clock.TickMs());
    EXPECT_EQ(record.when, clock.LocalNow());
    EXPECT_EQ(record.settleSeconds, 15);
    EXPECT_EQ(record.second, 42u);
    // Warm is armed as 2 with tag "(W)"; other tests show Cold as 4 and Factory as 8.
    EXPECT_EQ(rig.events, QStringList{"armTtff:2(W)"});
    // The fix text goes; the fix flags stay until the receiver reports the loss itself, and
    // the receiver's acknowledgement of this restart is awaited.
    EXPECT_TRUE(rig.nmea.state.fixValid);
    EXPECT_TRUE(rig.model.fixValid);
    EXPECT_EQ(rig.status.Panel(5), "");
    EXPECT_EQ(rig.status.Panel21(), "");
    EXPECT_TRUE(rig.model.requests.ttffArmed);
    EXPECT_FALSE(rig.model.restartAckTime.IsHeld());
    EXPECT_EQ(rig.Wire(), "$PMTK102*31\r\n");

    // record is a reference to LastRestart, so this check only passes if the same stored record is
    // updated by the next restart: hot gives settleSeconds 3 and the new tick.
    clock.Advance(700);
    EXPECT_TRUE(rig.restart.RestartReceiver(RestartKind::Hot));
    EXPECT_EQ(record.settleSeconds, 3);
    EXPECT_EQ(record.tag, "(H)");
    EXPECT_EQ(record.tick, clock.TickMs());
}

// In each refused case the return is false, the listed warning (or none) is the only event, and
// the measurement, fix flags, panel and wire are left untouched.
TEST(Restart, NothingHappensOnAClosedPortOrARestartTheReceiverCannotDo) {
    struct Case {
        ReceiverFamily family;
        RestartKind kind;
        bool closed;
        bool part8040D;
        QStringList events;
    } cases[] = {
        {FamMTK, RestartKind::Cold, true, false, {"warning:Please Open GPS First !!"}},
        {FamSiRF5, RestartKind::Factory, false, false, {kNoFactory}},
        {FamSiRF4, RestartKind::Factory, false, false, {kNoFactory}},
        {FamHED, RestartKind::Factory, false, true, {}},  // 8040D parts: silently nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ReceiverFamilyLabel(c.family));
        RestartRig rig(c.family);
        rig.model.idFlags.part8040D = c.part8040D;
        if (c.closed) rig.port.ClosePort();
        EXPECT_FALSE(rig.restart.RestartReceiver(c.kind));
        EXPECT_EQ(rig.events, c.events);
        // The running measurement and the displays are left as they were.
        EXPECT_FALSE(rig.restart.LastRestart().pending);
        EXPECT_FALSE(rig.model.requests.ttffArmed);
        EXPECT_TRUE(rig.nmea.state.fixValid);
        EXPECT_EQ(rig.status.Panel(5), "Fix (H):+00:00:02.3");
        if (c.closed) {
            // Reopened only so that Wire can send its marker; an empty result shows nothing went
            // out before the port closed.
            ASSERT_TRUE(rig.port.OpenPort());
        }
        EXPECT_EQ(rig.Wire(), "");
    }
}

// After a restart the expected acknowledgement frame is stored, the previous acknowledgement tick
// is cleared to 0, and a window is set to 13 from sessionSecond 10.
TEST(Restart, BinaryFamiliesExpectTheirAcknowledgementFrame) {
    RestartRig ublox(FamUblox);
    ublox.model.requests.ubxAckTick = 777;  // seen after the previous restart
    EXPECT_TRUE(ublox.restart.RestartReceiver(RestartKind::Cold));
    EXPECT_EQ(ublox.model.requests.ubxAckFrame, Hex("B5 62 05 01 02 00 06 04 12 3B"));
    EXPECT_EQ(ublox.model.requests.ubxAckTick, 0);
    EXPECT_EQ(ublox.model.windows.ubx, 13u);

    RestartRig hed(FamHED);
    hed.model.requests.f1d9AckTick = 777;
    EXPECT_TRUE(hed.restart.RestartReceiver(RestartKind::Hot));
    EXPECT_EQ(hed.model.requests.f1d9AckFrame, Hex("F1 D9 05 01 02 00 06 40 4E 77"));
    EXPECT_EQ(hed.model.requests.f1d9AckTick, 0);
    EXPECT_EQ(hed.model.windows.f1d9, 13u);

    // Families without such a frame clear both expected frames, so a stale one cannot match later
    // bytes.
    RestartRig mtk(FamMTK);
    mtk.model.requests.ubxAckFrame = "old";
    EXPECT_TRUE(mtk.restart.RestartReceiver(RestartKind::Cold));
    EXPECT_TRUE(mtk.model.requests.ubxAckFrame.isEmpty());
    EXPECT_TRUE(mtk.model.requests.f1d9AckFrame.isEmpty());
}

// The order matters. ST arms its cleanup before TTFF, pauses the live timers for 20, 20 and 1000
// ms waits, clears the received text, resumes, sets the window end at 13, and then starts
// detection again. u-blox and Unicore wait first, Furuno and AG skip detection, and the rest
// redetect at once.
TEST(Restart, FactoryRestartsContinueAndDetectTheStreamAnew) {
    const struct {
        ReceiverFamily family;
        QStringList events;
    } cases[] = {
        {FamST,
         {"stCleanup", "armTtff:8(F)", "pause", "wait:20", "wait:20", "wait:1000", "clearRx",
          "resume", "drWindowCloseAt:13", "redetect"}},
        {FamUblox, {"armTtff:8(F)", "wait:200", "redetect"}},
        {FamUni, {"armTtff:8(F)", "wait:50", "redetect"}},
        {FamSiRF, {"armTtff:8(F)", "redetect"}},
        {FamCMS, {"armTtff:8(F)", "redetect"}},
        {FamMTK, {"armTtff:8(F)", "redetect"}},
        {FamCM2, {"armTtff:8(F)", "redetect"}},
        {FamFuruno, {"armTtff:8(F)"}},
        {FamAG, {"armTtff:8(F)"}},
    };
    for (const auto& c : cases) {
        RestartRig rig(c.family);
        // The return value is not checked here; only the order of events is.
        rig.restart.RestartReceiver(RestartKind::Factory);
        EXPECT_EQ(rig.events, c.events) << ReceiverFamilyLabel(c.family);
    }
    // Other restarts of an ST receiver only arm its display reset.
    RestartRig st(FamST);
    st.restart.RestartReceiver(RestartKind::Cold);
    // A cold restart of an ST receiver only arms the cleanup and TTFF, with no pause or
    // redetection.
    EXPECT_EQ(st.events, (QStringList{"stCleanup", "armTtff:4(C)"}));
}

TEST(Restart, ADisconnectDuringTheStSequenceEndsIt) {
    RestartRig rig(FamST);
    // The port closes during the first wait, so the sequence stops after "wait:20" and only its
    // first step reaches the wire, yet RestartReceiver still returns true.
    rig.onWait = [&](int) { rig.port.ClosePort(); };
    EXPECT_TRUE(rig.restart.RestartReceiver(RestartKind::Factory));
    EXPECT_EQ(rig.events, (QStringList{"stCleanup", "armTtff:8(F)", "pause", "wait:20"}));
    ASSERT_TRUE(rig.port.OpenPort());
    EXPECT_EQ(rig.Wire(), "$PSTMRESTOREPAR\r\n\r\n");
}

TEST(Restart, ModifierClicks) {
    // Ctrl on factory: "$PMTK120" first, for a MediaTek receiver in the FM/TMC layout only.
    const struct {
        ReceiverFamily family;
        int layout;
        bool ctrl;
        QByteArray wire;
    } factory[] = {
        {FamMTK, 5, true, "$PMTK120*31\r\n$PMTK104*37\r\n"},
        {FamMTK, 7, true, "$PMTK120*31\r\n$PMTK104*37\r\n"},
        {FamMTK, 5, false, "$PMTK104*37\r\n"},
        {FamMTK, 0, true, "$PMTK104*37\r\n"},
        {FamCM2, 5, true, "$PMTK104*37\r\n"},
    };
    for (const auto& c : factory) {
        RestartRig rig(c.family);
        rig.model.dispatchOptions.layoutMode = c.layout;
        // The modifiers are {Ctrl, Alt}; PMTK120 goes first only for FamMTK in layout 5 or 7, not
        // in layout 0 and not for CM2.
        rig.restart.RestartReceiver(RestartKind::Factory, {c.ctrl, false});
        EXPECT_EQ(rig.Wire(), c.wire) << c.layout << c.ctrl;
    }

    // HED cold or warm: Ctrl picks the frame-file upload, Alt the HDB download; Ctrl wins.
    RestartRig hed(FamHED);
    const struct {
        RestartKind kind;
        RestartModifiers keys;
        int mode;
    } steps[] = {
        {RestartKind::Cold, {true, false}, 1},  {RestartKind::Warm, {false, true}, 2},
        {RestartKind::Cold, {true, true}, 1},   {RestartKind::Hot, {false, true}, 1},
        {RestartKind::Warm, {false, false}, 0},
    };
    for (const auto& s : steps) {
        hed.restart.RestartReceiver(s.kind, s.keys);
        EXPECT_EQ(hed.model.requests.hdAgpsUploadMode, s.mode) << RestartTag(s.kind);
    }
    // Ctrl on a MediaTek cold restart leaves the HED upload mode at 0.
    RestartRig mtk(FamMTK);
    mtk.restart.RestartReceiver(RestartKind::Cold, {true, false});
    EXPECT_EQ(mtk.model.requests.hdAgpsUploadMode, 0);
}

TEST(Restart, SirfOutputSwitch) {
    RestartRig rig(FamSiRF4);
    // Six PSRF103 sentences for message numbers 00 to 05; only the fourth field differs, 01 when
    // switching on and 00 when switching off.
    rig.restart.SetSirfNmeaOutput(true);
    EXPECT_EQ(rig.Wire(),
              "$PSRF103,00,00,01,01*25\r\n$PSRF103,01,00,01,01*24\r\n$PSRF103,02,00,01,01*27\r\n"
              "$PSRF103,03,00,01,01*26\r\n$PSRF103,04,00,01,01*21\r\n$PSRF103,05,00,01,01*20\r\n");
    rig.restart.SetSirfNmeaOutput(false);
    EXPECT_EQ(rig.Wire(),
              "$PSRF103,00,00,00,01*24\r\n$PSRF103,01,00,00,01*25\r\n$PSRF103,02,00,00,01*26\r\n"
              "$PSRF103,03,00,00,01*27\r\n$PSRF103,04,00,00,01*20\r\n$PSRF103,05,00,00,01*21\r\n");
}

// The EASY status query after a factory restart of the maker's variant-14 MediaTek firmware
// goes out with the session's one-second tick, four seconds later, only to a receiver that is
// still a MediaTek one.
TEST(Restart, EasyQueryFourSecondsAfterAFactoryRestart) {
    const struct {
        ReceiverFamily family;
        int variant;
        ReceiverFamily familyLater;
        bool sent;
    } cases[] = {
        {FamMTK, 14, FamMTK, true},
        {FamCM2, 14, FamCM2, true},
        {FamMTK, 14, FamUblox, false},
        {FamMTK, 0, FamMTK, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ReceiverFamilyLabel(c.family)) + " -> " +
                     ReceiverFamilyLabel(c.familyLater));
        EnsureApplication();
        PtyPeer peer;
        ScriptedPrompts prompts;
        Session s(prompts);
        s.SelectPort(peer.SlavePath(), 9600);
        s.ToggleConnection();
        ASSERT_TRUE(s.IsConnected());
        s.SetBypassNoData(true);
        s.Pipeline().SetProtocolState(PsNmea);
        ReceiverModel& m = s.Model();
        m.identity.family = c.family;
        m.identity.identified = true;
        m.idFlags.mtkMakerVariant = c.variant;
        CommandSender sender(s.Port(), m);
        ReceiverRestart restart(m, s.Status(), sender, {});
        const auto wire = [&] {
            s.Port().SendToReceiver(kEnd);
            return peer.TakeUntil(kEnd, 5000);
        };
        // Stops the periodic timers first, so only these explicit calls advance the session; each
        // call stands for one second.
        const auto tick = [&] {
            s.StopPeriodicTimers();
            s.OnSecondTick();
        };
        // Discards whatever connecting sent, so later reads hold only restart traffic.
        wire();  // whatever connecting sent
        EXPECT_TRUE(restart.RestartReceiver(RestartKind::Factory));
        EXPECT_EQ(wire(), "$PMTK104*37\r\n");
        for (int i = 0; i < 3; ++i) tick();
        EXPECT_EQ(wire(), "");
        // The family changes before the fourth tick, so it is checked when the query goes out, not
        // at restart; the two later ticks show the query goes out only once.
        m.identity.family = c.familyLater;
        tick();
        EXPECT_EQ(wire(), c.sent ? "$PMTK869,0*29\r\n" : "");
        tick();
        tick();
        EXPECT_EQ(wire(), "");
        s.ToggleConnection();
    }
}

// ---------------------------------------------------------------- update AGPS data

TEST(AssistData, TheFirstMatchingFeatureTakesOver) {
    // Features are tried in the order SGEE, MediaTek EPO, Airoha EPO, then the HED family. SiRF IV
    // with both SGEE and EPO gets SGEE, and MediaTek with EPO and Airoha gets EPO.
    const struct {
        const char* name;
        bool sgee, mtkEpo, airohaEpo;
        ReceiverFamily family;
        AssistTarget target;
        QStringList calls;
    } cases[] = {
        {"SiRF IV", true, true, false, FamSiRF4, AssistTarget::SirfSgee, {"sgee"}},
        // The EASY query is scheduled 2 s ahead before the upload starts.
        {"MediaTek", false, true, true, FamMTK, AssistTarget::MtkEpo, {"epo, query at 52"}},
        {"Airoha", false, false, true, FamAG, AssistTarget::AirohaEpo, {"airoha"}},
        {"HED", false, false, false, FamHED, AssistTarget::HedHdb, {"hdb"}},
        {"none", false, false, false, FamMTK, AssistTarget::None, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReceiverModel model;
        // With sessionSecond 50 the EASY query window reads 52 inside the EPO callback, so it is
        // set before the upload starts.
        model.sessionSecond = 50;
        model.identity.sgee = c.sgee;
        model.identity.mtkEpo = c.mtkEpo;
        model.identity.airohaEpo = c.airohaEpo;
        model.identity.family = c.family;
        MonitorModel monitor;
        QStringList calls;
        AssistHost host;
        host.sirfSgee = [&] { calls << "sgee"; };
        host.mtkEpo = [&] {
            calls << QStringLiteral("epo, query at %1").arg(model.windows.easyQuery);
        };
        host.airohaEpo = [&] { calls << "airoha"; };
        host.hedHdb = [&] { calls << "hdb"; };
        AssistDispatch dispatch(model, monitor, host);
        EXPECT_EQ(dispatch.UpdateAssistData(), c.target);
        EXPECT_EQ(calls, c.calls);
        // When the callback exists, nothing is written to the monitor.
        EXPECT_EQ(monitor.Count(), 0u);
    }

    // A feature this build does not have says so in the monitor, and schedules nothing.
    ReceiverModel model;
    model.identity.mtkEpo = true;
    MonitorModel monitor;
    // The "GGA" filter would hide ordinary lines, so finding the message shows it bypasses the
    // filter; with an empty host the target is still returned and no query is scheduled.
    monitor.SetFilter("GGA");
    AssistDispatch dispatch(model, monitor, {});
    EXPECT_EQ(dispatch.UpdateAssistData(), AssistTarget::MtkEpo);
    EXPECT_TRUE(monitor.Contains("update AGPS data: MediaTek EPO is not available in this build"));
    EXPECT_EQ(model.windows.easyQuery, 0u);
}
