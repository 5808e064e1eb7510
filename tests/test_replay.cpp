// Replaying a recorded receiver output at its recorded pace.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "TestSupport.h"
#include "app/Session.h"
#include "nmea/NmeaChecksum.h"
#include "sim/ReplayReceiver.h"

namespace {
// WithChecksumCrLf appends the checksum and CR LF, so every recorded line is a valid sentence.
QByteArray Line(const char* body) {
    return WithChecksumCrLf(body);
}
}  // namespace

TEST(ReplaySchedule, EpochsFollowTheSentencesTimes) {
    struct Case {
        const char* what;
        QByteArray recording;
        std::vector<qint64> due;
    } cases[] = {
        {"one epoch per new time, lines without time stay with theirs",
         Line("$GPGGA,120000.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
             Line("$GPGSV,1,1,00") + Line("$GPRMC,120000.00,A,4807.038,N,01131.000,E,0,0,010120,,") +
             Line("$GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,") +
             Line("$GPGGA,120001.50,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"),
         {0, 1000, 1500}},
        {"GLL carries its time in the fifth field",
         Line("$GNGLL,4807.038,N,01131.000,E,235959.000,A,A") +
             Line("$GNGLL,4807.038,N,01131.000,E,000001.000,A,A"),
         {0, 2000}},  // across midnight
        {"a time going back is a second later",
         Line("$GPRMC,120010,A,4807.038,N,01131.000,E,0,0,010120,,") +
             Line("$GPRMC,120002,A,4807.038,N,01131.000,E,0,0,010120,,"),
         {0, 1000}},
        {"binary bytes before the sentence",
         QByteArray("\xB5\x62\x01\x02") + Line("$GPZDA,101010.10,01,01,2020,00,00") +
             QByteArray("\xA0\xA2") + Line("$GPZDA,101011.10,01,01,2020,00,00"),
         {0, 1000}},
        {"no times at all: paced by bytes", QByteArray(30000, 'x'), {0, 1000, 2000}},
    };
    for (const Case& c : cases) {
        // With 11520 as the second argument, 30000 untimed bytes give three epochs at 0, 1000 and
        // 2000 ms, which fits one epoch per 11520 bytes, starting at offsets 0, 11520 and 23040.
        const std::vector<ReplayEpoch> epochs = CutIntoEpochs(c.recording, 11520);
        std::vector<qint64> due;
        for (const ReplayEpoch& e : epochs) due.push_back(e.atMs);
        EXPECT_EQ(due, c.due) << c.what;
        ASSERT_FALSE(epochs.empty());
        // The first epoch starts at offset 0 even when binary bytes come before the first
        // sentence, so no leading bytes are dropped from the replay.
        EXPECT_EQ(epochs.front().offset, 0) << c.what;
    }
    // Epoch boundaries sit at the start of the line that brings the new time.
    const QByteArray two = Line("$GPRMC,120000,A,,,,,0,0,010120,,") + Line("$GPRMC,120001,A,,,,,0,0,010120,,");
    const auto epochs = CutIntoEpochs(two, 11520);
    ASSERT_EQ(epochs.size(), 2u);
    // The second epoch begins at the "$" of the line that carries 120001, not after the line
    // before it.
    EXPECT_EQ(epochs[1].offset, two.indexOf("$GPRMC,120001"));
}

// The window's view of a replay: a session connected to the playback terminal sees every
// epoch, at the recorded pace made faster, and nothing while the replay is paused.
TEST(ReplayReceiver, PlaysAtItsPaceThroughTheSession) {
    EnsureApplication();
    QByteArray recording;
    for (int second = 0; second < 5; ++second) {
        const QByteArray t = QByteArray::number(120000 + second) + ".00";
        recording += Line("$GPGGA," + t + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
        recording += Line("$GPRMC," + t + ",A,4807.038,N,01131.000,E,0.0,0.0,010120,,,A");
    }
    // The times run from 120000 to 120004, which is 4000 ms; at a pace of 5.0 that takes about 800
    // ms of wall time.
    ReplayReceiver replay(recording, 5.0);  // 4 s of recording in about 0.8 s
    ASSERT_TRUE(replay.Start());
    EXPECT_EQ(replay.DurationMs(), 4000);

    ScriptedPrompts prompts;
    Session session(prompts);
    session.SetBypassNoData(true);
    session.SelectPort(replay.SlavePath(), 115200);
    QElapsedTimer wall;
    wall.start();
    session.ToggleConnection();
    ASSERT_TRUE(session.IsConnected());
    // The replay is paused only after two GGA sentences have arrived, so the pause falls in the
    // middle of the stream.
    ASSERT_TRUE(WaitUntil([&] { return session.Model().typeCounts[StGGA] >= 2; }, 5000));
    replay.SetPaused(true);
    const qint64 sentWhenPaused = replay.BytesSent();
    RunEventsFor(400);
    // While paused for 400 ms of event processing, BytesSent does not move.
    EXPECT_EQ(replay.BytesSent(), sentWhenPaused);
    EXPECT_FALSE(replay.IsFinished());
    replay.SetPaused(false);
    ASSERT_TRUE(WaitUntil([&] { return replay.IsFinished(); }, 5000));
    ASSERT_TRUE(WaitUntil([&] { return session.Model().typeCounts[StGGA] == 5; }, 3000));
    // Four recorded seconds at five times the pace, plus the pause.
    EXPECT_GE(wall.elapsed(), 800 + 400 - 50);
    EXPECT_EQ(session.Model().typeCounts[StRMC], 5u);
    // The last epoch's time reached the parser, so every epoch was delivered.
    EXPECT_EQ(session.Nmea().state.utcTimeText.left(6), "120004");
    session.ToggleConnection();
}
