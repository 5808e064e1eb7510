// The sentence dispatcher: drop rules, the special stage (monitor echo, proprietary replies,
// restart acknowledge), the updates after parsing, and the binary frames scanned out of the
// receive buffer before and after the lines.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/BinaryFrames.h"
#include "model/RestartAck.h"
#include "nmea/NmeaChecksum.h"

namespace {

// NmeaChecksumText returns "*" and two hex digits, as the assertion in
// EmptyRmcClearsTheFixAndTheSatelliteTable shows. Lines built here have no CR LF.
QByteArray Line(const QByteArray& body) {
    return body + NmeaChecksumText(body);
}

// A GGA with fix quality 1 and eight satellites. Dispatching it is what marks a fix in several
// tests.
const QByteArray kGga = Line("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
const QByteArray kRmc = Line("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
// A one-sentence GSV group with satellites 01 and 02. The group only counts as ended when the next
// non-GSV line arrives.
const QByteArray kGsv = Line("$GPGSV,1,1,02,01,40,083,46,02,17,308,41");

QByteArray Ubx(uint8_t cls, uint8_t id, const QByteArray& payload) {
    return BuildFrame(FrameSync::Ubx, cls, id, payload);
}
QByteArray F1D9(uint8_t cls, uint8_t id, const QByteArray& payload) {
    return BuildFrame(FrameSync::F1D9, cls, id, payload);
}

// A u-blox version reply: 30-byte software and 10-byte hardware strings, then extensions.
QByteArray UbxVersionPayload(int extensions = 0) {
    // Layout: a 30-byte software string and a 10-byte hardware string, both NUL-padded, then one
    // 30-byte entry per extension. Two extensions make 40 + 2·30 = 100 bytes.
    QByteArray payload = QByteArray("ROM CORE 3.01 (107888)").leftJustified(30, '\0') +
                         QByteArray("00080000").leftJustified(10, '\0');
    for (int i = 0; i < extensions; ++i)
        payload += QByteArray("PROTVER=18.00").leftJustified(30, '\0');
    return payload;
}

// An offline session with an identified receiver, the stream taken as NMEA and the
// version-reply quiet window over.
struct Rig {
    explicit Rig(ReceiverFamily family = FamMTK, bool identified = true) {
        // Lines are dispatched as NMEA without waiting for the protocol to be detected.
        s.Pipeline().SetProtocolState(PsNmea);
        s.Model().identity.family = family;
        s.Model().identity.identified = identified;
        s.Model().identity.armed = false;
        // Second 10 lies past the quiet window. VersionRepliesStayOutDuringTheQuietWindow shows
        // version replies hidden through second 5 and shown from second 6.
        s.Model().sessionSecond = 10;
    }
    // Feeds one complete line straight to the dispatcher, bypassing the ring buffer and its frame
    // scans.
    void Dispatch(QByteArrayView line) { s.Dispatcher().DispatchSentence(line, false); }
    // Each call is one batch: the bytes go into the ring and a single drain step runs. Frames
    // split over two calls exercise reassembly across batches.
    void Drain(QByteArrayView bytes) {
        s.Pipeline().PushToRing(bytes);
        s.Pipeline().DrainStep();
    }
    // Tests pass fragments such as "Ver:" and "HW Ver", so a match on part of a monitor line
    // counts.
    bool Shown(QByteArrayView text) const { return s.Monitor().Contains(text); }

    OfflineSession o;
    // A reference into o, which must be declared first so the session exists when s is bound.
    Session& s = o.session;
};

// A connected session whose port's far end is read by the test: what the receiver gets.
struct WireRig {
    explicit WireRig(ReceiverFamily family) {
        // The session connects to the pseudo-terminal at 9600 baud. Family and identity are set
        // after connecting.
        s.SelectPort(peer.SlavePath(), 9600);
        s.ToggleConnection();
        s.Pipeline().SetProtocolState(PsNmea);
        s.Model().identity.family = family;
        s.Model().identity.identified = true;
        s.Model().sessionSecond = 10;
    }
    // Closes the link only if still connected, so a test that disconnected itself is left alone.
    ~WireRig() {
        if (s.IsConnected()) s.ToggleConnection();
    }
    void Drain(QByteArrayView bytes) {
        s.Pipeline().PushToRing(bytes);
        s.Pipeline().DrainStep();
    }

    // Declared first so the application object exists before the port and session are built.
    ApplicationFirst app;
    PtyPeer peer;
    ScriptedPrompts prompts;
    // prompts is declared before s because the session is built with it.
    Session s{prompts};
};

}  // namespace

// ---------------------------------------------------------------- lines

TEST(DropRules, TxtErrAndNegativeAcknowledgeLinesAreDropped) {
    // For FamMTK, "$GPTXT" lines are dropped unless they carry ANTSTATUS, while FamUblox keeps
    // them and "$GNTXT" always passes. The bare negative acknowledgement is dropped, but with a
    // trailing character it passes. "$PUNV,ERR" drops a line wherever it appears, and so does a
    // "$GPTXT" glued after another sentence.
    struct Case {
        ReceiverFamily family;
        QByteArray line;
        bool passes;
    } cases[] = {
        {FamMTK, Line("$GPTXT,01,01,02,hello"), false},
        {FamUblox, Line("$GPTXT,01,01,02,hello"), true},
        {FamMTK, Line("$GPTXT,01,01,02,ANTSTATUS=OK"), true},
        {FamMTK, Line("$GNTXT,01,01,02,hello"), true},
        {FamMTK, "$PMTK001,-1,0*1F", false},
        {FamMTK, Line("$PMTK001,-1,0") + "x", true},
        {FamMTK, Line("$PMTK001,604,3"), true},
        {FamMTK, Line("$PUNV,ERR,3"), false},
        {FamMTK, "garbage$PUNV,ERR,3*00", false},            // found anywhere in the line
        {FamMTK, "$GNRMC,1*00$GPTXT,01,01,02,x*00", false},  // a second sentence glued on
        {FamMTK, "$GNRMC,1*00$PUNVXERR,02,x*00", true},
    };
    for (const Case& c : cases) {
        Rig rig(c.family);
        rig.Dispatch(c.line);
        EXPECT_EQ(rig.Shown(c.line), c.passes) << c.line.constData();
    }
}

// Version replies stay hidden while sessionSecond is 0 to 5 and appear from 6. The "$Fail" reply
// is hidden at second 4 and shown at 9. Ordinary sentences and the ANTSTATUS text are shown even
// at second 0 or 3.
TEST(MonitorEcho, VersionRepliesStayOutDuringTheQuietWindow) {
    const QByteArray version = Line("$PMTK705,AXN_5.1.6_3333_18011700,0001,MC-1513,1.0");
    struct Case {
        uint32_t second;
        QByteArray line;
        bool shown;
    } cases[] = {
        {0, version, false},
        {5, version, false},
        {6, version, true},
        {0, kGga, true},
        {3, Line("$PSTMVER,GNSSLIB_8.4.18.25"), false},
        {3, Line("$GPTXT,01,01,02,ANTSTATUS=OK"), true},
        {4, "$Fail,0*3E", false},
        {9, "$Fail,0*3E", true},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.s.Model().sessionSecond = c.second;
        rig.Dispatch(c.line);
        EXPECT_EQ(rig.Shown(c.line), c.shown) << c.second << " " << c.line.constData();
    }
}

// Lines start the monitor only with "$" or "@@". Leading spaces disqualify a line. The cases put
// the length cut between nine characters ("$GPGSA*00", hidden) and ten ("$ABCDEFGHI", shown).
TEST(MonitorEcho, ShortAndNonSentenceLinesAreNeverShown) {
    struct Case {
        QByteArray line;
        bool shown;
    } cases[] = {
        {"$GPGSA*00", false},         {"$A", false},
        {"$PMTK*1F", false},          {"$ABCDEFGHI", true},
        {"GPGGA,123456,x*00", false}, {"  $GPGGA,1*00", false},
        {"@@Eq,123456", true},        {"@@Eq", false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.Dispatch(c.line);
        EXPECT_EQ(rig.Shown(c.line), c.shown) << c.line.constData();
    }
    // Through the pipeline as well: nothing of a short line reaches the monitor.
    Rig rig;
    // "$GPZDA*00" is nine characters long, so only the GGA reaches the monitor.
    rig.Drain("$GPZDA*00\r\n" + kGga + "\r\n");
    ASSERT_EQ(rig.s.Monitor().Count(), 1u);
    EXPECT_EQ(rig.s.Monitor().Last(), kGga);
}

TEST(MonitorEcho, RtkHeadingLinesCarryTheTickWhenAsked) {
    // The clock starts at tick 1000: after Advance(4321) the stamp reads @5321, placed ten spaces
    // after the line. The heading text keeps the decimal, and the compass gets the whole degrees.
    Rig rig(FamRTK_DF);
    rig.s.Model().dispatchOptions.timeStampLines = true;
    const QByteArray hdt = Line("$GPHDT,123.4,T");
    rig.o.clock.Advance(4321);
    rig.Dispatch(hdt);
    EXPECT_EQ(rig.s.Monitor().Last(), hdt + "          @5321");
    EXPECT_EQ(rig.s.Model().display.headingText, QStringLiteral("123.4°"));
    EXPECT_EQ(rig.s.Model().display.compassHeading, 123);
    EXPECT_TRUE(rig.s.Model().display.compassVisible);
}

TEST(PostParse, EmptyRmcClearsTheFixAndTheSatelliteTable) {
    ASSERT_EQ(Line("$GPRMC,,"), QByteArray("$GPRMC,,*4B"));
    Rig rig;
    ReceiverModel& m = rig.s.Model();
    rig.Dispatch(kGsv);
    // RMC closes the GSV group, and only then does satsInView hold its two satellites.
    rig.Dispatch(kRmc);  // ends the GSV group
    ASSERT_EQ(m.satsInView.size(), 2u);
    EXPECT_EQ(m.satsInView[1].prn, 2);
    ASSERT_TRUE(m.fixValid);
    EXPECT_EQ(m.typeSeen[StRMC], true);
    EXPECT_TRUE(m.dataSeen);

    // An RMC with no fields clears the satellite table and both the model's and the parser's fix
    // flags.
    rig.Dispatch("$GPRMC,,*4B");
    EXPECT_TRUE(m.satsInView.empty());
    EXPECT_FALSE(m.fixValid);
    EXPECT_FALSE(rig.s.Nmea().state.fixValid);
}

// The clock is at 1000 and groups come every 500 ms, so refreshes happen at 1000, 2000, 3000 and
// 4000. Groups at 1500, 2500 and so on come less than 800 ms after the last refresh and are
// skipped, which gives 4 of 8.
TEST(PostParse, GridRefreshesAtMostEvery800ms) {
    Rig rig;
    int refreshes = 0;
    std::vector<qint64> at;
    rig.s.Hooks().satelliteGridRefresh = [&] {
        ++refreshes;
        at.push_back(rig.o.clock.TickMs());
    };
    // A GSV group every 500 ms for four seconds: every second group is not repainted.
    for (int group = 0; group < 8; ++group) {
        rig.Dispatch(kGsv);
        rig.Dispatch(kRmc);
        rig.o.clock.Advance(500);
    }
    EXPECT_EQ(refreshes, 4);
    EXPECT_EQ(rig.s.Model().display.gridRefreshCount, 4u);
    for (size_t i = 1; i < at.size(); ++i) EXPECT_GE(at[i] - at[i - 1], 800);
    EXPECT_EQ(rig.s.Model().satsInView.size(), 2u);

    // Paused: the table still follows, the grid does not repaint.
    rig.s.Dispatcher().SetPaused(true);
    rig.o.clock.Advance(5000);
    rig.Dispatch(kGsv);
    rig.Dispatch(kRmc);
    EXPECT_EQ(refreshes, 4);
}

TEST(PostParse, UsedCountIsTakenWhenTheGsaGroupEnds) {
    Rig rig;
    // The GSA group lists four satellites, but usedCount stays 0 until another sentence type ends
    // the group.
    rig.Dispatch(Line("$GPGSA,A,3,01,02,03,04,,,,,,,,,1.8,1.0,1.5"));
    EXPECT_EQ(rig.s.Model().usedCount, 0);
    rig.Dispatch(kRmc);
    EXPECT_EQ(rig.s.Model().usedCount, 4);
}

// Antenna words count only when the family reports antennas and antennaReport is set. FamUblox, a
// cleared flag and an unknown word such as ANT_FINE all leave AntennaUnknown.
TEST(PostParse, AntennaWordsForReportingFamilies) {
    struct Case {
        ReceiverFamily family;
        bool antennaReport;
        QByteArray line;
        uint8_t status;
    } cases[] = {
        {FamMTK, true, Line("$GPTXT,01,01,02,ANTSTATUS=OK"), AntennaOk},
        {FamMTK, true, Line("$GPTXT,01,01,02,ANTSTATUS=OPEN"), AntennaOpen},
        {FamMTK, true, Line("$GPTXT,01,01,02,ANTSTATUS=SHORT"), AntennaShort},
        {FamHED, true, Line("$GNTXT,01,01,02,ANT_OPEN"), AntennaOpen},
        {FamATGM, true, Line("$GNTXT,01,01,01,NA SHORT"), AntennaShort},
        {FamMXT, true, Line("$GNTXT,01,01,01,NA OK"), AntennaOk},
        {FamMTK, false, Line("$GPTXT,01,01,02,ANTSTATUS=OK"), AntennaUnknown},
        {FamUblox, true, Line("$GPTXT,01,01,02,ANTSTATUS=OK"), AntennaUnknown},
        {FamMTK, true, Line("$GNTXT,01,01,02,ANT_FINE"), AntennaUnknown},
    };
    for (const Case& c : cases) {
        Rig rig(c.family);
        rig.s.Model().identity.antennaReport = c.antennaReport;
        rig.Dispatch(c.line);
        EXPECT_EQ(rig.s.Model().antennaStatus, c.status) << c.line.constData();
    }
}

// ---------------------------------------------------------------- special stage

TEST(SpecialStage, RepliesFillLabelsAndTheCommandBox) {
    Rig rig(FamMTK);
    ReceiverModel& m = rig.s.Model();

    // The INJ reply fills its label only while a query is pending. It trims the spaces, clears the
    // request and is still shown in the monitor.
    rig.s.Model().requests.injQueryPending = true;
    const QByteArray inj = Line("$PKVR,INJ, 12.5 ,1");
    rig.Dispatch(inj);
    EXPECT_EQ(m.display.injLabel, QStringLiteral("INJ:12.5"));
    EXPECT_FALSE(m.requests.injQueryPending);
    EXPECT_TRUE(rig.Shown(inj));

    rig.s.Model().requests.pkvtverForCommandBox = true;
    // Everything after the first comma goes to the command box, once, because the request flag is
    // cleared.
    rig.Dispatch(Line("$PKVTVER,KV_MT3333_V1.0.2,20240101"));
    EXPECT_EQ(m.display.commandBoxText, QByteArray("KV_MT3333_V1.0.2,20240101"));
    EXPECT_FALSE(m.requests.pkvtverForCommandBox);

    struct Easy {
        QByteArray line;
        QString panel;
    } easy[] = {{Line("$PMTK869,2,1,3"), "EASY:On(3)"},
                {Line("$PMTK869,2,0"), "EASY:Off"},
                {Line("$PMTK869,2,1"), "EASY:On"}};
    // Panel 11 reads "EASY:On" or "EASY:Off" from the third field. A fourth field adds its value
    // in parentheses.
    for (const Easy& e : easy) {
        rig.Dispatch(e.line);
        EXPECT_EQ(rig.s.Status().Panel(11), e.panel);
    }

    struct Compass {
        QByteArray line;
        QString text;
    } compass[] = {{Line("$PKVR,245,1,123,0.0,0.0,0.0,0.0"), "MN:123°"},
                   {Line("$PKVR,245,1,45.3,0.0,0.0,0.0,0.0"), "MN:45.3°"},
                   {Line("$PKVR,245,1,7,0.0,0.0,0.0,0.0,00"), "MN:  7°"},
                   {Line("$PKVR,243,1,77,0.0,0.0,0.0,0.0"), "MN:  7°"},  // 3: ignored
                   {Line("$PKVR,245,1,99"), "MN:  7°"}};                 // too short
    // Type 245 sets the compass text: whole numbers are padded to three characters ("  7") and
    // decimals are kept. Type 243 and lines with too few fields leave the previous text.
    for (const Compass& c : compass) {
        rig.Dispatch(c.line);
        EXPECT_EQ(m.display.compassText, c.text) << c.line.constData();
    }
}

TEST(SpecialStage, GgaKeepsTheLastFixLineAndStoresTheBasePosition) {
    WireRig rig(FamRTK);
    auto Dispatch = [&](QByteArrayView line) { rig.s.Dispatcher().DispatchSentence(line, false); };
    ReceiverModel& m = rig.s.Model();
    const QByteArray noFix =
        Line("$GNGGA,123519,4807.038,N,01131.000,E,0,00,99.9,545.4,M,46.9,M,,");
    // A no-fix GGA is neither kept as the last fix line nor shown as DGPS.
    Dispatch(noFix);
    EXPECT_TRUE(m.lastGgaText.isEmpty());
    EXPECT_FALSE(m.display.dgpsVisible);

    m.requests.basePositionStorePending = true;
    m.display.commandBoxText = "$ZUVE,STOREBASE";
    // With the store pending, this quality-1 GGA sends the base position to the receiver. It also
    // shows an info prompt, empties the command box and clears the request.
    Dispatch(kGga);  // quality 1: stored
    EXPECT_FALSE(m.requests.basePositionStorePending);
    // The receiver gets the fix in Earth-centred coordinates (altitude plus geoid separation),
    // worked out here by hand from the WGS-84 ellipsoid.
    const QByteArray stored = "$ZUVE,SETBASEXYZ,4180514.566,851801.775,4726034.686*0E\r\n";
    EXPECT_TRUE(rig.peer.ReadUntil(stored, 2000).contains(stored));
    EXPECT_TRUE(rig.prompts.shown.contains(
        QStringLiteral("info:Base Location was stored into the EVB !")));
    EXPECT_TRUE(m.display.commandBoxText.isEmpty());
    EXPECT_TRUE(m.display.dgpsVisible);
    EXPECT_TRUE(m.lastGgaText.isEmpty());  // the fix was not valid when the line arrived
    Dispatch(kGga);
    // The second GGA arrives while the fix is valid, so it is kept verbatim.
    EXPECT_EQ(m.lastGgaText, kGga);
}

TEST(SpecialStage, SirfVersionsGetTheMakersTagWithinTheirWindow) {
    struct Case {
        ReceiverFamily family;
        QByteArray version;
        QByteArray line;
        bool windowOpen;
        QByteArray expected;
    } cases[] = {
        {FamSiRF5, "SiRF V: 5xp__5.5.2-R32", Line("$PSRF195,KV_1.2.3,x"), true,
         "SiRF V: KV_1.2.3,5xp__5.5.2-R32"},
        {FamSiRF5, "SiRF V: 5xp__5.5.2-R32", Line("$PSRF195,other,x"), true,
         "SiRF V: 5xp__5.5.2-R32"},
        {FamSiRF4, "SiRF IV: GSD4e_4.1.2", Line("$PSRF195,KORVANE_V1"), true,
         "SiRF IV: GSD4e_4.1.2,KORVANE_V1"},
        {FamSiRF4, "SiRF IV: GSD4e_4.1.2", Line("$PSRF195,KORVANE_V1"), false,
         "SiRF IV: GSD4e_4.1.2"},
    };
    // Inside the sirfTag window, the PSRF195 field is joined to the version text for FamSiRF4 and
    // for FamSiRF5's "KV_" field. "other" on FamSiRF5 and a closed window leave it unchanged. A
    // changed version also updates the caption and sets vuRuvo when it contains "KV_".
    for (const Case& c : cases) {
        Rig rig(c.family);
        FirmwareIdentity& id = rig.s.Model().identity;
        id.versionText = c.version;
        if (c.windowOpen) rig.s.Model().windows.sirfTag = rig.s.Model().Deadline(8);
        rig.Dispatch(c.line);
        EXPECT_EQ(id.versionText, c.expected);
        if (c.expected != c.version) {
            EXPECT_TRUE(rig.s.Caption().endsWith(" (" + QString::fromLatin1(c.expected) + ")"));
            EXPECT_EQ(id.vuRuvo, c.expected.contains("KV_"));
        }
    }
}

TEST(PreScans, EngineReplyOfADeadReckoningModule) {
    struct Case {
        QByteArray line;
        bool windowOpen;
        uint8_t engineFamily;
        ConstellationSet set;
    } cases[] = {
        {Line("$PMTK705,AXN_3.8_3333,0001,MC-GLA,1.0"), true, FamMTK, CsGPS_BDS_GALILEO},
        {Line("$PMTK705,AXN_3.8_3333,0001,MC-21,1.0"), true, FamMTK, CsGPS_BDS},
        {"$PMTK705,AXN_3.8_3333", true, 0, CsGPS},  // no '*' yet: not the reply
        {Line("$PMTK705,AXN_3.8_3333,0001,MC-21,1.0"), false, 0, CsGPS},
    };
    // Only inside the engineReply window, and only for a complete reply with "*": the MC field
    // picks the constellation set ("MC-GLA" adds Galileo, "MC-21" does not). engineFamily becomes
    // FamMTK, panel 11 shows "MTK" and the sky background hook fires once.
    for (const Case& c : cases) {
        Rig rig(FamTDK_DR);
        int skyChanges = 0;
        rig.s.Hooks().skyBackgroundChanged = [&] { ++skyChanges; };
        if (c.windowOpen) rig.s.Model().windows.engineReply = rig.s.Model().Deadline(3);
        rig.Dispatch(c.line);
        EXPECT_EQ(rig.s.Model().engineFamily, c.engineFamily) << c.line.constData();
        EXPECT_EQ(rig.s.Model().identity.primarySet, c.set);
        EXPECT_EQ(rig.s.Status().Panel(11), c.engineFamily ? QStringLiteral("MTK") : QString());
        EXPECT_EQ(skyChanges, c.engineFamily ? 1 : 0);
    }
}

TEST(PreScans, MakerFirmwareAppendsTheChipVersionAndUnwraps) {
    Rig rig(FamMTK);
    FirmwareIdentity& id = rig.s.Model().identity;
    id.versionText = "KORVANE FW 1.2";
    rig.s.Model().windows.pmtk705Append = rig.s.Model().Deadline(3);
    // Within the pmtk705Append window only the first reply is appended, after a "-", as its fields
    // following "$PMTK705,". The caption follows.
    rig.Dispatch(Line("$PMTK705,AXN_5.1.6,0001,MC-1513,1.0"));
    rig.Dispatch(Line("$PMTK705,AXN_9.9.9,0002,MC-1513,1.0"));  // only the first
    EXPECT_EQ(id.versionText, QByteArray("KORVANE FW 1.2-AXN_5.1.6,0001,MC-1513,1.0"));
    EXPECT_TRUE(rig.s.Caption().endsWith(" (KORVANE FW 1.2-AXN_5.1.6,0001,MC-1513,1.0)"));

    // Inside the window a "$PRCR" line carrying a PMTK text is shown unwrapped, as "$" plus that
    // text.
    rig.Dispatch("$PRCR,1,PMTK010-001-WRAPPED,x*00");
    EXPECT_TRUE(rig.Shown("$PMTK010-001-WRAPPED"));
    // Four more seconds puts the session past the window, so the line is shown as received.
    rig.s.Model().sessionSecond += 4;  // the window is over: lines stay as they are
    rig.Dispatch("$PRCR,1,PMTK010-001-OUTSIDE,x*00");
    EXPECT_TRUE(rig.Shown("$PRCR,1,PMTK010-001-OUTSIDE,x*00"));
}

// ---------------------------------------------------------------- restart acknowledge

TEST(RestartAck, TableRowsByFamily) {
    struct Case {
        int family;
        QByteArray line;
        AckContext context;
        bool matched;
        bool nmea;
    } cases[] = {
        {FamSiRF, "$PSRF150,1*3E", {}, true, false},
        {FamCMS, "$PKVR,OkToSend*10", {}, true, false},
        {FamCMS, "$PKVR,OkToSend*3C", {}, false, false},  // only with its own checksum
        {FamSiRF4, "$PKVR,OkToSend", {}, false, false},
        {FamSiRF5, "$GPGGA,,,,,,0,00,,,M,0.0,M,,0000*48", {}, true, false},
        {FamSiRF4, "$GPGGA,,,,,,0,00,,,M,0.0,M,,0000*48", {}, false, false},
        {FamUblox, "$GPTXT,01,01,02,Resetting*00", {}, true, false},
        {FamUNav, "$PUNV,START,1*00", {}, true, false},
        {FamMTK, "$PMTK010,001*2E", {}, true, true},
        {FamCM2, "$PMTK867,1*00", {}, true, true},
        {FamMTK, "$PSRF150,1*3E", {}, false, false},
        {FamST, "$GPTXT,DEFAULT CONF*00", {}, true, true},
        {FamUni, "$GNTXT,UM220-IV*00", {}, true, true},
        {FamFuruno, "$PERDACK,SESSION,ON*52", {}, true, true},
        {FamHED, "$GPTXT,01,01,02,x*00", {true, false, 0}, true, true},
        {FamHED, "$GNGGA,1*00", {true, false, 0}, false, false},
        {FamHED, "$GNGGA,1*00", {false, false, 0}, true, true},
        {FamATGM, "$GPTXT,01,01,02,MA=CASIC*27", {}, true, true},
        {FamRLT, "$PRTK,64,0,00000000*03", {}, true, false},
        {FamRTK_DF, "$PKVR,RESTART,0*00", {}, true, false},
        {FamTDK_DR, "$PKVR,RTK4671,OK*00", {false, true, 0}, true, false},
        {FamTDK_DR, "$GNGGA,1*00", {false, true, 0}, false, false},
        {FamTDK_DR, "$PINVMINR,1*00", {false, false, FamMTK}, true, false},
        {FamTDK_DR, "$GNGGA,1*00", {false, false, FamMTK}, false, false},
        {FamTDK_DR, "$GNGGA,1*00", {false, false, 0}, true, false},
        {FamTDK_DR, "$GNGGA,1*00", {true, false, 0}, false, false},
        {FamMXT, "$ACKOK,*61", {}, true, true},
        {FamAG, "$PAIR001,004,0*3F", {}, true, true},
        {FamRTK, "$PAIR001,007,0*3C", {}, true, true},
        {FamAG, "$PAIR001,004,1*3E", {}, false, false},
        {FamAG, "$PAIR001,002,0*39", {}, false, false},
        {FamUnknown, "$PMTK010,001*2E", {}, false, false},
        {FamBCM, "$PSRF150,1*3E", {}, false, false},
    };
    // matched says the line is that family's restart acknowledgement. nmea marks the rows that
    // also set the protocol state to NMEA, as NmeaRowStopsTheBaudScanAndClearsTheFix shows, while
    // TextRowKeepsTheProtocolStateAndTracesT0 shows a non-NMEA row leaving it alone. For FamHED
    // and FamTDK_DR the AckContext decides whether a plain GGA counts.
    for (const Case& c : cases) {
        const AckMatch match = MatchRestartAck(c.family, c.line, c.context);
        EXPECT_EQ(match.matched, c.matched) << c.family << " " << c.line.constData();
        EXPECT_EQ(match.nmea, c.nmea) << c.family << " " << c.line.constData();
    }
    // FamTDK_DR's RTK4671 acknowledgement also asks for the RTK re-arm to be cleared. For FamUblox
    // the restart time is taken from the UBX frame, not from the text line.
    EXPECT_TRUE(MatchRestartAck(FamTDK_DR, "$PKVR,RTK4671,OK*00", {false, true, 0}).clearsRtkRearm);
    EXPECT_EQ(MatchRestartAck(FamUblox, "TXT,01,01,02,Resetting", {}).time, AckTime::UbxFrame);
}

TEST(RestartAck, NmeaRowStopsTheBaudScanAndClearsTheFix) {
    Rig rig(FamMTK);
    ReceiverModel& m = rig.s.Model();
    ReceivePipeline& pipe = rig.s.Pipeline();
    int acknowledged = 0, cleared = 0;
    rig.s.Hooks().restartAcknowledged = [&] { ++acknowledged; };
    rig.s.Hooks().clearSatelliteViews = [&] { ++cleared; };
    rig.Dispatch(kRmc);
    ASSERT_TRUE(m.fixValid);

    m.requests.ttffArmed = true;
    // Sets up a baud scan in progress so the test can see the acknowledgement end it and zero its
    // counters.
    pipe.ArmScanAfterRestart();
    pipe.scanIndex = 3;
    pipe.scanPasses = 2;
    rig.Dispatch(kGga);  // not the acknowledgement
    EXPECT_FALSE(m.restartAckTime.IsHeld());

    rig.o.clock.Advance(250);
    const qint64 tick = rig.o.clock.TickMs();
    // The acknowledgement stamps the current tick, sets NMEA on panel 3, stops the scan, clears
    // the fix and fires both hooks once.
    rig.Dispatch("$PMTK010,001*2E");
    EXPECT_EQ(m.restartAckTime.tick, tick);
    EXPECT_EQ(pipe.State(), PsNmea);
    EXPECT_EQ(rig.s.Status().Panel(3), QStringLiteral("NMEA"));
    EXPECT_FALSE(pipe.scanActive);
    EXPECT_EQ(pipe.scanIndex, 0);
    EXPECT_EQ(pipe.scanPasses, 0);
    EXPECT_FALSE(m.fixValid);
    EXPECT_EQ(acknowledged, 1);
    EXPECT_EQ(cleared, 1);

    // Once the time is held, a later acknowledgement neither moves the tick nor fires the hooks
    // again.
    rig.o.clock.Advance(250);  // held: later acknowledgements change nothing
    rig.Dispatch("$PMTK010,001*2E");
    EXPECT_EQ(m.restartAckTime.tick, tick);
    EXPECT_EQ(acknowledged, 1);
}

TEST(RestartAck, TextRowKeepsTheProtocolStateAndTracesT0) {
    Rig rig(FamAG);
    rig.s.Model().dispatchOptions.ttffTrace = true;
    rig.s.Model().requests.ttffArmed = true;
    QStringList logged;
    rig.s.Dispatcher().SetLogging(true);
    rig.s.Hooks().logLine = [&](QByteArrayView text) {
        logged << QString::fromLatin1(text);
    };
    // With ttffTrace on, the acknowledgement adds an eight-space-indented "TTFF_T0:" line with the
    // tick. It goes both to the monitor and to the log.
    rig.Dispatch("$PAIR001,005,0*3E");
    const QString trace = QStringLiteral("        TTFF_T0:%1").arg(rig.o.clock.TickMs());
    EXPECT_TRUE(rig.Shown(trace.toLatin1()));
    EXPECT_TRUE(logged.contains(trace));

    Rig sirf(FamSiRF);
    sirf.s.Pipeline().SetProtocolState(PsUnknown);
    sirf.s.Model().requests.ttffArmed = true;
    // The SiRF row holds the time but leaves the protocol state at PsUnknown.
    sirf.Dispatch("$PSRF150,1*3E");
    EXPECT_TRUE(sirf.s.Model().restartAckTime.IsHeld());
    EXPECT_EQ(sirf.s.Pipeline().State(), PsUnknown);
}

// Lines the monitor never shows still tell that the receiver restarted.
TEST(RestartAck, HiddenLinesStillAcknowledge) {
    struct Case {
        ReceiverFamily family;
        const char* line;
    };
    const Case cases[] = {
        {FamUNav, "$PUNV,START,COLD"},            // "$PUN" lines end before the monitor
        {FamHED, "$GPTXT,01,01,02,Cold restart"},  // "$GPTXT" lines are dropped for HED
    };
    // Lines hidden from the monitor still stamp the restart time, because the acknowledgement
    // check runs before the monitor is reached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Rig rig(c.family);
        rig.s.Model().requests.ttffArmed = true;
        rig.o.clock.Advance(120);
        const qint64 tick = rig.o.clock.TickMs();
        rig.Dispatch(Line(c.line));
        EXPECT_FALSE(rig.Shown(c.line));
        EXPECT_EQ(rig.s.Model().restartAckTime.tick, tick);
    }
}

TEST(RestartAck, AcknowledgementFramesGiveTheTime) {
    // u-blox: the ACK-ACK of the restart frame, then the "Resetting" text 300 ms later.
    {
        Rig rig(FamUblox);
        ReceiverModel& m = rig.s.Model();
        const QByteArray ack = Ubx(0x05, 0x01, QByteArray::fromHex("0604"));
        m.requests.ttffArmed = true;
        m.requests.ubxAckFrame = ack;
        rig.s.Model().OpenUbxReplyWindow();
        const qint64 frameTick = rig.o.clock.TickMs();
        // The acknowledgement frame sits after a GGA in the same batch. Its tick holds, so the
        // "Resetting" text 300 ms later does not replace it.
        rig.Drain(kGga + "\r\n" + ack);
        rig.o.clock.Advance(300);
        rig.Drain(Line("$GPTXT,01,01,02,Resetting") + "\r\n");
        EXPECT_EQ(m.restartAckTime.tick, frameTick);
    }
    // HED: the F1 D9 acknowledgement clears the fix; the next line without fix is the restart.
    {
        Rig rig(FamHED);
        ReceiverModel& m = rig.s.Model();
        const QByteArray ack = F1D9(0x05, 0x01, QByteArray::fromHex("0640"));
        rig.Dispatch(kRmc);
        ASSERT_TRUE(m.fixValid);
        m.requests.ttffArmed = true;
        m.requests.f1d9AckFrame = ack;
        rig.s.Model().OpenF1D9ReplyWindow();
        int uploads = 0;
        rig.s.Hooks().hdAgpsAfterRestart = [&] { ++uploads; };
        const qint64 frameTick = rig.o.clock.TickMs();
        // The frame clears the fix at once, but the time is not held until a no-fix line
        // completes. Here the GGA is split over two batches.
        rig.Drain(ack + kGga.left(20));
        EXPECT_FALSE(m.fixValid);
        EXPECT_FALSE(m.restartAckTime.IsHeld());
        rig.o.clock.Advance(200);
        rig.Drain(kGga.mid(20) + "\r\n");
        // The held tick is the frame's, not the one 200 ms later when the line ended. The upload
        // hook runs once.
        EXPECT_EQ(m.restartAckTime.tick, frameTick);
        EXPECT_EQ(uploads, 1);
    }
}

// ---------------------------------------------------------------- buffer scans

TEST(BufferScan, UbxReplySplitOverBatchesIsShownAndTheLineAroundItJoins) {
    Rig rig(FamUblox);
    rig.s.Model().OpenUbxReplyWindow();
    const QByteArray frame = Ubx(0x0A, 0x04, UbxVersionPayload());
    // The frame sits in the middle of a GGA sentence and arrives in two batches.
    rig.Drain(kGga.left(25) + frame.left(17));
    EXPECT_FALSE(rig.Shown("HW Ver"));
    rig.Drain(frame.mid(17) + kGga.mid(25) + "\r\n");
    EXPECT_TRUE(rig.Shown("      HW Ver:00080000"));
    EXPECT_TRUE(rig.Shown("      FW Ver:ROM CORE 3.01 (107888)"));
    // With the frame removed, the GGA around it is joined and counted exactly once.
    EXPECT_EQ(rig.s.Model().typeCounts[StGGA], 1u);
    EXPECT_TRUE(rig.Shown(kGga));

    // A subframe report is a marker line with the time.
    rig.Drain(Ubx(0x02, 0x11, QByteArray::fromHex("0517")) + kRmc + "\r\n");
    // The payload bytes 05 and 17 appear as channel 5 and satellite 23.
    EXPECT_TRUE(rig.Shown("....[      Subframe:[ChanNum:5][SatID:23]]....["));
}

TEST(BufferScan, UbxRepliesNotShown) {
    QByteArray corrupt = Ubx(0x0A, 0x04, UbxVersionPayload());
    // Flipping the last byte breaks the frame's checksum.
    corrupt[corrupt.size() - 1] = char(corrupt.back() ^ 0x01);
    struct Case {
        const char* what;
        QByteArray frame;
        bool windowOpen;
        bool identified;
    } cases[] = {
        {"corrupt", corrupt, true, true},
        {"with extensions", Ubx(0x0A, 0x04, UbxVersionPayload(2)), true, true},
        {"window closed", Ubx(0x0A, 0x04, UbxVersionPayload()), false, true},
        {"unidentified", Ubx(0x0A, 0x04, UbxVersionPayload()), true, false},
    };
    for (const Case& c : cases) {
        Rig rig(FamUblox, c.identified);
        if (c.windowOpen) rig.s.Model().OpenUbxReplyWindow();
        rig.Drain(kRmc + "\r\n" + c.frame + kGga + "\r\n");
        EXPECT_FALSE(rig.Shown("Ver:")) << c.what;
        // Whatever happens to the frame, the RMC before it is still counted once.
        EXPECT_EQ(rig.s.Model().typeCounts[StRMC], 1u) << c.what;
    }
    // The window lasts three session seconds.
    Rig rig(FamUblox);
    rig.s.Model().OpenUbxReplyWindow();
    // Four seconds after opening, the three-second window is over.
    rig.s.Model().sessionSecond += 4;
    rig.Drain(Ubx(0x0A, 0x04, UbxVersionPayload()) + kGga + "\r\n");
    EXPECT_FALSE(rig.Shown("Ver:"));
}

TEST(BufferScan, UbloxNmeaRatesAreRecorded) {
    Rig rig(FamUblox);
    // The message number goes into byte 1 and the rate into byte 3 of the payload.
    const auto rate = [](int message, int port1) {
        QByteArray p = QByteArray::fromHex("F000000000000000");
        p[1] = char(message);
        p[3] = char(port1);
        return Ubx(0x06, 0x01, p);
    };
    rig.Drain(rate(0x00, 1) + rate(0x03, 5) + rate(0x05, 0) + kGga + "\r\n");
    const UbxNmeaOutputTable& table = rig.s.Model().ubxNmeaOutput;
    EXPECT_EQ(table.rates[0], 1);
    EXPECT_EQ(table.rates[3], 5);
    EXPECT_EQ(table.rates[5], 0);
    EXPECT_EQ(table.rates[4], -1);
    // Unreported messages keep -1. The smallest rate ignores 0: of 1, 5 and 0 it is 1.
    EXPECT_EQ(table.smallestRate, 1);

    Rig other(FamMTK);  // only a u-blox receiver's replies count
    other.Drain(rate(0x00, 1) + kGga + "\r\n");
    EXPECT_EQ(other.s.Model().ubxNmeaOutput.rates[0], -1);
}

TEST(BufferScan, TimePulseReportInStatusPanel7) {
    Rig rig;
    // The report is looked for in only two drain batches. The third line changes nothing.
    rig.s.Model().requests.timePulseBatches = 2;
    rig.Drain(Line("$PKVR,200,1,5,100,1000") + "\r\n");
    EXPECT_EQ(rig.s.Status().Panel(7), QStringLiteral("[100/1000]"));
    // The shorter second reply gives "[1000/1000]".
    rig.Drain(Line("$PKVR,200,1") + "\r\n");
    EXPECT_EQ(rig.s.Status().Panel(7), QStringLiteral("[1000/1000]"));
    rig.Drain(Line("$PKVR,200,1,5,7,8") + "\r\n");  // no longer looked for
    EXPECT_EQ(rig.s.Status().Panel(7), QStringLiteral("[1000/1000]"));
}

TEST(BufferScan, F1D9ReportsAfterTheLines) {
    // Payload length is 1 + 4·4 = 17 bytes, the "PL Len : 17" below.
    const QByteArray report = F1D9(0x0B, 0x10,
                                   QByteArray::fromHex("01"
                                                       "38E1EB0E"
                                                       "1C447548"
                                                       "D2040000"
                                                       "07000000"));
    struct Case {
        const char* what;
        ReceiverFamily family;
        bool identified;
        bool windowOpen;
        bool shown;
    } cases[] = {
        {"open", FamHED, true, true, true},
        {"closed", FamHED, true, false, false},
        {"unidentified", FamUnknown, false, true, false},
    };
    for (const Case& c : cases) {
        Rig rig(c.family, c.identified);
        if (c.windowOpen) rig.s.Model().OpenF1D9ReplyWindow();
        // The report is inserted inside the RMC. It is shown only for an identified FamHED with
        // the window open, but the RMC is rejoined and counted in every case.
        rig.Drain(kRmc.left(10) + report + kRmc.mid(10) + "\r\n");
        EXPECT_EQ(rig.Shown("PL Len : 17"), c.shown) << c.what;
        EXPECT_EQ(rig.Shown("(LLA) Lat:25.03396, Lon:121.56447 (12.34 m)-[7]"), c.shown) << c.what;
        EXPECT_EQ(rig.s.Model().typeCounts[StRMC], 1u) << c.what;  // cut out in every case
    }
}

TEST(BufferScan, F1D9ModelPrefixAndBaudChange) {
    WireRig rig(FamHED);
    ReceiverModel& m = rig.s.Model();
    rig.s.Model().OpenF1D9ReplyWindow();
    // Trailing NULs are removed. The prefix goes both to the identity flags and to the command
    // box.
    rig.Drain(F1D9(0x0A, 0x05, QByteArray("UM-GB_B2\0\0", 10)) + kGga + "\r\n");
    EXPECT_EQ(m.idFlags.modelPrefix, QByteArray("UM-GB_B2"));
    EXPECT_EQ(m.display.commandBoxText, QByteArray("UM-GB_B2"));
    // A later model reply leaves the first prefix in place.
    rig.Drain(F1D9(0x0A, 0x05, QByteArray("OTHER")) + kGga + "\r\n");
    EXPECT_EQ(m.idFlags.modelPrefix, QByteArray("UM-GB_B2"));

    const QByteArray baudReply = F1D9(0x06, 0x00, QByteArray::fromHex("0100000080250000"));
    // Without a pending change the baud reply is ignored.
    rig.Drain(baudReply + kGga + "\r\n");  // no change pending: nothing happens
    EXPECT_NE(rig.s.Status().Panel(1), QStringLiteral("Baud Rate :115200"));

    m.requests.f1d9BaudChangePending = true;
    m.requests.f1d9BaudChangeRate = 115200;
    rig.Drain(baudReply + kGga + "\r\n");
    EXPECT_FALSE(m.requests.f1d9BaudChangePending);
    // The receiver's own frame goes back with the new rate (115200 = 00 C2 01 00).
    const QByteArray sent = QByteArray::fromHex("f1d9060008000100000000c20100d2e8");
    // The reply with the new rate goes back to the receiver. Then the port, the selected baud and
    // panel 1 switch to 115200 and the pending flag clears.
    EXPECT_TRUE(rig.peer.ReadUntil(sent, 2000).contains(sent));
    EXPECT_EQ(rig.s.Port().GetPortBaud(), 115200);
    EXPECT_EQ(rig.s.SelectedBaud(), 115200);
    EXPECT_EQ(rig.s.Status().Panel(1), QStringLiteral("Baud Rate :115200"));
}

TEST(BufferScan, AirohaPiecesGoToTheirHandlerOnceIdentified) {
    const QByteArray piece = QByteArray::fromHex("0424B004010047F2AA44");
    for (bool identified : {true, false}) {
        Rig rig(FamAG, identified);
        std::vector<QByteArray> handed;
        rig.s.Hooks().airohaFrame = [&](const QByteArray& p) { handed.push_back(p); };
        // The piece is cut out of the GGA either way, but it reaches the airohaFrame hook only
        // once the receiver is identified. When handed over, the GGA is rejoined and shown.
        rig.Drain(kGga.left(12) + piece + kGga.mid(12) + "\r\n");
        ASSERT_EQ(handed.size(), identified ? 1u : 0u);
        if (identified) {
            EXPECT_EQ(handed[0], piece);
            EXPECT_TRUE(rig.Shown(kGga));
        }
    }
}
