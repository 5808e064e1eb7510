// The satellite views: every constellation held at once (NMEA 4.10 second signals included),
// states from the GSA used list, the display table, the grid with its column hysteresis, the
// signal bar geometry, sky positions and filters, number folding and the constellation
// switches. Lines go through the session's dispatcher, as they do from a receiver.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>

#include "TestSupport.h"
#include "app/SessionReport.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaChecksum.h"
#include "views/SatelliteViews.h"

namespace {

// Appends the text NmeaChecksumText computes for the body, so every built sentence carries a
// checksum that matches its body as the dispatcher receives it; the bodies passed in start with
// "$" and contain no "*".
QByteArray Line(const QByteArray& body) {
    return body + NmeaChecksumText(body);
}

// One satellite of a GSV sentence; a negative elevation leaves elevation and azimuth empty,
// a C/No of 0 leaves the C/No empty.
struct Sv {
    // The number as written into the sentence; the views may store another one, e.g. Galileo 5
    // from a "GA" talker appears as 305 and BDS 13 from "GB" as 213.
    int prn;
    int el;
    int az;
    int cno;
};

// A GSV run of a talker ("GP", "GL", ...), four satellites a sentence, with an optional
// NMEA 4.10 signal ID field (pass "" for an empty one).
QList<QByteArray> Gsv(const char* talker, const std::vector<Sv>& sats,
                      const char* signalId = nullptr) {
    // With no satellites the run is still one sentence with a count of "00";
    // AConstellationLeavesWhenItsTalkerSaysNoneOrStopsComing sends this as "none in view".
    const int n = int(sats.size());
    // Four satellites per sentence, rounded up: 5 satellites give 2 sentences, 4 give 1, 9 give 3.
    const int total = std::max(1, (n + 3) / 4);
    QList<QByteArray> lines;
    for (int m = 1; m <= total; ++m) {
        // Header is total, sentence number and the satellite count padded to two digits, e.g.
        // "$GPGSV,2,1,05".
        QByteArray body = QByteArray("$") + talker + "GSV," + QByteArray::number(total) + "," +
                          QByteArray::number(m) + "," +
                          QByteArray::number(n).rightJustified(2, '0');
        // Sentence m takes satellites (m-1)*4 up to m*4-1, clipped to n, so the last sentence may
        // hold fewer than four.
        for (int i = (m - 1) * 4; i < std::min(n, m * 4); ++i) {
            const Sv& s = sats[size_t(i)];
            body += "," + QByteArray::number(s.prn).rightJustified(2, '0') + ",";
            // Each satellite adds four fields: "05,40,100,41" with a position, "05,,,41" without
            // one; a C/No of 0 leaves the fourth field empty, e.g. "05,40,100,".
            if (s.el >= 0)
                body += QByteArray::number(s.el) + "," + QByteArray::number(s.az);
            else
                body += ",";
            body += ",";
            if (s.cno > 0) body += QByteArray::number(s.cno);
        }
        // A null signalId adds no field at all, while "" adds a trailing empty field; the two are
        // different inputs to the parser.
        if (signalId) body += QByteArray(",") + signalId;
        lines << Line(body);
    }
    return lines;
}

// Always writes twelve PRN slots, filling unused ones with empty fields, so Gsa({1,3,70}) gives
// "$GNGSA,A,3,1,3,70,,,,,,,,,,1.5,0.9,1.2"; PRNs past the twelfth are dropped.
QByteArray Gsa(const std::vector<int>& prns, const char* systemId = nullptr) {
    QByteArray body = "$GNGSA,A,3";
    for (int i = 0; i < 12; ++i)
        body += "," + (i < int(prns.size()) ? QByteArray::number(prns[size_t(i)]) : QByteArray());
    body += ",1.5,0.9,1.2";
    // The optional last field is the NMEA 4.10 system ID; tests pass "1" for GPS, "2" for GLONASS,
    // "3" for Galileo and "4" for BDS lists.
    if (systemId) body += QByteArray(",") + systemId;
    return Line(body);
}

// Epoch sends this RMC after each group of lines; its status is "A", unlike the empty RMC that
// clears the views.
const QByteArray kRmc = Line("$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W");
// Reports 8 satellites used (field "08"), which DifferentUsedCountsOfGgaAndGsaGoToTheDebugMemo
// sets against a three-entry GSA.
const QByteArray kGga = Line("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");

// An offline session taking the stream as NMEA, with an identified receiver.
struct Rig {
    explicit Rig(ReceiverFamily family = FamMTK) {
        // Lines are only handed to the NMEA side while the pipeline is in PsNmea, so this must be
        // set before anything is dispatched.
        s.Pipeline().SetProtocolState(PsNmea);
        // The family is set both in the identity and in the NMEA parser options, because number
        // folding and sky filtering read the family from these places.
        s.Model().identity.family = family;
        s.Nmea().options.receiverFamily = family;
        s.Model().identity.identified = true;
        s.Model().identity.armed = false;
        s.Model().sessionSecond = 10;
    }
    // Sends one line straight to the session's dispatcher, as if it had just arrived from a
    // receiver; nothing here advances the clock.
    void Dispatch(const QByteArray& line) { s.Dispatcher().DispatchSentence(line, false); }
    void Dispatch(const QList<QByteArray>& lines) {
        for (const QByteArray& l : lines) Dispatch(l);
    }
    // One epoch: the lines, then an RMC that ends the GSV group; a second later.
    void Epoch(const QList<QByteArray>& lines) {
        // The trailing RMC closes the GSV group so the views take the new list; without it the
        // satellites would stay pending.
        Dispatch(lines);
        Dispatch(kRmc);
        // Advances only the offline clock; tests that call Dispatch alone, such as the
        // GSA-per-talker loop, stay within the same second.
        o.clock.Advance(1000);
    }
    // Linear search over the views' current list by stored number; returns nullptr if absent, and
    // callers dereference it only where that satellite must exist.
    const Satellite* Find(int prn) const {
        for (const Satellite& sat : views.Satellites())
            if (sat.prn == prn) return &sat;
        return nullptr;
    }
    // Numbers in the views' own order, which tests compare against the order of the talker runs.
    std::vector<int> Prns() const {
        std::vector<int> prns;
        for (const Satellite& sat : views.Satellites()) prns.push_back(sat.prn);
        return prns;
    }

    // Declared first so it is built before the references below, which bind to its session and
    // that session's satellite views.
    OfflineSession o;
    Session& s = o.session;
    SatelliteViews& views = s.Satellites();
};

// Elevation 10 + i%80 and azimuth (i*37)%360 give distinct positions: Numbered(1,3) yields
// {1,10,0,30}, {2,11,37,30}, {3,12,74,30}; elevations are never negative, so every entry has a
// position.
std::vector<Sv> Numbered(int first, int count, int cno = 30) {
    std::vector<Sv> sats;
    for (int i = 0; i < count; ++i) sats.push_back({first + i, 10 + i % 80, (i * 37) % 360, cno});
    return sats;
}

}  // namespace

// ---- Every constellation, every signal ----

// Receivers on NMEA 4.10/4.11 list further signals of the same satellites in later runs of
// the same talker. Whatever the ID of the further signal, each satellite is listed once, keeps
// its position and carries both C/No values.
TEST(SecondSignal, FurtherSignalRunsFillCno2WithoutListingSatellitesTwice) {
    struct Case {
        const char* name;
        const char* talker;
        const char* firstId;
        const char* secondId;
        // When false the second run carries elevation -1, which Gsv writes as empty elevation and
        // azimuth fields.
        bool secondHasPositions;  // some receivers leave elevation and azimuth empty
        // Talker-dependent offset between written and stored numbers: "GA" adds 300, "GB" adds
        // 200, GPS and GLONASS none.
        int offset;               // the number shown for satellite 5 of the talker
    } cases[] = {
        {"GPS L1 then L5", "GP", "1", "7", false, 0},
        {"GPS L1 then L2C", "GP", "1", "6", true, 0},
        {"Galileo E1 then E5b", "GA", "7", "2", true, 300},
        {"BDS B1I then empty ID", "GB", "1", "", true, 200},
        {"BDS B1I then B2I as 'B'", "GB", "1", "B", false, 200},
        {"GLONASS L1 then L2", "GL", "1", "3", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GLONASS satellites use 65 to 69 here; the other talkers use 5 to 9.
        const int base = QByteArray(c.talker) == "GL" ? 65 : 5;
        // The fourth satellite has C/No 0, so neither run gives it a value and its cno2 must stay
        // 0 as well.
        const std::vector<Sv> first = {{base, 40, 100, 41},
                                       {base + 1, 50, 200, 43},
                                       {base + 2, 20, 300, 35},
                                       {base + 3, 70, 10, 0},
                                       {base + 4, 15, 120, 22}};
        // Same satellites, C/No lowered by 10 (0 stays 0), so cno and cno2 can be told apart in
        // every check.
        std::vector<Sv> second;
        for (const Sv& s : first)
            second.push_back(
                {s.prn, c.secondHasPositions ? s.el : -1, s.az, s.cno ? s.cno - 10 : 0});

        // A fresh rig per case, so no case inherits satellites or seen talkers from the one
        // before.
        Rig rig;
        // Both runs of the same talker inside one epoch: first signal, then the further signal,
        // then the closing RMC.
        rig.Epoch(Gsv(c.talker, first, c.firstId) + Gsv(c.talker, second, c.secondId));
        ASSERT_EQ(rig.views.Satellites().size(), first.size());
        for (size_t i = 0; i < first.size(); ++i) {
            const Satellite& s = rig.views.Satellites()[i];
            EXPECT_EQ(s.prn, first[i].prn + c.offset) << i;
            // Elevation must come from the first run even when the second run left it empty.
            EXPECT_EQ(s.elevation, first[i].el) << i;
            EXPECT_EQ(s.azimuth, first[i].az) << i;
            EXPECT_EQ(s.cno, first[i].cno) << i;
            EXPECT_EQ(s.cno2, second[i].cno) << i;
        }
    }
}

TEST(SecondSignal, AFurtherSignalBeforeItsPrimaryDoesNotLoseTheOtherConstellations) {
    // Galileo's E5a (ID 1) is a further signal; sent before E1 it finds nothing to add to and
    // is refused, but the GPS run before it still reaches the views.
    Rig rig;
    // GPS 1 to 3 with signal ID "1", then nine Galileo satellites whose ID "1" arrives with no
    // primary Galileo run before it.
    rig.Epoch(Gsv("GP", Numbered(1, 3), "1") + Gsv("GA", Numbered(1, 9), "1"));
    EXPECT_EQ(rig.Prns(), (std::vector<int>{1, 2, 3}));
}

TEST(AllConstellations, RunsOfOneConstellationEachDoNotBlankTheOthers) {
    Rig rig;
    // Consecutive talkers make one list.
    rig.Epoch(Gsv("GP", Numbered(1, 5)) + Gsv("GL", Numbered(65, 3)));
    EXPECT_EQ(rig.Prns(), (std::vector<int>{1, 2, 3, 4, 5, 65, 66, 67}));

    // A receiver that puts its GSA before each talker's GSV ends a list per constellation.
    for (int epoch = 0; epoch < 3; ++epoch) {
        // Each GSA's system ID ties its used list to the following talker run; Galileo's used
        // entry is written as 301, the stored number.
        rig.Dispatch(Gsa({1, 2}, "1"));
        rig.Dispatch(Gsv("GP", Numbered(1, 4, 30 + epoch)));
        rig.Dispatch(Gsa({66}, "2"));
        rig.Dispatch(Gsv("GL", Numbered(65, 2, 20 + epoch)));
        rig.Dispatch(Gsa({301}, "3"));
        rig.Dispatch(Gsv("GA", Numbered(1, 2, 25 + epoch)));
        rig.Dispatch(kRmc);
        // Already in the first pass, GPS 5 and GLONASS 67 are gone: each talker's run replaces its
        // own constellation's satellites only.
        EXPECT_EQ(rig.Prns(), (std::vector<int>{1, 2, 3, 4, 65, 66, 301, 302})) << epoch;
    }
    // Each keeps the state its own GSA gave it.
    EXPECT_EQ(rig.Find(1)->state, SatState::Used);
    EXPECT_EQ(rig.Find(3)->state, SatState::Tracked);
    EXPECT_EQ(rig.Find(66)->state, SatState::Used);
    EXPECT_EQ(rig.Find(301)->state, SatState::Used);
    EXPECT_EQ(rig.Find(302)->state, SatState::Tracked);
    // 32 is the last pass's C/No (30 + 2), showing the newest run of each talker wins.
    EXPECT_EQ(rig.Find(4)->cno, 32);
    EXPECT_EQ(rig.Find(65)->constellation, Constellation::Glonass);
    EXPECT_EQ(rig.Find(302)->constellation, Constellation::Galileo);
}

TEST(AllConstellations, AConstellationLeavesWhenItsTalkerSaysNoneOrStopsComing) {
    Rig rig;
    rig.Epoch(Gsv("GP", Numbered(1, 4)) + Gsv("GL", Numbered(65, 3)) + Gsv("GA", Numbered(1, 2)));
    // Four GPS, three GLONASS and two Galileo satellites.
    ASSERT_EQ(rig.views.Satellites().size(), 9u);

    // "None in view" empties GLONASS at once.
    rig.Epoch(Gsv("GP", Numbered(1, 4)) + Gsv("GL", {}) + Gsv("GA", Numbered(1, 2)));
    EXPECT_EQ(rig.Prns(), (std::vector<int>{1, 2, 3, 4, 301, 302}));

    // A talker that stops altogether goes once a whole round of runs passed without it.
    rig.Epoch(Gsv("GP", Numbered(1, 4)));
    rig.Epoch(Gsv("GP", Numbered(1, 4)));
    EXPECT_EQ(rig.Prns(), (std::vector<int>{1, 2, 3, 4}));
}

TEST(AllConstellations, ABrokenRunKeepsItsConstellationAsItWas) {
    Rig rig;
    // Six GPS satellites need two sentences; both constellations start at C/No 30.
    rig.Epoch(Gsv("GP", Numbered(1, 6, 30)) + Gsv("GL", Numbered(65, 2, 30)));
    // The second GPS sentence is lost: GPS keeps the last epoch's values, GLONASS moves on.
    const QList<QByteArray> gps = Gsv("GP", Numbered(1, 6, 40));
    // Only sentence 1 of 2 is sent, so the GPS run never completes while the GLONASS run (C/No 41)
    // does.
    rig.Epoch(QList<QByteArray>{gps[0]} + Gsv("GL", Numbered(65, 2, 41)));
    EXPECT_EQ(rig.Prns(), (std::vector<int>{1, 2, 3, 4, 5, 6, 65, 66}));
    // Satellite 6 was only in the lost sentence; it keeps the previous epoch's 30.
    EXPECT_EQ(rig.Find(6)->cno, 30);
    EXPECT_EQ(rig.Find(66)->cno, 41);
}

TEST(AllConstellations, ConstellationsByTalkerAndNumber) {
    Rig rig;
    // Mixed talkers: "GP" carries GPS, SBAS (46) and QZSS (193) numbers, "GN" carries GLONASS 75
    // and BDS 365; the others carry talker-local numbers.
    rig.Epoch(Gsv("GP", {{5, 40, 90, 30}, {46, 30, 200, 35}, {193, 60, 10, 38}}) +
              Gsv("QZ", {{2, 50, 20, 40}}) + Gsv("GB", {{13, 20, 30, 25}}) +
              Gsv("GI", {{4, 35, 40, 22}}) + Gsv("GN", {{75, 10, 10, 20}, {365, 12, 12, 21}}));
    struct Expect {
        int prn;
        Constellation c;
    } expected[] = {{5, Constellation::Gps},      {46, Constellation::Sbas},
                    {193, Constellation::Qzss},   {2, Constellation::Qzss},
                    {213, Constellation::Bds},    {404, Constellation::NavIc},
                    {75, Constellation::Glonass}, {365, Constellation::Bds}};
    for (const Expect& e : expected) {
        const Satellite* s = rig.Find(e.prn);
        ASSERT_NE(s, nullptr) << e.prn;
        EXPECT_EQ(s->constellation, e.c) << e.prn;
    }
}

// ---- States, used lists, display table ----

TEST(PostProcess, StatesFromTheGsaUsedListWhichEachGroupConsumes) {
    Rig rig;
    // The first GSA has no system ID and lists GPS 1 and 3 plus GLONASS 70; the second, with ID
    // "4", lists BDS 13.
    rig.Epoch(QList<QByteArray>{Gsa({1, 3, 70}), Gsa({13}, "4")} +
              Gsv("GP", {{1, 40, 10, 40}, {2, 30, 20, 0}, {3, 20, 30, 25}, {4, 10, 40, 33}}) +
              Gsv("GL", {{70, 50, 50, 30}, {71, 55, 55, 31}}) + Gsv("GB", {{13, 45, 60, 28}}));
    EXPECT_EQ(rig.Find(1)->state, SatState::Used);
    // Satellite 2 has no C/No, so it is NoSignal; satellite 4 has C/No but is not listed, so it is
    // Tracked.
    EXPECT_EQ(rig.Find(2)->state, SatState::NoSignal);
    EXPECT_EQ(rig.Find(3)->state, SatState::Used);
    EXPECT_EQ(rig.Find(4)->state, SatState::Tracked);
    EXPECT_EQ(rig.Find(70)->state, SatState::Used);
    EXPECT_EQ(rig.Find(71)->state, SatState::Tracked);
    EXPECT_EQ(rig.Find(213)->state, SatState::Used);
    EXPECT_EQ(rig.views.Used().gps, (std::vector<int>{1, 3}));
    // GLONASS used entries are kept as 70 - 64 = 6, and BDS as the talker-local 13, though the
    // satellites are stored as 70 and 213.
    EXPECT_EQ(rig.views.Used().glonass, (std::vector<int>{6}));
    EXPECT_EQ(rig.views.Used().bds, (std::vector<int>{13}));
    // The group consumed the GSA entries, which is why the next group below starts with nobody
    // used.
    EXPECT_EQ(rig.s.Nmea().gsa.count, 0);

    // The next group without a GSA of its own has nobody in the fix.
    rig.Epoch(Gsv("GP", {{1, 40, 10, 40}}));
    EXPECT_EQ(rig.Find(1)->state, SatState::Tracked);
}

TEST(PostProcess, ATableWithoutNoSignalEntriesUnlessAskedAndSortedWhenAsked) {
    Rig rig;
    rig.Epoch(Gsv("GP", {{12, 40, 10, 40}, {3, 30, 20, 0}, {7, 20, 30, 25}}) +
              Gsv("GL", {{66, 50, 50, 0}, {65, 55, 55, 31}}));
    auto prns = [&] {
        std::vector<int> v;
        for (const Satellite& s : rig.views.Table()) v.push_back(s.prn);
        return v;
    };
    // Satellites 3 and 66 have no C/No and are left out of the table by default; order is talker
    // order, not number order.
    EXPECT_EQ(prns(), (std::vector<int>{12, 7, 65}));
    EXPECT_EQ(rig.views.Satellites().size(), 5u);  // the model keeps them all

    SatelliteViewOptions options;
    options.showNoSignal = true;
    rig.views.SetOptions(options);
    // With showNoSignal the hidden entries come back in their original place.
    EXPECT_EQ(prns(), (std::vector<int>{12, 3, 7, 66, 65}));
    options.sortByPrn = true;
    rig.views.SetOptions(options);
    // sortByPrn orders the whole table ascending, across constellations.
    EXPECT_EQ(prns(), (std::vector<int>{3, 7, 12, 65, 66}));
}

TEST(PostProcess, DifferentUsedCountsOfGgaAndGsaGoToTheDebugMemo) {
    Rig rig;
    QStringList debug;
    // Collects every DebugLine the views emit; the test expects exactly one.
    QObject::connect(&rig.views, &SatelliteViews::DebugLine, [&](const QString& t) { debug << t; });
    rig.Dispatch(kGga);  // 8 used
    rig.Dispatch(Gsa({1, 2, 3}));
    rig.Epoch(Gsv("GP", Numbered(1, 3)));
    // The text carries the GGA's 8 and the three entries of the GSA dispatched before the group.
    EXPECT_EQ(debug, QStringList{"GGA.CntSat:8, GSA.CntSat:3"});
}

TEST(PostProcess, EmptyRmcAndRestartAcknowledgeClearTheViews) {
    Rig rig;
    rig.Epoch(Gsv("GP", Numbered(1, 20)));
    // Twenty satellites give 20 columns, the first check that the reset below has something to
    // clear.
    ASSERT_EQ(rig.views.Grid().columns, 20);
    ASSERT_EQ(rig.views.Satellites().size(), 20u);
    // An RMC with empty fields; the checksum is written out rather than built with Line.
    rig.Dispatch(QByteArray("$GPRMC,,*4B"));
    EXPECT_TRUE(rig.views.Satellites().empty());
    EXPECT_TRUE(rig.views.Sky().items.empty());
    EXPECT_TRUE(rig.views.Bars().bars.empty());
    // The grid falls back to its 12-column minimum, and the cleared cells are painted black.
    EXPECT_EQ(rig.views.Grid().columns, 12);
    EXPECT_EQ(rig.views.Grid().cells[0][GridModel::CnoRow].background, SatColours::Black);
}

// ---- Grid ----

TEST(Grid, ColumnsGrowAtOnceAndShrinkAfterTwoRefreshesInARow) {
    Rig rig;
    // Up to 32 satellites as GPS, the rest as GLONASS from 65, so counts above 32 stay within one
    // talker's numbering.
    auto epochWith = [&](int n) {
        rig.Epoch(Gsv("GP", Numbered(1, std::min(n, 32))) +
                  (n > 32 ? Gsv("GL", Numbered(65, n - 32)) : QList<QByteArray>{}));
        return rig.views.Grid().columns;
    };
    EXPECT_EQ(rig.views.Grid().columns, 12);
    // Growth needs no confirmation: 17 needs the 20-column bucket at once.
    EXPECT_EQ(epochWith(17), 20);  // at once
    EXPECT_EQ(epochWith(16), 20);
    // A larger count between two 16s resets the shrink count, so two consecutive refreshes are
    // needed.
    EXPECT_EQ(epochWith(17), 20);  // the run of 16s was broken
    EXPECT_EQ(epochWith(16), 20);
    EXPECT_EQ(epochWith(16), 16);  // two in a row
    // 13 falls in the 16 bucket, which equals the current width, so nothing changes.
    EXPECT_EQ(epochWith(13), 16);
    EXPECT_EQ(epochWith(12), 16);
    EXPECT_EQ(epochWith(12), 12);
    EXPECT_EQ(epochWith(13), 16);
    // From 16, 45 satellites jump straight to the 48 bucket, whose font size is 6.
    EXPECT_EQ(epochWith(45), 48);
    EXPECT_EQ(rig.views.Grid().pointSize, 6);
    EXPECT_EQ(rig.views.Bars().slotCount, 48);
    // The axis has one tick more than the bar slots.
    EXPECT_EQ(rig.views.Bars().axisTicks, 49);

    // 70 satellites: 68 columns, the last two are not shown.
    EXPECT_EQ(epochWith(56), 56);
    // 32 GPS + 24 GLONASS + 14 Galileo = 70 satellites, more than the 68-column ceiling.
    rig.Epoch(Gsv("GP", Numbered(1, 32)) + Gsv("GL", Numbered(65, 24)) +
              Gsv("GA", Numbered(1, 14)));
    EXPECT_EQ(rig.views.Table().size(), 70u);
    EXPECT_EQ(rig.views.Grid().columns, 68);
    EXPECT_EQ(rig.views.Grid().cells.size(), 68u);
    EXPECT_EQ(rig.views.Bars().bars.size(), 68u);
    // Column 67 is table entry 68: after 56 GPS and GLONASS entries, the 12th Galileo satellite,
    // 312, shown folded as "12".
    EXPECT_EQ(rig.views.Grid().cells[67][GridModel::SvRow].text, "12");  // Galileo 312
}

TEST(Grid, BucketsAndFontSizes) {
    // Counts round up to a multiple of 4 between a floor of 12 and a ceiling of 68: 13 goes to 16,
    // 72 to 68.
    const std::pair<int, int> buckets[] = {{0, 12},  {12, 12}, {13, 16}, {16, 16}, {17, 20},
                                           {21, 24}, {64, 64}, {65, 68}, {72, 68}};
    for (auto [n, bucket] : buckets) EXPECT_EQ(GridBucket(n), bucket) << n;
    const std::pair<int, int> growth[] = {{13, 16}, {16, 16}, {17, 20}, {20, 20},
                                          {21, 24}, {64, 64}, {65, 68}, {70, 68}};
    for (auto [n, columns] : growth) EXPECT_EQ(GrowColumnsFor(n), columns) << n;
    // Only these column counts are checked; font size falls as columns grow, from 9 at 24 to 5 at
    // 52 and above.
    const std::pair<int, int> fonts[] = {{12, 9}, {24, 9}, {28, 8}, {32, 8}, {36, 7},
                                         {40, 6}, {48, 6}, {52, 5}, {68, 5}};
    for (auto [columns, size] : fonts) EXPECT_EQ(GridFontSize(columns), size) << columns;
}

TEST(Grid, CellsShowTheTableInItsColours) {
    // u-blox family with markBds, so BDS numbers get their own label colour in the grid.
    Rig rig(FamUblox);
    SatelliteViewOptions options;
    options.markBds = true;
    rig.views.SetOptions(options);
    // This GSA, sent before the epoch, is consumed by the group that follows and marks satellite 7
    // as used.
    rig.Dispatch(Gsa({7}));
    rig.Epoch(Gsv("GP", {{7, 45, 123, 41}, {8, 5, 300, 12}}) + Gsv("GB", {{3, 60, 200, 33}}));
    const GridModel& g = rig.views.Grid();
    EXPECT_EQ(GridModel::RowTitle(GridModel::CnoRow), "C/No");
    EXPECT_EQ(GridModel::RowTitle(GridModel::ElRow), "El");
    ASSERT_EQ(g.columns, 12);
    const auto& first = g.cells[0];
    EXPECT_EQ(first[GridModel::CnoRow].text, "41");
    EXPECT_EQ(first[GridModel::CnoRow].background, SatColours::Used);
    EXPECT_EQ(first[GridModel::SvRow].text, "7");
    EXPECT_EQ(first[GridModel::AzRow].text, "123");
    EXPECT_EQ(first[GridModel::ElRow].text, "45");
    // Satellite 8 has C/No but is not in the used list, so its cell is Tracked.
    EXPECT_EQ(g.cells[1][GridModel::CnoRow].background, SatColours::Tracked);
    // BDS 203, seen through a BDS talker: labelled 3, in red.
    EXPECT_EQ(g.cells[2][GridModel::SvRow].text, "3");
    EXPECT_EQ(g.cells[2][GridModel::SvRow].foreground, SatColours::BdsNumber);
    EXPECT_EQ(g.cells[1][GridModel::SvRow].foreground, SatColours::Black);
    // Column 3 lies past the three satellites; empty columns have no text and a black background.
    EXPECT_EQ(g.cells[3][GridModel::CnoRow].text, "");
    EXPECT_EQ(g.cells[3][GridModel::CnoRow].background, SatColours::Black);
    EXPECT_EQ(g.cells[11][GridModel::ElRow].background, SatColours::Black);
    EXPECT_EQ(first[GridModel::CnoRow].pointSize, 9);

    // Above 39 columns numbers of fewer than three digits are one size larger.
    rig.Epoch(Gsv("GP", Numbered(1, 32, 30)) + Gsv("GL", Numbered(65, 10)));
    const GridModel& wide = rig.views.Grid();
    ASSERT_EQ(wide.columns, 44);
    EXPECT_EQ(wide.pointSize, 6);
    EXPECT_EQ(wide.cells[0][GridModel::CnoRow].pointSize, 7);  // "30"
    // Column 5 has azimuth (5*37)%360 = 185, three digits, so it keeps the grid size 6.
    EXPECT_EQ(wide.cells[5][GridModel::AzRow].pointSize, 6);   // "185"
}

// ---- Signal bars ----

TEST(SignalBars, GeometryOfTheBars) {
    struct Case {
        int index, slotCount, cno;
        BarGeometry expected;
    } cases[] = {
        // w = 61.25: left = round((i-1)w) + round(0.28w) + 34, width = round(0.45w)
        {1, 12, 40, {51, 28, 60, true}},
        {12, 12, 45, {725, 28, 51, true}},  // 673.75 -> 674; 135 - trunc(84.75)
        // w = 36.75
        {3, 20, 4, {118, 17, 131, true}},
        {3, 20, 3, {118, 17, 133, false}},  // y < 133 only
        {3, 20, 0, {118, 17, 138, false}},
        // w = 10.81; a strong signal stops 5 pixels from the top
        {68, 68, 80, {761, 5, 5, true}},
        {2, 16, 20, {93, 21, 99, true}},  // w = 45.94: 45.94 -> 46, 12.86 -> 13
    };
    // Each case compares the whole BarGeometry, so left, width, top and the flag must all agree.
    for (const Case& c : cases) {
        EXPECT_EQ(BarFor(c.index, c.slotCount, c.cno), c.expected)
            << c.index << "/" << c.slotCount << " cno " << c.cno;
    }
    EXPECT_EQ(CnoToY(40), 60);
    EXPECT_EQ(CnoToY(1), 136);
}

TEST(SignalBars, BarsOfTheTableWithSecondCnoAndReferenceLine) {
    Rig rig;
    rig.Epoch(Gsv("GP", {{5, 40, 100, 40}, {13, 50, 200, 43}}, "1") +
              Gsv("GP", {{13, 50, 200, 36}}, "8"));
    const BarsModel& b = rig.views.Bars();
    ASSERT_EQ(b.bars.size(), 2u);
    EXPECT_EQ(b.slotCount, 12);
    EXPECT_EQ(b.bars[0].geometry, BarFor(1, 12, 40));
    EXPECT_EQ(b.bars[1].geometry, BarFor(2, 12, 43));
    EXPECT_EQ(b.bars[0].cno2, 0);
    EXPECT_EQ(b.bars[1].cno2, 36);
    // The second C/No is written 13 pixels above its bar's top.
    EXPECT_EQ(b.bars[1].cno2Y, b.bars[1].geometry.top - 13);
    EXPECT_EQ(b.cno2PointSize, 9);
    EXPECT_EQ(b.referenceCno, 0);

    const quint64 generation = rig.views.GridGeneration();
    rig.views.SetReferenceFromInput("40");
    EXPECT_EQ(rig.views.Bars().referenceCno, 40);
    // 60 equals CnoToY(40), the same height as a bar of C/No 40.
    EXPECT_EQ(rig.views.Bars().referenceY, 60);
    // Changing the reference raises the generation counter, which marks the grid as needing a
    // redraw.
    EXPECT_GT(rig.views.GridGeneration(), generation);
    rig.views.SetReferenceFromInput("forty");
    // Input that does not parse as a number clears the reference to 0.
    EXPECT_EQ(rig.views.Bars().referenceCno, 0);

    // More than 20 satellites: the second C/No is written smaller.
    rig.Epoch(Gsv("GP", Numbered(1, 21)));
    EXPECT_EQ(rig.views.Bars().cno2PointSize, 8);
}

// ---- Sky plot ----

TEST(SkyPlot, PositionsFollowElevationAndAzimuth) {
    struct Case {
        int el, az, width, height, radius;
        SkyPoint expected;
    } cases[] = {
        {90, 0, 200, 200, 180, {99, 96}},     // the zenith
        {0, 0, 200, 200, 180, {99, 6}},       // north on the horizon: r = 90
        {0, 90, 200, 200, 180, {189, 96}},    // east
        {0, 180, 200, 200, 180, {99, 186}},   // south
        {30, 270, 300, 200, 180, {89, 96}},   // west, r = 60
        {45, 180, 200, 200, 162, {99, 136}},  // BDS picture: r = trunc(40.5)
        {60, 45, 200, 200, 180, {120, 75}},   // r = 30: 21.2 and 21.2
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkyPosition(c.el, c.az, c.width, c.height, c.radius), c.expected)
            << c.el << "/" << c.az;
}

TEST(SkyPlot, FiltersByDisplaySetStyleAndFamily) {
    struct Case {
        SkyStyle style;
        // displaySet takes the Cs constants, family the Fam constants; both are passed as int.
        int displaySet, family, prn;
        bool shown;
    } cases[] = {
        {SkyStyle::Symbols, CsGPS, FamUnknown, 5, true},
        {SkyStyle::Symbols, CsGPS, FamUnknown, 193, true},  // QZSS stays with GPS
        {SkyStyle::Symbols, CsGPS, FamUnknown, 0, true},
        {SkyStyle::Symbols, CsGPS, FamUnknown, 65, false},
        {SkyStyle::Dots, CsGPS, FamUnknown, 193, false},
        {SkyStyle::Symbols, CsGLONASS, FamUnknown, 96, true},
        {SkyStyle::Symbols, CsBDS, FamST, 140, true},
        {SkyStyle::Symbols, CsBDS, FamST, 201, false},
        {SkyStyle::Symbols, CsBDS, FamUni, 170, true},
        {SkyStyle::Symbols, CsBDS, FamHED, 210, true},
        {SkyStyle::Symbols, CsBDS, FamUblox, 365, true},
        {SkyStyle::Symbols, CsBDS, FamUblox, 170, false},
        {SkyStyle::Dots, CsBDS, FamUblox, 365, false},
        {SkyStyle::Symbols, CsGALILEO, FamUnknown, 399, true},
        {SkyStyle::Symbols, CsIRNSS, FamUnknown, 405, true},
        {SkyStyle::Symbols, CsGPS_GLONASS, FamUnknown, 70, true},
        {SkyStyle::Symbols, CsGPS_BDS, FamUnknown, 0, false},
        {SkyStyle::Dots, CsGPS_BDS, FamUnknown, 0, true},
        {SkyStyle::Symbols, CsGLONASS_BDS, FamUnknown, 210, true},
        {SkyStyle::Symbols, CsGLONASS_BDS, FamUnknown, 5, false},
        {SkyStyle::Symbols, CsALL, FamUnknown, 33, true},
        {SkyStyle::LargeSymbols, CsGALILEO, FamUnknown, 5, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SkyShows(c.style, c.displaySet, c.family, c.prn), c.shown)
            << int(c.style) << " set " << c.displaySet << " family " << c.family << " prn "
            << c.prn;
}

TEST(SkyPlot, ItemsOfTheTableInDrawingOrderWithTheirSymbols) {
    Rig rig(FamUblox);
    // The display set is written straight into the model; the views read it when they rebuild the
    // sky.
    rig.s.Model().identity.displaySet = CsGPS;
    rig.Dispatch(Gsa({5}));
    rig.Epoch(Gsv("GP", {{5, 90, 0, 40}, {193, 0, 90, 30}, {46, 45, 180, 0}}) +
              Gsv("GL", {{65, 30, 270, 35}}));
    SatelliteViewOptions options;
    options.showNoSignal = true;
    // Options applied after the epoch still rebuild the sky from the stored satellites, bringing
    // in SBAS 46, which has no signal.
    rig.views.SetOptions(options);
    const SkyModel& sky = rig.views.Sky();
    EXPECT_EQ(sky.radius, 180);
    // GLONASS is filtered out, SBAS 46 too (not GPS); the rest from last to first.
    ASSERT_EQ(sky.items.size(), 2u);
    EXPECT_EQ(sky.items[0].prn, 193);
    EXPECT_EQ(sky.items[1].prn, 5);
    EXPECT_EQ(sky.items[1].at, (SkyPoint{99, 96}));
    EXPECT_EQ(sky.items[0].at, (SkyPoint{189, 96}));
    // Satellite 5 is at the zenith (99,96) and used; 193 at elevation 0, azimuth 90 sits on the
    // east horizon (189,96).
    EXPECT_EQ(sky.items[1].symbol, 0);   // GPS, used
    EXPECT_EQ(sky.items[0].symbol, 16);  // QZSS, tracked
    EXPECT_EQ(sky.items[1].labelColour, SatColours::Black);
    EXPECT_EQ(sky.items[1].labelPointSize, 8);
    EXPECT_EQ(sky.items[0].labelPointSize, 7);  // three characters

    // All constellations; a no-signal satellite is labelled in grey.
    rig.s.Model().identity.displaySet = CsALL;
    // Changing displaySet in the model does not rebuild the sky by itself, hence the explicit
    // refresh.
    rig.views.RefreshSky();
    ASSERT_EQ(rig.views.Sky().items.size(), 4u);
    // Reverse order again: GLONASS 65 first, then SBAS 46.
    EXPECT_EQ(rig.views.Sky().items[0].symbol, 4);   // GLONASS, tracked
    EXPECT_EQ(rig.views.Sky().items[1].symbol, 11);  // SBAS, no signal
    EXPECT_EQ(rig.views.Sky().items[1].labelColour, SatColours::NoSignalText);

    // The BDS background picture has a smaller horizon.
    rig.s.Model().identity.primarySet = CsGPS_BDS;
    rig.views.RefreshSky();
    EXPECT_EQ(rig.views.Sky().radius, 162);
    EXPECT_TRUE(rig.views.Sky().bdsBackground);
}

TEST(SkyPlot, SymbolsPerConstellationAndState) {
    struct Case {
        Constellation c;
        SatState s;
        int symbol;
    } cases[] = {
        {Constellation::Gps, SatState::Used, 0},
        {Constellation::Glonass, SatState::Tracked, 4},
        {Constellation::Bds, SatState::NoSignal, 8},
        {Constellation::Sbas, SatState::Used, 9},
        {Constellation::Galileo, SatState::Tracked, 13},
        {Constellation::Qzss, SatState::Used, 15},
        {Constellation::NavIc, SatState::NoSignal, 20},
    };
    for (const Case& c : cases) EXPECT_EQ(SymbolIndex(c.c, c.s), c.symbol);
    // Colours are 32-bit ARGB values with full alpha.
    EXPECT_EQ(StateColour(SatState::Used), 0xFFBBFF77u);
    EXPECT_EQ(StateColour(SatState::Tracked), 0xFF80BFFFu);
    EXPECT_EQ(StateColour(SatState::NoSignal), 0xFFFF80C0u);
    EXPECT_EQ(OutlineColour(SatState::Used), 0xFF5EBB00u);
    EXPECT_EQ(OutlineColour(SatState::Tracked), 0xFF0069D2u);
    EXPECT_EQ(OutlineColour(SatState::NoSignal), 0xFFEC0076u);
    // HED receivers report SBAS as 120-140.
    EXPECT_EQ(ConstellationOfPrn(130, FamHED), Constellation::Sbas);
    // The same number 130 maps by family: SBAS for HED, BDS for ST.
    EXPECT_EQ(ConstellationOfPrn(130, FamST), Constellation::Bds);
}

TEST(SkyPlot, DotsStyleMarksBdsAndOutlines) {
    Rig rig;
    SatelliteViewOptions options;
    options.skyStyle = SkyStyle::Dots;
    rig.views.SetOptions(options);
    // "GN" with 203 stores a BDS satellite while no "GB" talker has been seen yet.
    rig.Epoch(Gsv("GP", {{5, 40, 0, 40}}) + Gsv("GN", {{203, 40, 90, 30}}));
    ASSERT_EQ(rig.views.Sky().items.size(), 2u);
    const SkyItem& bds = rig.views.Sky().items[0];
    const SkyItem& gps = rig.views.Sky().items[1];
    EXPECT_TRUE(bds.bdsMarker);
    EXPECT_EQ(bds.size, 8);  // no BDS talker seen
    EXPECT_FALSE(gps.bdsMarker);
    EXPECT_EQ(gps.size, 14);
    // Without the outline option each dot's outline is its own fill colour.
    EXPECT_EQ(gps.outline, gps.fill);

    options.outline = true;
    rig.views.SetOptions(options);
    EXPECT_EQ(rig.views.Sky().items[1].outline, SatColours::TrackedOutline);
    EXPECT_EQ(rig.views.Sky().items[0].outline, SatColours::BdsNumber);

    // After a "GB" run, BDS 203 (sent as 3) is drawn at size 6 instead of 8; it is the only item
    // left.
    rig.Epoch(Gsv("GB", {{3, 40, 90, 30}}));
    EXPECT_EQ(rig.views.Sky().items[0].size, 6);
}

// ---- Numbers ----

TEST(Numbers, FoldedLabels) {
    struct Case {
        int prn;
        PrnFolding folding;
        const char* label;
    } cases[] = {
        {203, {true, false, false}, "3"},
        {203, {false, false, false}, "203"},
        {203, {true, false, true}, "203"},  // HED keeping BDS numbers
        {365, {true, false, false}, "165"},
        {305, {false, true, false}, "5"},
        {305, {false, false, false}, "305"},
        {365, {false, true, false}, "65"},
        {405, {false, false, false}, "5"},
        {17, {true, true, false}, "17"},
        {0, {}, "?"},
        {-3, {}, "?"},
    };
    for (const Case& c : cases) EXPECT_EQ(PrnLabel(c.prn, c.folding), c.label) << c.prn;
    // These checks pin the edges of the BDS ranges at 140/141, 182/183, 299/300 and 397/398.
    for (int prn : {141, 182, 200, 299, 361, 397}) EXPECT_TRUE(IsBdsNumber(prn)) << prn;
    for (int prn : {140, 183, 300, 398}) EXPECT_FALSE(IsBdsNumber(prn)) << prn;
}

TEST(Numbers, Bds203IsLabelled3OnlyWithABdsTalkerSeen) {
    Rig rig;
    // Without a "GB" run the BDS satellite keeps its full label "203".
    rig.Epoch(Gsv("GN", {{203, 40, 90, 30}}));
    ASSERT_EQ(rig.views.Sky().items.size(), 1u);
    EXPECT_EQ(rig.views.Sky().items[0].label, "203");
    // Once a "GB" talker was seen, the same stored 203 (sent as 3) is labelled "3" in the sky and
    // the bars alike.
    rig.Epoch(Gsv("GB", {{3, 40, 90, 30}}));
    ASSERT_EQ(rig.views.Sky().items.size(), 1u);
    EXPECT_EQ(rig.views.Sky().items[0].prn, 203);
    EXPECT_EQ(rig.views.Sky().items[0].label, "3");
    ASSERT_EQ(rig.views.Bars().bars.size(), 1u);
    EXPECT_EQ(rig.views.Bars().bars[0].label, "3");
}

// ---- Constellation switches ----

TEST(Switches, ActiveOnceTheirTalkerWasSeenAndClickSelects) {
    Rig rig;
    // A reference to the views' switches, read again after each action below, including after the
    // session restarts.
    const ConstellationSwitches& sw = rig.views.Switches();
    using L = ConstellationSwitches::Label;
    EXPECT_TRUE(sw.Get(L::All).highlighted);
    EXPECT_EQ(sw.Get(L::All).backgroundColour, SatColours::Yellow);
    EXPECT_EQ(sw.Get(L::All).textColour, SatColours::Black);
    EXPECT_FALSE(sw.Get(L::Gp).active);
    EXPECT_EQ(sw.Get(L::Gp).textColour, SatColours::Inactive);

    // An inactive label does nothing.
    rig.views.ClickSwitch(L::Gl);
    // The click on an inactive label left the display set at CsALL.
    EXPECT_EQ(rig.s.Model().identity.displaySet, CsALL);

    rig.Epoch(Gsv("QZ", {{2, 40, 90, 30}}) + Gsv("BD", {{3, 40, 90, 30}}) +
              Gsv("GL", Numbered(65, 2)));
    // "QZ" activates the "GP" label, and the "BD" talker activates "GB".
    EXPECT_TRUE(sw.Get(L::Gp).active);  // QZSS counts for "GP"
    EXPECT_TRUE(sw.Get(L::Gb).active);
    EXPECT_TRUE(sw.Get(L::Gl).active);
    EXPECT_FALSE(sw.Get(L::Ga).active);
    EXPECT_FALSE(sw.Get(L::Gi).active);
    EXPECT_EQ(sw.Get(L::Gl).textColour, SatColours::Yellow);

    const quint64 generation = rig.views.SwitchGeneration();
    rig.views.ClickSwitch(L::Gl);
    EXPECT_EQ(rig.s.Model().identity.displaySet, CsGLONASS);
    // Selecting raises the switch generation, which marks the labels as needing a redraw.
    EXPECT_GT(rig.views.SwitchGeneration(), generation);
    for (int i = 0; i < ConstellationSwitches::LabelCount; ++i)
        EXPECT_EQ(sw.Get(L(i)).highlighted, i == L::Gl) << i;
    ASSERT_EQ(rig.views.Sky().items.size(), 2u);
    // The sky is now filtered to GLONASS; reverse order puts 66 before 65.
    EXPECT_EQ(rig.views.Sky().items[0].prn, 66);

    // A new connection starts from "ALL" with nothing seen.
    rig.s.BeginOfflineSession();
    for (int i = 0; i < ConstellationSwitches::LabelCount; ++i) {
        EXPECT_EQ(sw.Get(L(i)).highlighted, i == L::All) << i;
        EXPECT_EQ(sw.Get(L(i)).active, i == L::All) << i;
    }
}

TEST(Switches, FilterBoxesOfAgReceivers) {
    using B = ConstellationSwitches::Box;
    struct Step {
        B box;
        bool tick;
        // Expected tick state of each box after the step, in the Box enumeration order.
        std::array<bool, 5> expected;  // ALL, GP, GL, GA, GB
    };
    const std::vector<Step> steps = {
        {B::BoxGps, true, {false, true, false, false, false}},
        {B::BoxGlonass, true, {false, true, true, false, false}},
        {B::BoxAll, false, {false, true, true, false, false}},  // "ALL" is not cleared directly
        {B::BoxAll, true, {true, false, false, false, false}},  // ticking it clears the others
        {B::BoxBds, true, {false, false, false, false, true}},
        {B::BoxBds, false, {true, false, false, false, false}},  // the last one cleared
        {B::BoxGps, true, {false, true, false, false, false}},
        {B::BoxGlonass, true, {false, true, true, false, false}},
        {B::BoxGalileo, true, {false, true, true, true, false}},
        {B::BoxBds, true, {true, false, false, false, false}},  // all four: back to "ALL"
    };
    Rig rig(FamAG);
    EXPECT_TRUE(rig.views.FilterBoxesOffered());
    for (size_t i = 0; i < steps.size(); ++i) {
        // Each step acts on the result of the one before; the table is a sequence, not independent
        // cases.
        rig.views.SetFilterBox(steps[i].box, steps[i].tick);
        for (int b = 0; b < ConstellationSwitches::BoxCount; ++b)
            EXPECT_EQ(rig.views.Switches().BoxTicked(B(b)), steps[i].expected[size_t(b)])
                << "step " << i << " box " << b;
    }
    // The parser follows: only GLONASS passes.
    rig.views.SetFilterBox(B::BoxGlonass, true);
    // The parser applies the ticked boxes: the GPS run is dropped and only GLONASS 65 and 66
    // remain.
    rig.Epoch(Gsv("GP", Numbered(1, 3)) + Gsv("GL", Numbered(65, 2)));
    EXPECT_EQ(rig.Prns(), (std::vector<int>{65, 66}));
    EXPECT_EQ(ConstellationSwitches::BoxHint(B::BoxGps), "GPS + QZSS + SBAS");
    // A temporary u-blox rig: only the AG family is offered the boxes.
    EXPECT_FALSE(Rig(FamUblox).views.FilterBoxesOffered());
}

// ---- The report ----

TEST(Report, SatellitesOfEveryConstellationWithStateAndSecondCno) {
    Rig rig;
    // A GPS used list with system ID "1" marks satellite 5 as used for the group that follows.
    rig.Dispatch(Gsa({5}, "1"));
    // Satellite 5's second run (ID "7") has no position and C/No 30, which the report shows as
    // cno2; "GB" 8 is stored as 208.
    rig.Epoch(Gsv("GP", {{5, 40, 100, 41}, {13, 50, 200, 0}}, "1") +
              Gsv("GP", {{5, -1, 0, 30}}, "7") + Gsv("GB", {{8, 20, 30, 25}}, "1"));
    const QJsonObject report = SessionReport(rig.s);
    const QJsonArray sats = report["satellites"].toArray();
    // Three satellites: 5 is counted once, though it appears in two runs.
    EXPECT_EQ(report["satellites_in_view"].toInt(), 3);
    ASSERT_EQ(sats.size(), 3);
    const QJsonObject gps = sats[0].toObject();
    EXPECT_EQ(gps["constellation"].toString(), "GPS");
    EXPECT_EQ(gps["prn"].toInt(), 5);
    EXPECT_EQ(gps["elevation"].toInt(), 40);
    EXPECT_EQ(gps["azimuth"].toInt(), 100);
    EXPECT_EQ(gps["cno"].toInt(), 41);
    EXPECT_EQ(gps["cno2"].toInt(), 30);
    EXPECT_EQ(gps["state"].toString(), "used");
    // Satellite 13 has no second C/No, so the report leaves out the cno2 key instead of writing 0.
    EXPECT_FALSE(sats[1].toObject().contains("cno2"));
    EXPECT_EQ(sats[1].toObject()["state"].toString(), "no signal");
    EXPECT_EQ(sats[2].toObject()["constellation"].toString(), "BDS");
    EXPECT_EQ(sats[2].toObject()["prn"].toInt(), 208);
    EXPECT_EQ(sats[2].toObject()["state"].toString(), "tracked");
}
