// The simulated receiver's restarts, TTFF and setting commands, driven from the host's end of
// its pty with the bytes each family's restart, rate and output commands are made of. Every
// family runs in its own thread so the whole table takes the time of the slowest family.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QList>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "sim/SimRestartState.h"
#include "sim/SimulatedReceiver.h"

namespace {

using K = SimRestartKind;

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));  // spaces are skipped
}

qint64 UtcMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The host's end: a raw tty at a chosen rate; remembers when each read arrived (UTC ms, the
// receiver's clock too).
class Host {
public:
    Host(const QString& path, speed_t speed) {
        // Opens without O_NOCTTY's side effect of making the pty the controlling terminal, and
        // non-blocking so reads never hang. When the open fails, fd_ stays -1 and every method
        // returns early or false. That covers the empty path RunCases passes when Start fails.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        SetSpeed(speed);
    }
    // Closes only a descriptor that was actually opened.
    ~Host() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted because two copies would close the same descriptor twice.
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // cfmakeraw turns off line editing, echo and CR/LF translation, so binary frames and CR LF
    // endings arrive byte for byte. Both directions are set to the same rate.
    void SetSpeed(speed_t speed) {
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
        tcflush(fd_, TCIFLUSH);  // what came at the old rate
    }
    // Counts as success only when the whole buffer goes out in one call; a short write on the
    // non-blocking descriptor is reported as false.
    bool Write(const QByteArray& bytes) {
        return fd_ >= 0 && ::write(fd_, bytes.data(), size_t(bytes.size())) == bytes.size();
    }
    // Reads until `done` holds or the time is up; returns `done`.
    bool ReadUntil(const std::function<bool()>& done, int timeoutMs) {
        // The deadline is on the steady clock, so a change of wall time cannot stretch or cut the
        // wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // `done` is checked before any polling, so a condition that already holds returns true at
        // once, even with no descriptor.
        while (!done()) {
            if (fd_ < 0 || std::chrono::steady_clock::now() >= end) return false;
            pollfd in = {fd_, POLLIN, 0};
            // The 20 ms poll timeout bounds how late the deadline and `done` are noticed; timeouts
            // and poll errors just loop.
            if (poll(&in, 1, 20) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            // With O_NONBLOCK, a read can give -1 (nothing there) or 0; both are skipped rather
            // than ending the wait.
            if (n <= 0) continue;
            stream_.append(buf, n);
            // Each read records the stream size after it and the wall time, which ArrivalMs
            // searches later.
            reads_.push_back({stream_.size(), UtcMs()});
        }
        return true;
    }
    // The predicate never holds, so this always runs to the deadline. It keeps draining the pty
    // while time passes.
    void ReadFor(int ms) {
        ReadUntil([] { return false; }, ms);
    }
    const QByteArray& Stream() const { return stream_; }
    // When the byte at `index` arrived.
    qint64 ArrivalMs(qsizetype index) const {
        // reads_ grows in stream order, so the first entry whose end lies past `index` is the read
        // that brought that byte. For example, with reads ending at 100 and 250, byte 150 gets the
        // second read's time. An index not yet read gives 0.
        for (const auto& [end, at] : reads_)
            if (end > index) return at;
        return 0;
    }

private:
    int fd_ = -1;
    QByteArray stream_;
    std::vector<std::pair<qsizetype, qint64>> reads_;  // stream size after the read, and when
};

struct Rmc {
    qsizetype at;  // where the line starts in the stream
    char status;   // 'A' fix, 'V' none
};

// The complete RMC lines of `stream` from `from` on.
QList<Rmc> RmcsFrom(const QByteArray& stream, qsizetype from) {
    // Matching "RMC," accepts any talker prefix. The line start is the last '$' before the match,
    // and a line counts only once its CR LF has arrived.
    QList<Rmc> found;
    for (qsizetype at = stream.indexOf("RMC,", from); at >= 0;
         at = stream.indexOf("RMC,", at + 4)) {
        const qsizetype start = stream.lastIndexOf('$', at);
        const qsizetype end = stream.indexOf("\r\n", at);
        // A match with no CR LF after it is the unfinished tail of the stream, so the scan stops
        // there.
        if (start < 0 || end < 0) break;
        const QList<QByteArray> fields = stream.mid(start, end - start).split(',');
        // After splitting, field 0 is the sentence name and field 1 the time, so field 2 is the
        // status. An empty status field (",,") is skipped.
        if (fields.size() > 2 && fields[2].size() == 1) found.append({start, fields[2][0]});
    }
    return found;
}

// Returns the first complete RMC at or after `from` with the wanted status.
std::optional<Rmc> FirstRmc(const QByteArray& stream, qsizetype from, char status) {
    for (const Rmc& rmc : RmcsFrom(stream, from))
        if (rmc.status == status) return rmc;
    return std::nullopt;
}

// Only the first occurrence of `start` after `from` is checked. It must be followed somewhere by a
// CR LF.
bool HasWholeLine(const QByteArray& stream, qsizetype from, const QByteArray& start) {
    const qsizetype at = stream.indexOf(start, from);
    return at >= 0 && stream.indexOf("\r\n", at) > 0;
}

// Short TTFFs, spread out, so the whole table takes seconds.
SimTtffSettings QuickTtff() {
    // The bases rise from hot to factory, so each kind's draw can be told apart. A spread of 0.2
    // keeps the draws within ±20%, which ExpectStep checks as 0.8 to 1.2 times the base. The fixed
    // seed makes a run repeatable.
    SimTtffSettings t;
    t.hotSeconds = 0.6;
    t.warmSeconds = 1.0;
    t.coldSeconds = 1.3;
    t.factorySeconds = 1.6;
    t.spread = 0.2;
    t.seed = 11;
    return t;
}

SimOptions QuickOptions(const char* family, int baud = 115200, double rateHz = 10) {
    // ttffSeconds (start-up) is set separately from restartTtff, which the restart steps draw
    // from.
    SimOptions o;
    o.family = family;
    o.baud = baud;
    o.rateHz = rateHz;
    o.ttffSeconds = 0;
    o.restartTtff = QuickTtff();
    return o;
}

// ---------------------------------------------------------------------------------------------
// Restarts of every family

struct Step {
    const char* name;
    std::vector<QByteArray> writes;  // written 20 ms apart, as the program's sequences are
    QByteArray ack;                  // what must come back; empty: the family sends nothing
    std::optional<K> seenAs;         // nullopt: not a restart, the fix stays
};

// The steps run in order on one receiver. Each step starts only after the previous one's fix has
// returned.
struct FamilyCase {
    const char* family;
    std::vector<Step> steps;
};

// What one step did, worked out in the family's thread and checked in the test's.
struct StepResult {
    std::string failure;  // empty when every wait ended in time
    // Milliseconds from just before the first write to the arrival of the acknowledgement's last
    // byte. It stays -1 when no acknowledgement is awaited.
    qint64 ackAfterMs = -1;
    bool staleFixAfterAck = false;  // an RMC with a fix came after the acknowledgement
    std::optional<SimRestartRecord> record;
    double fixBackAfterS = -1;  // from the restart to the first RMC with a fix again
    // The restarts added during the step, counted for the expected kind and over all kinds.
    int countOfKind = 0;
    int totalCount = 0;
    bool fixKept = false;
    int baudAfter = 0;
};

// Summing over every kind lets a restart recorded under the wrong kind still show up in
// totalCount.
int TotalRestarts(const SimulatedReceiver& sim) {
    int n = 0;
    for (K kind : kSimRestartKinds) n += sim.RestartCount(kind);
    return n;
}

// Marks the stream before writing, so only output from this step is examined. A step expected not
// to restart just listens for 800 ms. Otherwise it waits in turn for the acknowledgement, for the
// restart counter to rise, and for a no-fix RMC followed by a fix RMC. The first wait that times
// out sets `failure` and ends the step.
StepResult RunStep(SimulatedReceiver& sim, Host& host, const Step& step) {
    StepResult r;
    const int before = TotalRestarts(sim);
    const int kindBefore = step.seenAs ? sim.RestartCount(*step.seenAs) : 0;
    const qsizetype mark = host.Stream().size();
    // Taken before the first write, so for multi-write sequences ackAfterMs includes the 20 ms
    // gaps.
    const qint64 sentMs = UtcMs();
    for (size_t i = 0; i < step.writes.size(); ++i) {
        // The gaps use ReadFor, not sleep, so the receiver's output keeps being drained and timed.
        if (i > 0) host.ReadFor(20);
        if (!host.Write(step.writes[i])) {
            r.failure = "cannot write";
            return r;
        }
    }
    const QByteArray& stream = host.Stream();
    if (!step.seenAs) {
        host.ReadFor(800);
        r.totalCount = TotalRestarts(sim) - before;
        // The fix is kept when no RMC in the window says 'V' and at least one says 'A'.
        r.fixKept = !FirstRmc(stream, mark, 'V') && FirstRmc(stream, mark, 'A');
        return r;
    }
    // Starting after the acknowledgement keeps RMCs sent before it, still with a fix, out of the
    // lost/back search. Without an acknowledgement the search starts at the mark.
    qsizetype after = mark;  // where the output after the restart starts
    if (!step.ack.isEmpty()) {
        if (!host.ReadUntil([&] { return stream.indexOf(step.ack, mark) >= 0; }, 2000)) {
            r.failure = "no acknowledgement";
            return r;
        }
        after = stream.indexOf(step.ack, mark) + step.ack.size();
        // Uses the arrival time of the acknowledgement's last byte.
        r.ackAfterMs = host.ArrivalMs(after - 1) - sentMs;
    }
    if (!host.ReadUntil([&] { return TotalRestarts(sim) > before; }, 2000)) {
        r.failure = "no restart";
        return r;
    }
    r.record = sim.LastRestart();
    r.countOfKind = sim.RestartCount(*step.seenAs) - kindBefore;
    r.totalCount = TotalRestarts(sim) - before;
    std::optional<Rmc> lost, back;
    // `back` is searched from the lost line, so it must be an 'A' that follows a 'V'. The wait
    // allows the drawn TTFF plus 3 s; for example, a 1.3 s draw gives 4300 ms.
    const bool cycled = host.ReadUntil(
        [&] {
            lost = FirstRmc(stream, after, 'V');
            if (lost) back = FirstRmc(stream, lost->at, 'A');
            return back.has_value();
        },
        int(r.record->ttffSeconds * 1000) + 3000);
    if (!cycled) {
        r.failure = lost ? "the fix did not come back" : "the fix was not lost";
        return r;
    }
    // `cycled` means a 'V' line exists after `after`, so the list is not empty and front() is
    // defined. An 'A' first means a stale fix slipped out after the acknowledgement.
    r.staleFixAfterAck = !step.ack.isEmpty() && RmcsFrom(stream, after).front().status == 'A';
    // Measured from the receiver's restart time to the arrival of the first fix RMC. For example,
    // atMs 5000 and arrival 6400 give 1.4 s.
    r.fixBackAfterS = double(host.ArrivalMs(back->at) - r.record->atMs) / 1000.0;
    r.baudAfter = sim.DeviceBaud();
    return r;
}

void ExpectStep(const Step& step, const StepResult& r, int baud) {
    // A fatal assertion here returns from ExpectStep, so no field of a failed step is checked.
    ASSERT_EQ(r.failure, "");
    if (!step.seenAs) {
        EXPECT_EQ(r.totalCount, 0);
        EXPECT_TRUE(r.fixKept);
        return;
    }
    EXPECT_EQ(r.countOfKind, 1);
    EXPECT_EQ(r.totalCount, 1);
    ASSERT_TRUE(r.record);
    EXPECT_EQ(r.record->kind, *step.seenAs);
    if (!step.ack.isEmpty()) {
        EXPECT_GE(r.ackAfterMs, 20);  // the receiver takes a moment, it does not echo at once
        EXPECT_FALSE(r.staleFixAfterAck);
    }
    // The TTFF drawn for this kind, and the fix back no earlier than that (at the next epoch).
    const double base = QuickTtff().SecondsFor(*step.seenAs);
    // The draw must lie within ±20% of the base, with a tiny epsilon for rounding. For cold, 1.3 s
    // gives 1.04 to 1.56 s.
    EXPECT_GE(r.record->ttffSeconds, base * 0.8 - 1e-9);
    EXPECT_LE(r.record->ttffSeconds, base * 1.2 + 1e-9);
    // Allows 20 ms of timing slack below and up to one second of delay above.
    EXPECT_GE(r.fixBackAfterS, r.record->ttffSeconds - 0.02);
    EXPECT_LE(r.fixBackAfterS, r.record->ttffSeconds + 1.0);
    EXPECT_EQ(r.baudAfter, baud);  // a factory reset keeps the rate unless told otherwise
}

// Runs each case on its own receiver in its own thread; results[case][step].
std::vector<std::vector<StepResult>> RunCases(
    const std::vector<FamilyCase>& cases, const std::function<SimOptions(const char*)>& options) {
    // Pre-sized so each thread writes only its own slot; `c` is captured by value for the same
    // reason.
    std::vector<std::vector<StepResult>> results(cases.size());
    std::vector<std::thread> threads;
    for (size_t c = 0; c < cases.size(); ++c) {
        threads.emplace_back([&, c] {
            std::vector<StepResult>& out = results[c];
            SimulatedReceiver sim(options(cases[c].family));
            QString error;
            // A failed Start gives an empty path, and the Host stays closed. The host always opens
            // at 115200.
            Host host(sim.Start(&error) ? sim.SlavePath() : QString(), B115200);
            StepResult start;
            if (!host.IsOpen() ||
                !host.ReadUntil([&] { return FirstRmc(host.Stream(), 0, 'A').has_value(); },
                                5000)) {
                start.failure = "no fix at the start " + error.toStdString();
                // Every step receives the same start failure, so ExpectStep reports each of them.
                out.assign(cases[c].steps.size(), start);
                return;
            }
            for (const Step& step : cases[c].steps) out.push_back(RunStep(sim, host, step));
        });
    }
    // All threads must finish before returning, because they refer to `results` and `cases`.
    for (std::thread& t : threads) t.join();
    return results;
}

// The SiRF restart steps differ only in the last field and checksum appended to this shared
// prefix.
const QByteArray kSirfPosition = "$PSRF101,-2686700,-4304200,3851624,96000,497260,921,12,";

// `lead` is written in front of every command, and the factory step exists only when `factory` is
// set.
std::vector<Step> SirfSteps(const QByteArray& lead, const QByteArray& ack, bool factory) {
    std::vector<Step> steps = {
        {"hot", {lead + kSirfPosition + "1*2D\r\n"}, ack, K::Hot},
        {"warm", {lead + kSirfPosition + "2*2E\r\n"}, ack, K::Warm},
        {"cold", {lead + kSirfPosition + "4*28\r\n"}, ack, K::Cold},
    };
    if (factory) steps.push_back({"factory", {lead + kSirfPosition + "8*24\r\n"}, ack, K::Factory});
    return steps;
}

// The first step matches the cold command except for its final checksum character. With seenAs
// empty, it must neither restart nor drop the fix. Every real restart gets the same
// acknowledgement.
std::vector<Step> MtkSteps() {
    const QByteArray ack = "$PMTK010,001*2E\r\n";
    return {
        {"cold, bad checksum", {"$PMTK103*31\r\n"}, {}, std::nullopt},
        {"hot", {"$PMTK101*32\r\n"}, ack, K::Hot},
        {"warm", {"$PMTK102*31\r\n"}, ack, K::Warm},
        {"cold", {"$PMTK103*30\r\n"}, ack, K::Cold},
        {"factory", {"$PMTK104*37\r\n"}, ack, K::Factory},
    };
}

// Each acknowledgement repeats the number of the command it answers.
std::vector<Step> PairSteps() {
    return {
        {"hot", {"$PAIR004*3E\r\n"}, "$PAIR001,004,0*3F\r\n", K::Hot},
        {"warm", {"$PAIR005*3F\r\n"}, "$PAIR001,005,0*3E\r\n", K::Warm},
        {"cold", {"$PAIR006*3C\r\n"}, "$PAIR001,006,0*3D\r\n", K::Cold},
        {"factory", {"$PAIR007*3D\r\n"}, "$PAIR001,007,0*3C\r\n", K::Factory},
    };
}

// Only the cold form varies by family. The factory step sends "$CCSIR,3,1" and expects a Cold
// restart. For "ttt" that makes it the same command as the cold step.
std::vector<Step> CcsirSteps(const QByteArray& coldForm) {
    return {
        {"hot", {"$CCSIR,3,3*48\r\n"}, {}, K::Hot},
        {"warm", {"$CCSIR,3,2*49\r\n"}, {}, K::Warm},
        {"cold", {coldForm}, {}, K::Cold},
        {"factory (the cold command)", {"$CCSIR,3,1*4A\r\n"}, {}, K::Cold},
    };
}

// With `echo`, each step's acknowledgement is its own command; without it, the family answers
// nothing.
std::vector<Step> UnavSteps(bool echo) {
    std::vector<Step> steps = {
        {"hot", {"$PUNV,START,HOT*0E\r\n"}, {}, K::Hot},
        {"warm", {"$PUNV,START,WARM*54\r\n"}, {}, K::Warm},
        {"cold", {"$PUNV,START,COLD*59\r\n"}, {}, K::Cold},
        {"factory", {"$PUNV,START,FACTORY*09\r\n"}, {}, K::Factory},
    };
    if (echo)
        for (Step& s : steps) s.ack = s.writes[0];
    return steps;
}

// The table is static and built once, on the first call. The local byte arrays only feed that
// construction.
const std::vector<FamilyCase>& Families() {
    const QByteArray ubxAck =
        Hex("B5 62 05 01 02 00 06 04 12 3B") + "$GPTXT,01,01,02,Resetting*0C\r\n";
    const QByteArray ubxCold = Hex("B5 62 06 04 04 00 FF FF 02 00 0E 61");
    const QByteArray hedAck = Hex("F1 D9 05 01 02 00 06 40 4E 77");
    // A prefix of the banner line, enough for the indexOf wait in RunStep.
    const QByteArray stBanner = "$PSTMVER,";
    static const std::vector<FamilyCase> cases = {
        {"mtk", MtkSteps()},
        {"cm2", MtkSteps()},
        {"sirf", SirfSteps("", "$PSRF150,1*3E\r\n", true)},
        {"sirf4", SirfSteps("\r\n", {}, false)},
        {"sirf5", SirfSteps("\r\n", "$GPGGA,,,,,,0,00,,,M,0.0,M,,0000*48\r\n", false)},
        {"ublox",
         {
             {"hot", {Hex("B5 62 06 04 04 00 00 00 02 00 10 68")}, ubxAck, K::Hot},
             {"warm", {Hex("B5 62 06 04 04 00 01 06 02 00 17 7E")}, ubxAck, K::Warm},
             {"cold", {ubxCold}, ubxAck, K::Cold},
             {"factory",
              {ubxCold + Hex("B5 62 06 09 0C 00 FF FF FF FF 00 00 00 00 FF FF FF FF 13 5B")},
              ubxAck + Hex("B5 62 05 01 02 00 06 09 17 40"),
              K::Factory},
         }},
        {"unav", UnavSteps(true)},
        {"ah", UnavSteps(false)},
        {"st",
         {
             {"hot", {"$PSTMHOT\r\n"}, stBanner, K::Hot},
             {"warm", {"$PSTMWARM\r\n"}, stBanner, K::Warm},
             {"cold", {"\r\n$PSTMCOLD,15\r\n"}, stBanner, K::Cold},
             {"factory",
              {"$PSTMRESTOREPAR\r\n\r\n", "\r\n$PSTMCOLD,15\r\n", "$PSTMSRR\r\n"},
              "$PSTMRESTOREPAROK*",
              K::Factory},
         }},
        {"furuno",
         {
             {"hot", {"$PERDAPI,RESTART,HOT*5F\r\n"}, "SSION,ON*52\r\n", K::Hot},
             {"warm", {"$PERDAPI,RESTART,WARM*05\r\n"}, "SSION,ON*52\r\n", K::Warm},
             {"cold", {"$PERDAPI,RESTART,COLD*08\r\n"}, "SSION,ON*52\r\n", K::Cold},
             {"factory", {"$PERDAPI,RESTART,SIMCOLD*5F\r\n"}, "SSION,ON*52\r\n", K::Factory},
         }},
        {"hed",
         {
             {"cold, bad check bytes", {Hex("F1 D9 06 40 01 00 01 48 23")}, {}, std::nullopt},
             {"hot", {Hex("F1 D9 06 40 01 00 03 4A 24")}, hedAck, K::Hot},
             {"warm", {Hex("F1 D9 06 40 01 00 02 49 23")}, hedAck, K::Warm},
             {"cold", {Hex("F1 D9 06 40 01 00 01 48 22")}, hedAck, K::Cold},
             {"factory",
              {Hex("F1 D9 06 09 08 00 02 00 00 00 FF FF FF FF 15 01")},
              Hex("F1 D9 05 01 02 00 06 09 17 40"),
              K::Factory},
         }},
        {"ttt", CcsirSteps("$CCSIR,3,1*4A\r\n")},
        {"tdk_dr", CcsirSteps("$CCSIR,6,1*4F\r\n")},
        {"tdk_dr_rtk",
         {
             {"hot", {"$ZUVE,RTK4671,HOT*06\r\n"}, "$PKVR,RTK4671,HOT*05\r\n", K::Hot},
             {"warm", {"$ZUVE,RTK4671,WARM*5C\r\n"}, "$PKVR,RTK4671,WARM*5F\r\n", K::Warm},
             {"cold", {"$ZUVE,RTK4671,COLD*51\r\n"}, "$PKVR,RTK4671,COLD*52\r\n", K::Cold},
         }},
        {"rtk_df",
         {
             {"hot", {"$ZUVE,RESTART,0,0*67\r\n"}, "$PKVR,RESTART,0*78\r\n", K::Hot},
             {"cold", {"$ZUVE,RESTART,0,3*64\r\n"}, "$PKVR,RESTART,0*78\r\n", K::Cold},
             {"factory", {"$ZUVE,RESTART,0,2*65\r\n"}, "$PKVR,RESTART,0*78\r\n", K::Factory},
         }},
        {"mxt",
         {
             {"hot", {"$RESET,1,0\r\n"}, "$ACKOK,*61\r\n", K::Hot},
             {"warm", {"$RESET,1,1\r\n"}, "$ACKOK,*61\r\n", K::Warm},
             {"cold", {"$RESET,1,2\r\n"}, "$ACKOK,*61\r\n", K::Cold},
         }},
        {"ag", PairSteps()},
        {"rtk", PairSteps()},
        {"uni", {{"factory", {"\r\n", "$reset,0,h95\r\n"}, "$OK*04\r\n", K::Factory}}},
        {"bcm", {{"only CR LF", {"\r\n"}, {}, std::nullopt}}},
    };
    return cases;
}

}  // namespace

// Every family runs at 115200 in parallel. Results are checked afterwards on the test's thread,
// with a trace naming the family and step.
TEST(SimRestart, EveryFamilyAcknowledgesLosesTheFixAndFixesAgainAfterTheDrawnTtff) {
    const std::vector<FamilyCase>& cases = Families();
    const auto results = RunCases(cases, [](const char* family) { return QuickOptions(family); });
    for (size_t c = 0; c < cases.size(); ++c) {
        for (size_t s = 0; s < cases[c].steps.size(); ++s) {
            SCOPED_TRACE(std::string(cases[c].family) + " " + cases[c].steps[s].name);
            ExpectStep(cases[c].steps[s], results[c][s], 115200);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TTFF draws

TEST(SimRestart, SeededDrawsSpreadAndRepeatForTheSameSeed) {
    // A 2.0 s base with spread 0.5 bounds the draws to 1.0 to 3.0 s.
    SimTtffSettings settings;
    settings.coldSeconds = 2.0;
    settings.spread = 0.5;
    settings.seed = 5;
    auto coldSeries = [](const SimTtffSettings& s) {
        // Each call builds a fresh state, so two calls with the same settings must yield the same
        // series.
        SimRestartState state(s);
        const SimRestartRule cold{"$PMTK103*30", K::Cold, true, "ack", 100};
        std::vector<double> ttffs;
        for (qint64 t = 0; t < 5; ++t) {
            // Commands are 10 s apart and taken 100 ms later, matching the rule's last field. As
            // the ST test shows, the due time is the command time plus that value.
            state.OnCommand(cold, t * 10000);
            state.TakeDue(t * 10000 + 100);
            ttffs.push_back(state.LastRestart()->ttffSeconds);
        }
        return ttffs;
    };
    const std::vector<double> series = coldSeries(settings);
    EXPECT_EQ(coldSeries(settings), series);
    for (size_t i = 0; i < series.size(); ++i) {
        EXPECT_GE(series[i], 1.0);
        EXPECT_LT(series[i], 3.0);
        if (i > 0) {
            // Consecutive draws must differ, and a different seed must change the series.
            EXPECT_NE(series[i], series[i - 1]);
        }
    }
    settings.seed = 6;
    EXPECT_NE(coldSeries(settings), series);
}

TEST(SimRestart, CommandsOfOneSequenceMakeOneRestartOfTheirStrongestKind) {
    // The ST factory reset: parameters restored, a cold start, a system reset, 20 ms apart.
    const QList<SimRestartRule> st = [] {
        QList<SimRestartRule> rules;
        rules.append({"$PSTMRESTOREPAR", K::Factory, false, "restored\r\n", 150});
        rules.append({"$PSTMCOLD,15", K::Cold, true, "banner\r\n", 150});
        rules.append({"$PSTMSRR", K::Hot, true, "banner\r\n", 150});
        return rules;
    }();
    SimRestartState state;
    // The three commands come 20 ms apart. Due is the last one at 1040 plus its 150, giving 1190.
    state.PowerOn(0, 0);
    state.OnCommand(st[0], 1000);
    state.OnCommand(st[1], 1020);
    state.OnCommand(st[2], 1040);
    EXPECT_EQ(state.DueAtMs(), 1190);
    EXPECT_FALSE(state.TakeDue(1189));
    EXPECT_TRUE(state.FixValidAt(1189));  // the fix lasts until the receiver restarts
    const std::optional<SimRestartOutcome> done = state.TakeDue(1190);
    ASSERT_TRUE(done);
    EXPECT_TRUE(done->restarted);
    // The outcome is Factory even though the Hot rule came last. The acknowledgement text "banner"
    // appears only once in the joined acknowledgement.
    EXPECT_EQ(done->kind, K::Factory);
    EXPECT_EQ(done->ack, "restored\r\nbanner\r\n");
    EXPECT_FALSE(state.FixValidAt(1191));
    for (K kind : kSimRestartKinds) EXPECT_EQ(state.Count(kind), kind == K::Factory ? 1 : 0);

    // Restoring the parameters alone restarts nothing.
    state.OnCommand(st[0], 60000);
    // Taken at 61000, well past 60000 plus 150. The outcome carries only the acknowledgement, and
    // the count and last restart time stay at their earlier values.
    const std::optional<SimRestartOutcome> alone = state.TakeDue(61000);
    ASSERT_TRUE(alone);
    EXPECT_FALSE(alone->restarted);
    EXPECT_EQ(alone->ack, "restored\r\n");
    EXPECT_EQ(state.Count(K::Factory), 1);
    EXPECT_EQ(state.LastRestart()->atMs, 1190);
}

TEST(SimRestart, AColdStartCampaignShowsTheDrawnSpread) {
    SimTtffSettings spread = QuickTtff();
    spread.coldSeconds = 2.0;
    spread.spread = 0.5;  // 1 to 3 s
    const Step cold = {"cold", {"$PAIR006*3C\r\n"}, "$PAIR001,006,0*3D\r\n", K::Cold};
    // Five cold starts in a row on one receiver, so its draws are the first five of the seed.
    const std::vector<FamilyCase> campaign = {{"ag", std::vector<Step>(5, cold)}};
    const auto results = RunCases(campaign, [&](const char* family) {
        SimOptions o = QuickOptions(family);
        o.restartTtff = spread;
        return o;
    });
    // The draws of the same seed, worked out without a receiver.
    SimRestartState reference(spread);
    std::vector<double> drawn;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const StepResult& r = results[0][size_t(i)];
        ASSERT_EQ(r.failure, "");
        // An empty rule with zero delay restarts at once when taken at the same millisecond.
        reference.OnCommand({"", K::Cold, true, {}, 0}, i * 10000);
        reference.TakeDue(i * 10000);
        EXPECT_DOUBLE_EQ(r.record->ttffSeconds, reference.LastRestart()->ttffSeconds);
        EXPECT_GE(r.record->ttffSeconds, 1.0);
        EXPECT_LE(r.record->ttffSeconds, 3.0);
        EXPECT_GE(r.fixBackAfterS, r.record->ttffSeconds - 0.02);
        EXPECT_LE(r.fixBackAfterS, r.record->ttffSeconds + 1.0);
        drawn.push_back(r.record->ttffSeconds);
    }
    // Five draws from 1 to 3 s must spread by more than 0.2 s.
    EXPECT_GT(*std::max_element(drawn.begin(), drawn.end()) -
                  *std::min_element(drawn.begin(), drawn.end()),
              0.2);
}

TEST(SimRestart, AFactoryResetMayBringTheReceiverBackAtItsDefaultRate) {
    SimOptions o = QuickOptions("mtk", 115200);
    // factoryBaud makes the factory reset switch the device to 9600 while the host is still at
    // 115200.
    o.factoryBaud = 9600;
    SimulatedReceiver sim(o);
    ASSERT_TRUE(sim.Start());
    Host host(sim.SlavePath(), B115200);
    ASSERT_TRUE(host.Write("$PMTK104*37\r\n"));
    ASSERT_TRUE(host.ReadUntil([&] { return sim.RestartCount(K::Factory) == 1; }, 2000));
    EXPECT_EQ(sim.DeviceBaud(), 9600);
    // The start-up message already comes at the new rate.
    host.SetSpeed(B9600);
    EXPECT_TRUE(host.ReadUntil([&] { return HasWholeLine(host.Stream(), 0, "GGA,"); }, 3000));
}

// ---------------------------------------------------------------------------------------------
// Rate and output commands

TEST(SimSettings, RateCommandsAreAcknowledgedAtTheOldRateThenTaken) {
    // Each case uses a fresh receiver at 9600, and the reply must arrive at that rate before the
    // switch. Cases with baudAfter 9600 expect the rate to stay and skip the check at the new
    // rate.
    struct Case {
        const char* family;
        QByteArray command;
        QByteArray reply;
        int baudAfter;
    };
    const Case cases[] = {
        {"mtk", "$PMTK251,38400*27\r\n", "$PMTK001,251,3*36\r\n", 38400},
        {"mtk", "$PMTK251,12345*29\r\n", "$PMTK001,251,2*37\r\n", 9600},
        {"ag", "$PAIR864,0,0,38400*23\r\n", "$PAIR001,864,0*31\r\n", 38400},
        {"ublox",
         Hex("B5 62 06 00 14 00 01 00 00 00 D0 08 00 00 00 96 00 00 07 00 03 00 00 00 00 00 93 90"),
         Hex("B5 62 05 01 02 00 06 00 0E 37"), 38400},
        {"ublox", Hex("B5 62 06 00 00 00 06 18"),
         Hex("B5 62 06 00 14 00 01 00 00 00 D0 08 00 00 80 25 00 00 07 00 03 00 00 00 00 00 A2 B5"),
         9600},
        {"hed", Hex("F1 D9 06 00 08 00 00 00 00 00 00 96 00 00 A4 5A"),
         Hex("F1 D9 05 01 02 00 06 00 0E 37"), 38400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + c.command.toHex(' ').toStdString());
        SimulatedReceiver sim(QuickOptions(c.family, 9600));
        ASSERT_TRUE(sim.Start());
        Host host(sim.SlavePath(), B9600);
        ASSERT_TRUE(host.Write(c.command));
        EXPECT_TRUE(host.ReadUntil([&] { return host.Stream().contains(c.reply); }, 2000))
            << host.Stream().toHex(' ').toStdString();
        // The switch may come after the reply. The wait's result is ignored because the next line
        // checks the rate.
        host.ReadUntil([&] { return sim.DeviceBaud() != 9600; }, 500);
        EXPECT_EQ(sim.DeviceBaud(), c.baudAfter);
        if (c.baudAfter == 9600) continue;
        // At the new rate the host gets clean sentences.
        host.SetSpeed(B38400);
        const qsizetype mark = host.Stream().size();
        EXPECT_TRUE(
            host.ReadUntil([&] { return RmcsFrom(host.Stream(), mark).size() >= 2; }, 2000));
    }
}

TEST(SimSettings, OutputCommandsSwitchSentencesOffAndOn) {
    struct Case {
        const char* family;
        QByteArray off;
        QByteArray reply;  // empty: the family answers nothing
        std::vector<QByteArray> gone;
        QByteArray on;
    };
    const Case cases[] = {
        {"sirf", "$PSRF103,00,00,00,01*24\r\n", {}, {"GGA,"}, "$PSRF103,00,00,01,01*25\r\n"},
        {"mtk",
         "$PMTK314,0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0*29\r\n",
         "$PMTK001,314,3*36\r\n",
         {"GGA,", "GSA,", "GSV,", "VTG,"},
         "$PMTK314,-1*04\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        SimulatedReceiver sim(QuickOptions(c.family));
        ASSERT_TRUE(sim.Start());
        Host host(sim.SlavePath(), B115200);
        // A whole GGA line first proves output is running before anything is switched off.
        ASSERT_TRUE(host.ReadUntil([&] { return HasWholeLine(host.Stream(), 0, "GGA,"); }, 2000));
        ASSERT_TRUE(host.Write(c.off));
        if (!c.reply.isEmpty()) {
            EXPECT_TRUE(host.ReadUntil([&] { return host.Stream().contains(c.reply); }, 2000));
        }
        host.ReadFor(300);  // the epoch on the line when the command came
        const qsizetype mark = host.Stream().size();
        // At the default 10 Hz, one second holds about ten epochs, so at least five RMCs must
        // still come while the listed sentences are absent.
        host.ReadFor(1000);
        const QByteArray off = host.Stream().mid(mark);
        EXPECT_GE(RmcsFrom(off, 0).size(), 5);
        for (const QByteArray& sentence : c.gone)
            EXPECT_FALSE(off.contains(sentence)) << sentence.constData();
        ASSERT_TRUE(host.Write(c.on));
        // Only a GGA line after this mark counts as switched back on.
        const qsizetype back = host.Stream().size();
        EXPECT_TRUE(
            host.ReadUntil([&] { return HasWholeLine(host.Stream(), back, "GGA,"); }, 2500));
    }
}
