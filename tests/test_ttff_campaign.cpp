// TTFF campaigns: N restarts of one kind in a row, a row per run, the statistics over the
// successful runs and the CSV / JSON exports. Time is a ManualClock; the tick is called by hand.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QLocale>
#include <limits>
#include <vector>

#include "TestSupport.h"
#include "app/Clock.h"
#include "control/TtffCampaign.h"
#include "control/TtffMeasurement.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaChecksum.h"

namespace {

// ---------------------------------------------------------------- statistics

TEST(TtffStatistics, MedianAndNearestRankPercentile) {
    // Each case gives the values out of order, so both functions must sort them before picking a
    // value. The median is checked against the true middle, and the 95th percentile against the
    // value at rank ceil(0.95 × n): for three values that is ceil(2.85) = 3, the largest, and for
    // four it is ceil(3.8) = 4.
    struct Case {
        std::vector<double> values;
        double median, p95;
    } cases[] = {
        {{7.0}, 7.0, 7.0},
        {{3.0, 1.0, 2.0}, 2.0, 3.0},       // odd count: the middle value
        {{4.0, 1.0, 3.0, 2.0}, 2.5, 4.0},  // even count: the mean of the middle two
        // 20 values: rank ceil(0.95 * 20) = 19
        {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 10.5, 19.0},
        // 21 values: rank ceil(19.95) = 20
        {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21}, 11.0, 20.0},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ compares the returned optional with a plain double, so an empty result fails
        // the case. The value count printed on failure tells which case broke.
        EXPECT_EQ(MedianOf(c.values), c.median) << c.values.size();
        EXPECT_EQ(NearestRankPercentile(c.values, 95), c.p95) << c.values.size();
    }
    // Empty input gives no value rather than zero, so a campaign where every run failed has empty
    // statistics and no made-up minimum.
    EXPECT_FALSE(MedianOf({}).has_value());
    EXPECT_FALSE(NearestRankPercentile({}, 95).has_value());
}

TEST(TtffStatistics, SummaryCountsFailuresAndSkipsThem) {
    const std::vector<double> ok{31.2, 28.4, 35.0, 29.9};
    // The second argument is the number of failed runs. count adds it to the four successes,
    // giving 5, while min, median, p95 and max use only the successful times. Sorted, they are
    // 28.4, 29.9, 31.2, 35.0, so the median is the mean of 29.9 and 31.2, and rank ceil(3.8) = 4
    // gives 35.0.
    const TtffSummary s = SummariseTtff(ok, 1);
    EXPECT_EQ(s.count, 5);
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.min, 28.4);
    EXPECT_EQ(s.median, (29.9 + 31.2) / 2);
    EXPECT_EQ(s.p95, 35.0);
    EXPECT_EQ(s.max, 35.0);

    // With no successes and three failures, the count is still 3 and each statistic stays unset,
    // so each converts to false.
    const TtffSummary none = SummariseTtff({}, 3);
    EXPECT_EQ(none.count, 3);
    EXPECT_FALSE(none.min || none.median || none.p95 || none.max);
}

// ---------------------------------------------------------------- the campaign

TtffResult Fix(int kind, qint64 sentTick, qint64 ttffMs, std::optional<qint64> ackMs = 120) {
    // msPrecision follows from whether an acknowledge delay is given. This matches the
    // measurement: a start taken from the acknowledge is timed to the millisecond, while the
    // whole-second timer alone gives no ack value.
    TtffResult r;
    r.kind = kind;
    r.sentTick = sentTick;
    r.ttffMs = ttffMs;
    r.msPrecision = ackMs.has_value();
    r.ackAfterMs = ackMs;
    r.satellitesUsed = 9;
    r.hdop = 0.8;
    return r;
}

// The campaign host records the tick and kind of each restart and answers the send, port and
// identification questions from three flags. A test can flip these flags between ticks.
struct CampaignRig {
    CampaignRig() { EnsureApplication(); }
    // n seconds of the tick.
    void Seconds(int n) {
        // The clock moves before each tick, so a restart that the tick sends is stamped with the
        // new time. This is why the second restart below lands exactly 45000 ms after the first.
        for (int i = 0; i < n; ++i) {
            clock.Advance(1000);
            campaign.OnSecondTick();
        }
    }
    void FixAfter(qint64 ttffMs, std::optional<qint64> ackMs = 120) {
        // The result carries the tick of the latest restart and the campaign's own kind, so the
        // campaign takes it as the fix of the run in progress.
        campaign.OnMeasurementFinished(Fix(campaign.Kind(), restartTicks.back(), ttffMs, ackMs));
    }

    ManualClock clock;
    // Declared after clock, so it is built after the clock it refers to and destroyed before it.
    ScopedClock useClock{clock};
    bool portOpen = true;
    bool identified = true;
    bool sendOk = true;
    std::vector<qint64> restartTicks;
    std::vector<int> restartKinds;
    // The hook records the restart before it returns sendOk. A false return makes the run fail at
    // once with "restart not sent".
    TtffCampaign campaign{TtffCampaignHost{[this](int kind) {
                                               restartTicks.push_back(clock.TickMs());
                                               restartKinds.push_back(kind);
                                               return sendOk;
                                           },
                                           [this] { return portOpen; },
                                           [this] { return identified; }}};
};

TEST(TtffCampaign, RunsSettlesTimesOutAndExportsTheRows) {
    CampaignRig rig;
    // Three cold runs, with five seconds of settling after each run ends.
    ASSERT_TRUE(rig.campaign.Start(TtffCold, 3, 5));
    ASSERT_EQ(rig.restartTicks.size(), 1u) << "the first restart goes out at once";
    EXPECT_EQ(rig.restartKinds[0], TtffCold);

    rig.Seconds(40);
    rig.FixAfter(40000);  // 40 s: the next run may take 4 x 40 s
    EXPECT_EQ(rig.restartTicks.size(), 1u) << "never from inside the fix's handling";
    rig.Seconds(4);
    EXPECT_EQ(rig.restartTicks.size(), 1u) << "still settling";
    rig.Seconds(1);
    ASSERT_EQ(rig.restartTicks.size(), 2u);
    EXPECT_EQ(rig.restartTicks[1], rig.restartTicks[0] + 45000) << "40 s to the fix, 5 s settling";

    // Run 2 restarted at second 45. Its allowance is 160 s, raised from 120 s by the previous 40 s
    // fix, so 159 ticks leave it one second short and the next tick records the failure.
    rig.Seconds(159);
    EXPECT_EQ(rig.campaign.Runs().size(), 1u) << "160 s allowed, not 120";
    rig.Seconds(1);
    ASSERT_EQ(rig.campaign.Runs().size(), 2u);
    EXPECT_FALSE(rig.campaign.Runs()[1].ok);
    // A result that arrives after the timeout adds no row and does not turn the failed run into a
    // success.
    rig.FixAfter(161000);  // too late: the run has failed
    EXPECT_EQ(rig.campaign.Runs().size(), 2u);

    // Settling follows a failed run too, so the third restart goes out on the fifth tick.
    rig.Seconds(5);
    ASSERT_EQ(rig.restartTicks.size(), 3u);
    rig.Seconds(30);
    // The last run's result ends the campaign at once. WasStopped tells this natural end apart
    // from a Stop.
    rig.FixAfter(29000, std::nullopt);  // no acknowledge: whole seconds
    EXPECT_EQ(rig.campaign.State(), TtffCampaignState::Done);
    EXPECT_FALSE(rig.campaign.WasStopped());
    rig.Seconds(10);
    EXPECT_EQ(rig.restartTicks.size(), 3u);

    // A run without an acknowledge prints its time in whole seconds ("29"), and a failed row
    // leaves every number empty. In the summary, count 3 includes the failure, the median of 29
    // and 40 is 34.5, and rank ceil(0.95 × 2) = 2 gives 40.
    EXPECT_EQ(rig.campaign.Csv(),
              "run,kind,ack_ms,ttff_s,satellites_used,hdop,result\r\n"
              "1,cold,120,40.000,9,0.80,ok\r\n"
              "2,cold,,,,,no fix within 160 s\r\n"
              "3,cold,,29,9,0.80,ok\r\n"
              "count,3\r\n"
              "failures,1\r\n"
              "min_s,29.000\r\n"
              "median_s,34.500\r\n"
              "p95_nearest_rank_s,40.000\r\n"
              "max_s,40.000\r\n");
}

// waitSeconds is how long a due run waits for the receiver before it fails: 30 s for a closed port
// or an unidentified receiver, and no wait when the send itself fails.
TEST(TtffCampaign, ReceiverNotReadyWhenARunIsDue) {
    struct Case {
        bool portOpen, identified, sendOk;
        int waitSeconds;  // until the run fails
        const char* reason;
    } cases[] = {
        {false, true, true, 30, "port closed"},
        {true, false, true, 30, "receiver not identified"},
        {true, true, false, 0, "restart not sent"},
    };
    for (const Case& c : cases) {
        CampaignRig rig;
        rig.portOpen = c.portOpen;
        rig.identified = c.identified;
        rig.sendOk = c.sendOk;
        // Two runs, so the first failure must leave the campaign running.
        ASSERT_TRUE(rig.campaign.Start(TtffHot, 2, 0));
        if (c.waitSeconds > 0) {
            rig.Seconds(c.waitSeconds - 1);
            EXPECT_TRUE(rig.campaign.Runs().empty()) << c.reason;
            EXPECT_TRUE(rig.restartTicks.empty()) << c.reason;
            rig.Seconds(1);
        }
        ASSERT_EQ(rig.campaign.Runs().size(), 1u) << c.reason;
        EXPECT_EQ(rig.campaign.Runs()[0].result, c.reason);
        EXPECT_TRUE(rig.campaign.IsRunning()) << "the campaign goes on";
    }

    // The receiver comes back while the run waits: it goes out.
    CampaignRig late;
    late.portOpen = false;
    late.campaign.Start(TtffHot, 1, 0);
    late.Seconds(10);
    late.portOpen = true;
    late.Seconds(1);
    EXPECT_EQ(late.restartTicks.size(), 1u);
    EXPECT_TRUE(late.campaign.Runs().empty());

    // The port closes while the fix is awaited: the run fails at the next tick.
    late.portOpen = false;
    late.Seconds(1);
    ASSERT_EQ(late.campaign.Runs().size(), 1u);
    EXPECT_EQ(late.campaign.Runs()[0].result, "port closed");
}

TEST(TtffCampaign, OnlyTheFixOfThisRunsRestartCounts) {
    CampaignRig rig;
    rig.campaign.Start(TtffWarm, 2, 0);
    rig.Seconds(3);
    const qint64 sent = rig.restartTicks.back();
    // A result counts only when both its kind and its restart tick match the run in progress. A
    // hot result with the right tick and a warm result with an older tick are both dropped.
    rig.campaign.OnMeasurementFinished(Fix(TtffHot, sent, 1500));       // a hot start by hand
    rig.campaign.OnMeasurementFinished(Fix(TtffWarm, sent - 1, 1500));  // an earlier restart
    EXPECT_TRUE(rig.campaign.Runs().empty());
    rig.campaign.OnMeasurementFinished(Fix(TtffWarm, sent, 2500));
    ASSERT_EQ(rig.campaign.Runs().size(), 1u);
    EXPECT_EQ(rig.campaign.Runs()[0].ttffMs, 2500);
}

TEST(TtffCampaign, StopAbortsAndLeavesTheRunInProgressOut) {
    CampaignRig rig;
    rig.campaign.Start(TtffHot, 5, 0);
    rig.Seconds(2);
    rig.FixAfter(1800);
    rig.Seconds(1);
    // With no settling, the tick after the first fix sends the second restart.
    ASSERT_EQ(rig.restartTicks.size(), 2u);
    // Stop drops the run in progress without a row. Its late fix and any later ticks change
    // nothing.
    rig.campaign.Stop();
    EXPECT_TRUE(rig.campaign.WasStopped());
    EXPECT_FALSE(rig.campaign.IsRunning());
    rig.FixAfter(1900);
    rig.Seconds(200);
    EXPECT_EQ(rig.restartTicks.size(), 2u);
    EXPECT_EQ(rig.campaign.Runs().size(), 1u);
}

TEST(TtffCampaign, StartRejectsWhatCannotRun) {
    CampaignRig rig;
    // Rejected in turn: 3 as a kind, zero runs, more runs than MaxRuns, and negative settling.
    // None of these sends a restart.
    EXPECT_FALSE(rig.campaign.Start(3, 5, 0));
    EXPECT_FALSE(rig.campaign.Start(TtffHot, 0, 0));
    EXPECT_FALSE(rig.campaign.Start(TtffHot, TtffCampaign::MaxRuns + 1, 0));
    EXPECT_FALSE(rig.campaign.Start(TtffHot, 5, -1));
    EXPECT_TRUE(rig.restartTicks.empty());
    EXPECT_TRUE(rig.campaign.Start(TtffFactory, 1, 0));
    // A one-run factory campaign is still running after its first restart, so a second Start is
    // refused.
    EXPECT_FALSE(rig.campaign.Start(TtffHot, 1, 0)) << "one campaign at a time";
}

// ---------------------------------------------------------------- exports

TEST(TtffReport, CsvQuotingAndDecimalPointWhateverTheLocale) {
    // A field holding a comma, a quote or a line break is wrapped in quotes with inner quotes
    // doubled. An empty field stays empty.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"ok", "ok"},
        {"a,b", "\"a,b\""},
        {"say \"no\"", "\"say \"\"no\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(CsvField(c.in), c.out) << c.in;

    const QLocale previous;
    // German uses a decimal comma, so the expected "2.380" and "1.25" show that the export ignores
    // the default locale. The previous default is restored before the check, so a failure does not
    // leak into other tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TtffRun run;
    run.index = 1;
    run.kind = TtffHot;
    run.ttffMs = 2380;
    run.msPrecision = true;
    run.hdop = 1.25;
    run.ok = true;
    run.result = "ok";
    TtffRun failed;
    failed.index = 2;
    failed.kind = TtffHot;
    failed.result = "stopped, \"by hand\"";
    const std::vector<TtffRun> runs{run, failed};
    // Only the successful run feeds the statistics, so all four equal 2.380. The failed run's text
    // is quoted because it holds a comma and quotes.
    const QString csv = TtffCsv(runs);
    QLocale::setDefault(previous);
    EXPECT_EQ(csv,
              "run,kind,ack_ms,ttff_s,satellites_used,hdop,result\r\n"
              "1,hot,,2.380,,1.25,ok\r\n"
              "2,hot,,,,,\"stopped, \"\"by hand\"\"\"\r\n"
              "count,2\r\n"
              "failures,1\r\n"
              "min_s,2.380\r\n"
              "median_s,2.380\r\n"
              "p95_nearest_rank_s,2.380\r\n"
              "max_s,2.380\r\n");
}

TEST(TtffReport, JsonHasNumbersAndNulls) {
    CampaignRig rig;
    rig.campaign.Start(TtffHot, 2, 0);
    rig.Seconds(2);
    rig.FixAfter(2380);
    // With no settling, the first of these ticks sends the second restart. The other 120 use up
    // its allowance, which stays 120 s because 4 × 2.38 s is less.
    rig.Seconds(121);  // the second run times out
    ASSERT_EQ(rig.campaign.State(), TtffCampaignState::Done);

    // A failed run writes null for each measured field instead of leaving the key out. The keys
    // come out sorted, as a QJsonObject keeps them.
    const QJsonDocument runs(rig.campaign.RunsJson());
    EXPECT_EQ(runs.toJson(QJsonDocument::Compact),
              R"([{"ack_ms":120,"hdop":0.8,"kind":"hot","ok":true,"result":"ok","run":1,)"
              R"("satellites_used":9,"ttff_ms_precision":true,"ttff_s":2.38},)"
              R"({"ack_ms":null,"hdop":null,"kind":"hot","ok":false,)"
              R"("result":"no fix within 120 s","run":2,"satellites_used":null,)"
              R"("ttff_ms_precision":null,"ttff_s":null}])");
    const QJsonDocument summary(rig.campaign.SummaryJson());
    EXPECT_EQ(summary.toJson(QJsonDocument::Compact),
              R"({"count":2,"failures":1,"max_s":2.38,"median_s":2.38,"min_s":2.38,)"
              R"("p95_s":2.38,"percentile_method":"nearest-rank"})");
}

// ---------------------------------------------------------------- with the measurement

// The campaign on the real path: restarts arm the measurement, the receiver's lines go through
// the dispatcher, the measurement's result ends each run.
TEST(TtffCampaign, DrivenByTheMeasurement) {
    OfflineSession o;
    Session& s = o.session;
    s.Pipeline().SetProtocolState(PsNmea);
    s.Model().identity.family = FamMTK;
    s.Model().identity.identified = true;
    s.Model().identity.armed = false;
    s.Model().sessionSecond = 10;

    // The measurement's result hook needs the campaign, and the campaign's restart hook needs the
    // measurement, so the pointer is set once both exist.
    TtffCampaign* campaign = nullptr;
    TtffMeasurement ttff(
        s.Model(), s.Nmea(), s.Status(),
        TtffHost{{}, [&](const TtffResult& r) { campaign->OnMeasurementFinished(r); }, {}, {}, {},
                 {}});
    s.Hooks().ttffSentence = [&](int type) { ttff.OnTtffSentence(type); };
    s.Hooks().restartAcknowledged = [&] { ttff.OnRestartAcknowledged(); };
    int restarts = 0;
    TtffCampaign c(TtffCampaignHost{[&](int kind) {
                                        ++restarts;
                                        ttff.ArmTtff(kind);
                                        return true;
                                    },
                                    [] { return true; }, [] { return true; }});
    campaign = &c;

    auto line = [](const QByteArray& body) { return body + NmeaChecksumText(body); };
    const QByteArray fix =
        line("$GPGGA,120001.00,4807.038,N,01131.000,E,1,07,1.1,545.4,M,46.9,M,,");
    // The clock moves before the line is dispatched, so the line is stamped at the new time.
    auto dispatch = [&](qint64 afterMs, const QByteArray& l) {
        o.clock.Advance(afterMs);
        s.Dispatcher().DispatchSentence(l, false);
    };
    // In each second, the session counter moves first, then the measurement's timer, then the
    // campaign.
    auto tick = [&](qint64 afterMs) {
        o.clock.Advance(afterMs);
        ++s.Model().sessionSecond;
        ttff.OnTtffTick();
        c.OnSecondTick();
    };

    ASSERT_TRUE(c.Start(TtffHot, 2, 0));
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(restarts, run + 1);
        dispatch(150, "$PMTK010,001*2E");
        // The start is the acknowledge, 150 ms after the command, so the fix 800 ms later measures
        // 800 ms and not 950.
        dispatch(800, fix);  // 0.95 s after the command
        // With zero settling, this tick sends the next restart, and that restart arms the
        // measurement again. The loop's assertion then sees one more restart.
        tick(50);            // settled (0 s): the next restart goes out with this tick
    }
    ASSERT_EQ(c.Runs().size(), 2u);
    for (const TtffRun& r : c.Runs()) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.ackAfterMs, 150);
        EXPECT_EQ(r.ttffMs, 800);
        EXPECT_EQ(r.satellitesUsed, 7);
        EXPECT_EQ(r.hdop, 1.1);
    }
    // The panel keeps the last run's time with tenths and a "+", the form used for a start taken
    // from the acknowledge.
    EXPECT_EQ(s.Status().Panel(5), "Fix (H):+00:00:00.8");
}

}  // namespace
