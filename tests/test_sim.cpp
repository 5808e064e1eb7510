// The simulated receiver: its UART model, its framing helpers, its paced transmit queue, the
// epochs it writes, and the receiver itself on a real pseudo-terminal, driven by a host that
// uses plain termios or QSerialPort (or the whole program).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <map>
#include <thread>

#include "TestSupport.h"
#include "app/Session.h"
#include "sim/NmeaGenerator.h"
#include "sim/SimFraming.h"
#include "sim/SimTransmitQueue.h"
#include "sim/SimulatedReceiver.h"
#include "sim/SirfBinary.h"
#include "sim/UartModel.h"

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The test's own NMEA check, independent of the receiver's helpers: "$" body "*" hh.
bool ChecksumValid(const QByteArray& line) {
    static const QRegularExpression form(R"(^\$([^*$]+)\*([0-9A-F]{2})$)");
    const auto m = form.match(QString::fromLatin1(line));
    if (!m.hasMatch()) return false;
    int x = 0;
    for (char c : m.captured(1).toLatin1()) x ^= uint8_t(c);
    return x == m.captured(2).toInt(nullptr, 16);
}

// Complete lines of a stream (CR LF cut off); a partial first or last line is left out.
QList<QByteArray> CompleteLines(const QByteArray& stream) {
    QList<QByteArray> lines = stream.split('\n');
    lines.removeLast();  // after the last LF
    if (!lines.isEmpty() && !stream.startsWith('$')) lines.removeFirst();
    for (QByteArray& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

QByteArray Field(const QByteArray& line, int index) {
    const QByteArray body = line.left(line.indexOf('*'));
    const QList<QByteArray> fields = body.split(',');
    return index < fields.size() ? fields[index] : QByteArray();
}

// ---------------------------------------------------------------------------------------------
// UART model

TEST(UartModel, MismatchedRatesGiveWhatARealUartDelivers) {
    // Expected bytes come from the reference algorithm evaluated in exact rational time.
    struct Case {
        const char* name;
        QByteArray burst;
        int sender, listener;
        QByteArray expectedStart;
        bool whole;
    };
    const QByteArray sirf = Hex("A0A20009090000000000000009B0B3").repeated(3);
    const Case cases[] = {
        {"9600 to 19200", "$GPGGA,", 9600, 19200, Hex("60 86 7e 98 00 99 7e 98 7e 98 06 98 e0 86"),
         true},
        {"4800 to 19200", "$GPGGA,", 4800, 19200, Hex("00 1e f0 c0 f8 00 1e 0f 00 e0 78 1e ff"),
         false},
        {"38400 to 115200", "$GPGGA,", 38400, 115200, Hex("00 e0 70 fe 00 1c 00 8e 1c"), false},
        {"19200 to 9600", "$GPGGA,", 19200, 9600, Hex("b9 be 9d f9"), true},
        {"115200 to 9600", "$GPGGA,", 115200, 9600, Hex("f4"), true},
        {"SiRF 4800 to 19200", sirf, 4800, 19200,
         Hex("00 00 f0 fc 80 00 1e ff 00 00 00 c0 78 e0 00 e0"), false},
        {"command 9600 to 38400", "$PMTK605*31\r\n", 9600, 38400,
         Hex("00 1e f0 c0 00 00 0f 78 1e ff"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray got = ResampleUart(c.burst, c.sender, c.listener, 20);
        if (c.whole)
            EXPECT_EQ(got.toHex(' '), c.expectedStart.toHex(' '));
        else
            EXPECT_EQ(got.left(c.expectedStart.size()).toHex(' '), c.expectedStart.toHex(' '));
    }
}

TEST(UartModel, LongBurstsDoNotDriftAndEqualRatesPassThrough) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    const QByteArray burst = all.repeated(40);  // 10240 bytes, 102400 bit times
    EXPECT_EQ(ResampleUart(burst, 9600, 9600), burst);
    EXPECT_EQ(ResampleUart(burst, 921600, 921600), burst);
    // A listener at exactly 8 times the rate sees each byte as a run of whole bytes whose
    // pattern depends on the byte alone; with drift the last copies would differ from the first.
    const QByteArray first = ResampleUart(all, 4800, 38400);
    const QByteArray longer = ResampleUart(burst, 4800, 38400);
    ASSERT_EQ(longer.size(), first.size() * 40);
    EXPECT_EQ(longer.right(first.size()), first);
    EXPECT_TRUE(ResampleUart("abc", 0, 9600).isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Framing helpers

TEST(SimFraming, BuildsAndChecksKnownFrames) {
    EXPECT_EQ(SimNmeaSentence("GPGGA,202640.000,4404.1306,N,12118.8515,W,2,10,0.98,1127.7,M,"
                              "-19.6,M,0000,0000"),
              "$GPGGA,202640.000,4404.1306,N,12118.8515,W,2,10,0.98,1127.7,M,-19.6,M,0000,0000*6C"
              "\r\n");
    EXPECT_EQ(SimNmeaSentence("PMTK605"), "$PMTK605*31\r\n");
    EXPECT_TRUE(SimNmeaChecksumOk("$PMTK605*31"));
    EXPECT_FALSE(SimNmeaChecksumOk("$PMTK605*32"));
    EXPECT_FALSE(SimNmeaChecksumOk("$PMTK605"));
    // Message 129 as the program sends it to switch a SiRF receiver to NMEA at 9600.
    const QByteArray payload =
        Hex("81 02 01 01 01 01 01 01 01 01 01 01 01 01 00 01 00 01 00 01 00 00 25 80");
    EXPECT_EQ(SimSirfFrame(payload), Hex("A0 A2 00 18") + payload + Hex("01 37 B0 B3"));
    EXPECT_EQ(SimSirfFrame(Hex("84 00")), Hex("A0 A2 00 02 84 00 00 84 B0 B3"));
}

TEST(SimFraming, HostInputCutsLinesAndFramesFromAnyChunking) {
    const QByteArray frame = Hex("A0 A2 00 02 84 00 00 84 B0 B3");
    const QByteArray badFrame = Hex("A0 A2 00 02 84 00 00 85 B0 B3");
    const QByteArray stream = "noise\x01$PMTK605*31\r\n" + frame + Hex("A0 A2 FF") +
                              "$$PSRF100,0,38400,8,1,0*3C\n" + badFrame + "$PART";
    for (int chunk : {1, 3, 7, int(stream.size())}) {
        SCOPED_TRACE(chunk);
        SimHostInput input;
        QList<SimHostMessage> got;
        for (int i = 0; i < stream.size(); i += chunk) got += input.Feed(stream.mid(i, chunk));
        ASSERT_EQ(got.size(), 4);
        EXPECT_EQ(got[0].bytes, "$PMTK605*31");
        EXPECT_EQ(got[1].kind, SimHostMessage::Kind::SirfFrame);
        EXPECT_EQ(got[1].bytes, Hex("84 00"));
        EXPECT_TRUE(got[1].checksumOk);
        EXPECT_EQ(got[2].bytes, "$PSRF100,0,38400,8,1,0*3C");  // a second '$' restarts the line
        EXPECT_FALSE(got[3].checksumOk);
    }
    SimHostInput flood;  // endless bytes without an end never pile up or crash
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(flood.Feed(QByteArray(1000, '$')).isEmpty());
}

TEST(SirfBinary, Message129GivesTheRateInBothForms) {
    EXPECT_EQ(SirfSwitchToNmeaBaud(
                  Hex("81 02 01 01 01 01 01 01 01 01 01 01 01 01 00 01 00 01 00 01 00 00 25 80")),
              9600);
    EXPECT_EQ(SirfSwitchToNmeaBaud(
                  Hex("81 02 01 01 00 01 01 01 05 01 01 01 00 01 00 01 00 01 00 01 00 00 12 C0")),
              4800);
    EXPECT_EQ(SirfSwitchToNmeaBaud(
                  Hex("81 02 01 01 00 01 01 01 05 01 01 01 00 01 00 01 00 01 00 01 00 01 C2 00")),
              115200);
    EXPECT_FALSE(SirfSwitchToNmeaBaud(Hex("81 02 01")).has_value());
    EXPECT_FALSE(SirfSwitchToNmeaBaud(Hex("84 00")).has_value());
}

// ---------------------------------------------------------------------------------------------
// Transmit queue

using std::chrono::microseconds;
using std::chrono::milliseconds;
using TxClock = SimTransmitQueue::Clock;

struct HandedOver {
    microseconds at;  // since the start
    QByteArray bytes;
};

// Everything the queue hands over, each chunk taken the moment it is due.
std::vector<HandedOver> TakeAll(SimTransmitQueue& queue, TxClock::time_point start, int deviceBaud,
                                int hostBaud) {
    std::vector<HandedOver> chunks;
    for (int guard = 0; !queue.IsEmpty() && guard < 100000; ++guard) {
        const TxClock::time_point due = queue.NextHandOver(deviceBaud);
        while (const std::optional<QByteArray> chunk = queue.TakeDue(due, deviceBaud, hostBaud))
            chunks.push_back({std::chrono::duration_cast<microseconds>(due - start), *chunk});
    }
    return chunks;
}

QByteArray Joined(const std::vector<HandedOver>& chunks) {
    QByteArray all;
    for (const HandedOver& c : chunks) all += c.bytes;
    return all;
}

TEST(SimTransmitQueue, BytesLeaveAtTheLineRateInAdapterSizedChunks) {
    struct Case {
        int baud;
        int bytes;
    };
    for (Case c : {Case{4800, 432}, Case{9600, 60}, Case{115200, 536}, Case{921600, 3000}}) {
        SCOPED_TRACE(c.baud);
        QByteArray burst;
        for (int i = 0; i < c.bytes; ++i) burst.append(char('A' + i % 26));
        SimTransmitQueue queue;
        const TxClock::time_point start = TxClock::now();
        queue.Enqueue(burst, start);
        const std::vector<HandedOver> chunks = TakeAll(queue, start, c.baud, c.baud);
        ASSERT_EQ(Joined(chunks), burst);
        EXPECT_GE(qsizetype(chunks.size()), c.bytes / SimTransmitQueue::kPacketBytes);
        EXPECT_GT(chunks.size(), 1u);
        qint64 before = 0;  // bytes handed over before this chunk
        for (const HandedOver& chunk : chunks) {
            ASSERT_FALSE(chunk.bytes.isEmpty());
            EXPECT_LE(chunk.bytes.size(), SimTransmitQueue::kPacketBytes);
            // No byte before it has finished on the line; none held past the adapter's latency.
            const qint64 through = before + chunk.bytes.size();
            EXPECT_GE(chunk.at, SimTransmitQueue::LineTime(through, c.baud)) << through;
            EXPECT_LE(chunk.at,
                      SimTransmitQueue::LineTime(before + 1, c.baud) + SimTransmitQueue::kLatency);
            before = through;
        }
        // The last byte reaches the host as it comes off the line.
        EXPECT_LE(chunks.back().at, SimTransmitQueue::LineTime(c.bytes, c.baud) + microseconds(1));
    }
    // 60 bytes at 9600: 62.5 ms on the line.
    EXPECT_EQ(SimTransmitQueue::LineTime(60, 9600), microseconds(62500));
}

TEST(SimTransmitQueue, BurstsQueueBehindEachOtherAndAnIdleLineStartsAfresh) {
    const int baud = 9600;
    SimTransmitQueue queue;
    const TxClock::time_point start = TxClock::now();
    const QByteArray epoch(100, 'e'), reply(50, 'r'), later(20, 'l');
    queue.Enqueue(epoch, start);
    // The reply comes while the epoch is on the line: it follows the epoch without a gap.
    const TxClock::time_point replyAt = start + milliseconds(50);
    QByteArray got;
    while (const std::optional<QByteArray> chunk = queue.TakeDue(replyAt, baud, baud))
        got += *chunk;
    EXPECT_FALSE(queue.TakeDue(replyAt, baud, baud).has_value());
    EXPECT_EQ(got, QByteArray(48, 'e'));  // what finished in 50 ms
    queue.Enqueue(reply, replyAt);
    const std::vector<HandedOver> rest = TakeAll(queue, start, baud, baud);
    EXPECT_EQ(got + Joined(rest), epoch + reply);
    EXPECT_GE(rest.back().at, SimTransmitQueue::LineTime(150, baud));
    EXPECT_LE(rest.back().at, SimTransmitQueue::LineTime(150, baud) + microseconds(1));
    // Once idle, the next burst starts when it is queued.
    const TxClock::time_point laterAt = start + milliseconds(500);
    queue.Enqueue(later, laterAt);
    const std::vector<HandedOver> last = TakeAll(queue, laterAt, baud, baud);
    EXPECT_EQ(Joined(last), later);
    EXPECT_GE(last.back().at, SimTransmitQueue::LineTime(20, baud));
    // A rate change mid-burst: the rest goes at the new rate from then on.
    queue.Enqueue(QByteArray(200, 'x'), laterAt);
    const TxClock::time_point switchAt = laterAt + milliseconds(20);
    while (queue.TakeDue(switchAt, baud, baud)) {
    }
    const qsizetype left = queue.QueuedBytes();
    EXPECT_EQ(left, 200 - 19);
    const std::vector<HandedOver> fast = TakeAll(queue, switchAt, 115200, 115200);
    EXPECT_EQ(Joined(fast), QByteArray(left, 'x'));
    EXPECT_LE(fast.back().at, SimTransmitQueue::LineTime(left, 115200) + microseconds(1));
}

TEST(SimTransmitQueue, AHostAtAnotherRateHearsTheResampledBurst) {
    const QByteArray burst = "$GPGGA,092653.00,2447.0587,N,12100.5908,E,1,08,1.0,63.2,M,,,*6E\r\n";
    struct Case {
        int device, host;
    };
    for (Case c : {Case{9600, 19200}, Case{38400, 115200}, Case{115200, 9600}}) {
        SCOPED_TRACE(c.host);
        SimTransmitQueue queue;
        const TxClock::time_point start = TxClock::now();
        queue.Enqueue(burst, start);
        const std::vector<HandedOver> chunks = TakeAll(queue, start, c.device, c.host);
        EXPECT_EQ(Joined(chunks), ResampleUart(burst, c.device, c.host));
        EXPECT_GE(chunks.back().at, SimTransmitQueue::LineTime(burst.size(), c.device));
    }
    // The host sets the receiver's rate mid-burst: from then on it reads the bytes as sent.
    SimTransmitQueue queue;
    const TxClock::time_point start = TxClock::now();
    queue.Enqueue(burst, start);
    while (queue.TakeDue(start + milliseconds(20), 9600, 19200)) {
    }
    const qsizetype left = queue.QueuedBytes();
    ASSERT_GT(left, 0);
    ASSERT_LT(left, burst.size());
    EXPECT_EQ(Joined(TakeAll(queue, start, 9600, 9600)), burst.right(left));
}

// ---------------------------------------------------------------------------------------------
// Epoch generator

struct GsvRun {
    int total = 0, inView = -1, entries = 0, next = 1;
    bool consistent = true;
};

TEST(NmeaGenerator, EpochHasEverySentenceWithConsistentSatellites) {
    const QDateTime utc(QDate(2026, 3, 14), QTime(9, 26, 53, 500), Qt::UTC);
    const SimEpochState state = SimEpochAt(SimScenario{}, utc, 60);
    ASSERT_TRUE(state.fixValid);
    const QList<QByteArray> lines = CompleteLines(GenerateEpoch(state));

    std::map<QByteArray, int> kinds;
    std::map<QByteArray, GsvRun> runs;
    QSet<QByteArray> gsaSystems;
    int usedInGsa = 0;
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(ChecksumValid(line)) << line.constData();
        const QByteArray address = Field(line, 0).mid(1);
        ++kinds[address];
        if (address.endsWith("GSV")) {
            GsvRun& run = runs[address.left(2)];
            const int total = Field(line, 1).toInt(), number = Field(line, 2).toInt();
            const int inView = Field(line, 3).toInt();
            const int fields = int(line.left(line.indexOf('*')).count(',')) + 1;
            const int entries = (fields - 5) / 4;  // address, 3 counts, signal ID, 4 per satellite
            run.consistent &= (run.total == 0 || run.total == total) && number == run.next &&
                              (run.inView < 0 || run.inView == inView) && (fields - 5) % 4 == 0;
            run.total = total;
            run.inView = inView;
            run.entries += entries;
            ++run.next;
        }
        if (address == "GNGSA") {
            gsaSystems << Field(line, 18);
            for (int i = 3; i <= 14; ++i) usedInGsa += Field(line, i).isEmpty() ? 0 : 1;
        }
    }
    for (const char* k : {"GNRMC", "GNGGA", "GNGSA", "GNVTG", "GNGLL"}) EXPECT_GE(kinds[k], 1) << k;
    EXPECT_EQ(gsaSystems, (QSet<QByteArray>{"1", "2", "3", "4", "5", "6"}));
    for (const char* talker : {"GP", "GL", "GA", "GB", "GQ", "GI"}) {
        SCOPED_TRACE(talker);
        const GsvRun& run = runs[talker];
        EXPECT_TRUE(run.consistent);
        EXPECT_GT(run.inView, 0);
        EXPECT_EQ(run.entries, run.inView);
        EXPECT_EQ(run.total, (run.inView + 3) / 4);
        EXPECT_EQ(run.next - 1, run.total);
    }
    const QByteArray gga = lines[1];
    EXPECT_EQ(Field(gga, 1), "092653.50");
    EXPECT_EQ(Field(gga, 6), "1");
    EXPECT_EQ(Field(gga, 7).toInt(), usedInGsa);
    // Near the fixed point: 24°47' N, 121°00.6' E, within the 12 m circle.
    EXPECT_NEAR(Field(gga, 2).toDouble(), 2447.0587, 0.01);
    EXPECT_NEAR(Field(gga, 4).toDouble(), 12100.5908, 0.01);
    EXPECT_EQ(Field(lines[0], 9), "140326");
}

TEST(NmeaGenerator, NoFixUntilTheTtffHasPassed) {
    SimScenario scenario;
    scenario.ttffSeconds = 5;
    const QDateTime utc(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const QList<QByteArray> lines = CompleteLines(GenerateEpoch(SimEpochAt(scenario, utc, 4.9)));
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("$GNRMC,092653.00,V,,,,,"));
    EXPECT_EQ(Field(lines[1], 6), "0");
    EXPECT_EQ(Field(lines[1], 2), "");
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(ChecksumValid(line)) << line.constData();
        if (line.contains("GSA,")) {
            EXPECT_EQ(Field(line, 2), "1");
        }
    }
    EXPECT_TRUE(SimEpochAt(scenario, utc, 5.0).fixValid);
}

TEST(NmeaGenerator, SlowLinesGetFewerSentencesThatStillFit) {
    const QDateTime utc(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::UTC);
    const SimEpochState state = SimEpochAt(SimScenario{}, utc, 60);
    const QByteArray full = GenerateEpoch(state);
    struct Case {
        int baud;
        double rate;
    };
    for (Case c : {Case{4800, 1}, Case{9600, 1}, Case{38400, 10}}) {
        SCOPED_TRACE(c.baud);
        SimNmeaFormat format;
        format.byteBudget = SimEpochByteBudget(c.baud, c.rate);
        const QByteArray epoch = GenerateEpoch(state, format);
        EXPECT_LE(epoch.size(), c.baud / 10 / c.rate);
        EXPECT_LT(epoch.size(), full.size());
        EXPECT_TRUE(epoch.startsWith("$GNRMC,"));
        EXPECT_TRUE(epoch.contains("$GNGGA,"));
        for (const QByteArray& line : CompleteLines(epoch)) EXPECT_TRUE(ChecksumValid(line));
    }
    SimNmeaFormat roomy;
    roomy.byteBudget = SimEpochByteBudget(115200, 1);
    EXPECT_EQ(GenerateEpoch(state, roomy), full);
}

// ---------------------------------------------------------------------------------------------
// The receiver on a pty

// A host that opens the slave with plain termios, as any serial program would.
class TermiosHost {
public:
    TermiosHost(const QString& path, speed_t speed) {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd_ < 0) return;
        termios t{};
        tcgetattr(fd_, &t);
        cfmakeraw(&t);
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        tcsetattr(fd_, TCSANOW, &t);
        tcflush(fd_, TCIOFLUSH);  // what queued up before the rate was set
    }
    ~TermiosHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool IsOpen() const { return fd_ >= 0; }
    void Write(const QByteArray& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), bytes.size());
    }
    // Reads until `done` holds for what was read or the time is up.
    QByteArray ReadUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(got) && std::chrono::steady_clock::now() < end) {
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0)
                got.append(buf, n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }
    QByteArray ReadFor(int ms) {
        return ReadUntil([](const QByteArray&) { return false; }, ms);
    }

    struct Read {
        std::chrono::steady_clock::time_point at;
        qsizetype end;  // size of the stream after this read
    };
    // Reads as soon as bytes arrive, noting when each read returned, until `done` holds for
    // what was read or the time is up.
    QByteArray ReadTimed(const std::function<bool(const QByteArray&)>& done, int timeoutMs,
                         std::vector<Read>* reads) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!done(got) && std::chrono::steady_clock::now() < end) {
            pollfd in = {fd_, POLLIN, 0};
            if (poll(&in, 1, 10) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) continue;
            got.append(buf, n);
            reads->push_back({std::chrono::steady_clock::now(), got.size()});
        }
        return got;
    }
    // Reads every `intervalMs` like a program's receive loop that is always a little behind:
    // `keepUnread` bytes stay in the tty each time, so its queue is never seen empty.
    QByteArray ReadBehind(int ms, int intervalMs, int keepUnread,
                          const std::function<void(const QByteArray&)>& onRead = {}) {
        QByteArray got;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            int waiting = 0;
            if (ioctl(fd_, FIONREAD, &waiting) != 0 || waiting <= keepUnread) continue;
            QByteArray buf(waiting - keepUnread, '\0');
            const ssize_t n = ::read(fd_, buf.data(), size_t(buf.size()));
            if (n > 0) got.append(buf.constData(), n);
            if (onRead) onRead(got);
        }
        return got + ReadFor(100);
    }

private:
    int fd_ = -1;
};

// When the bytes from `first` to `last` of a timed stream reached the host, and how many of
// them came after the read that brought `first`.
struct Arrival {
    std::chrono::microseconds span{0};  // from the read with `first` to the read with `last`
    qsizetype laterBytes = 0;
    int reads = 0;
};

Arrival ArrivalOf(const std::vector<TermiosHost::Read>& reads, qsizetype first, qsizetype last) {
    auto holding = [&](qsizetype at) {
        return std::find_if(reads.begin(), reads.end(),
                            [at](const TermiosHost::Read& r) { return r.end > at; });
    };
    const auto a = holding(first), b = holding(last);
    if (a == reads.end() || b == reads.end()) return {};
    return {std::chrono::duration_cast<std::chrono::microseconds>(b->at - a->at), last + 1 - a->end,
            int(b - a) + 1};
}

// Paced output cannot arrive much faster than its line time. The slack covers a receiver
// thread that wakes late and hands over what it owes at once.
void ExpectLineSpeed(const Arrival& arrival, int baud) {
    const auto lineTime = SimTransmitQueue::LineTime(arrival.laterBytes, baud);
    EXPECT_GE(arrival.span.count(), lineTime.count() * 7 / 10 - 2000)
        << arrival.laterBytes << " bytes after the first read";
    EXPECT_GT(arrival.reads, 1);
}

auto HasValidLines(int count) {
    return [count](const QByteArray& got) {
        int valid = 0;
        for (const QByteArray& l : CompleteLines(got)) valid += ChecksumValid(l) ? 1 : 0;
        return valid >= count;
    };
}

auto Contains(const QByteArray& what) {
    return [what](const QByteArray& got) { return got.contains(what); };
}

// A line that starts with `start` has arrived up to its CR LF (a reply comes in pieces).
auto HasWholeLine(const QByteArray& start) {
    return [start](const QByteArray& got) {
        const qsizetype at = got.indexOf(start);
        return at >= 0 && got.indexOf("\r\n", at) > 0;
    };
}

SimOptions Options(QString family, int baud, double rate = 1.0) {
    SimOptions o;
    o.family = std::move(family);
    o.baud = baud;
    o.rateHz = rate;
    o.ttffSeconds = 0;
    return o;
}

TEST(SimulatedReceiver, HostAtTheRightRateReadsValidNmea) {
    SimulatedReceiver sim(Options("generic", 9600));
    QString error;
    ASSERT_TRUE(sim.Start(&error)) << error.toStdString();
    ASSERT_TRUE(sim.SlavePath().startsWith("/dev/pts/"));
    TermiosHost host(sim.SlavePath(), B9600);
    ASSERT_TRUE(host.IsOpen());
    const QByteArray got = host.ReadUntil(HasValidLines(8), 4000);
    const QList<QByteArray> lines = CompleteLines(got);
    ASSERT_GE(lines.size(), 8);
    for (const QByteArray& l : lines) EXPECT_TRUE(ChecksumValid(l)) << l.constData();
    EXPECT_TRUE(got.contains("$GNRMC,"));
    EXPECT_TRUE(got.contains("$GNGGA,"));
    EXPECT_EQ(sim.HostBaud(), 9600);
}

TEST(SimulatedReceiver, HostAtAnotherRateGetsGarbage) {
    // A GPS-only receiver starts each burst with "$GPGGA,", so the 9600-baud signature that the
    // program looks for at 19200 must show up.
    SimulatedReceiver sim(Options("gps", 9600));
    ASSERT_TRUE(sim.Start());
    TermiosHost host(sim.SlavePath(), B19200);
    const QByteArray got = host.ReadUntil(Contains(Hex("60 86 7E 98 00 99")), 3500);
    EXPECT_TRUE(got.contains(Hex("60 86 7E 98 00 99"))) << got.toHex(' ').constData();
    EXPECT_FALSE(got.contains("$GP"));
    EXPECT_FALSE(got.contains("$GN"));
    EXPECT_EQ(sim.HostBaud(), 19200);
}

TEST(SimulatedReceiver, CustomRatesSetWithTermios2AreSeenExactly) {
    EnsureApplication();
    for (int rate : {921600, 250000}) {
        SCOPED_TRACE(rate);
        SimulatedReceiver sim(Options("generic", rate, 10));
        ASSERT_TRUE(sim.Start());
        QSerialPort port(sim.SlavePath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite));
        ASSERT_TRUE(port.setBaudRate(rate));
        port.clear();
        QByteArray got;
        WaitUntil(
            [&] {
                got += port.readAll();
                return HasValidLines(6)(got);
            },
            3000);
        EXPECT_TRUE(HasValidLines(6)(got)) << got.left(200).toHex(' ').constData();
        EXPECT_EQ(sim.HostBaud(), rate);
    }
}

TEST(SimulatedReceiver, AnswersItsFamilysVersionQueryOnly) {
    struct Case {
        const char* family;
        bool answers;
    };
    for (Case c : {Case{"mtk", true}, Case{"generic", false}}) {
        SCOPED_TRACE(c.family);
        SimulatedReceiver sim(Options(c.family, 115200, 10));
        ASSERT_TRUE(sim.Start());
        TermiosHost host(sim.SlavePath(), B115200);
        host.Write("$PMTK605*31\r\n");
        const QByteArray got = host.ReadUntil(HasWholeLine("$PMTK705"), c.answers ? 3000 : 1200);
        const qsizetype at = got.indexOf("$PMTK705");
        ASSERT_EQ(at >= 0, c.answers);
        if (c.answers) {
            const QByteArray line = got.mid(at, got.indexOf("\r\n", at) - at);
            EXPECT_TRUE(line.startsWith("$PMTK705,AXN_5.1.7_3333_19020118,0027,MC-GB,1.0*"));
            EXPECT_TRUE(ChecksumValid(line)) << line.constData();
        }
        EXPECT_TRUE(sim.ReceivedFromHost().contains("$PMTK605*31\r\n"));
    }
}

TEST(SimulatedReceiver, CommandsAtTheWrongRateAreNotUnderstood) {
    SimulatedReceiver sim(Options("mtk", 9600, 1));
    ASSERT_TRUE(sim.Start());
    TermiosHost host(sim.SlavePath(), B38400);
    host.Write("$PMTK605*31\r\n");
    ASSERT_TRUE(WaitUntil([&] { return sim.ReceivedFromHost().size() == 13; }, 2000));
    EXPECT_EQ(sim.ReceivedFromHost(), "$PMTK605*31\r\n");
    EXPECT_FALSE(sim.HeardFromHost().isEmpty());
    EXPECT_FALSE(sim.HeardFromHost().contains("PMTK"));
}

TEST(SimulatedReceiver, Message129SwitchesSirfBinaryToNmea) {
    struct Case {
        const char* name;
        QByteArray frame;
        int baud;
        speed_t speed;
    };
    const Case cases[] = {
        {"2-byte rate",
         Hex("A0 A2 00 18 81 02 01 01 01 01 01 01 01 01 01 01 01 01 00 01 00 01 00 01"
             " 00 00 25 80 01 37 B0 B3"),
         9600, B9600},
        {"3-byte rate",
         Hex("A0 A2 00 18 81 02 01 01 00 01 01 01 05 01 01 01 00 01 00 01 00 01 00 01"
             " 00 00 12 C0 01 67 B0 B3"),
         4800, B4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options = Options("sirf", 38400);
        options.sirfBinary = true;
        SimulatedReceiver sim(options);
        ASSERT_TRUE(sim.Start());
        {
            TermiosHost host(sim.SlavePath(), B38400);
            EXPECT_TRUE(host.ReadUntil(Contains(Hex("A0 A2 00 09 09")), 3000)
                            .contains(Hex("A0 A2 00 09 09")));
            EXPECT_TRUE(sim.InSirfBinary());
            host.Write(c.frame);
            ASSERT_TRUE(WaitUntil([&] { return !sim.InSirfBinary(); }, 2000));
        }
        EXPECT_EQ(sim.DeviceBaud(), c.baud);
        TermiosHost host(sim.SlavePath(), c.speed);
        EXPECT_TRUE(HasValidLines(2)(host.ReadUntil(HasValidLines(2), 3500)));
    }
}

TEST(SimulatedReceiver, SirfReceiverSwitchesToBinaryAndAnswersTheVersionPoll) {
    SimulatedReceiver sim(Options("sirf", 9600, 1));
    ASSERT_TRUE(sim.Start());
    TermiosHost nmeaHost(sim.SlavePath(), B9600);
    nmeaHost.Write(SimNmeaSentence("PSRF100,0,38400,8,1,0"));
    ASSERT_TRUE(WaitUntil([&] { return sim.InSirfBinary(); }, 2000));
    EXPECT_EQ(sim.DeviceBaud(), 38400);
    TermiosHost host(sim.SlavePath(), B38400);
    host.Write(Hex("A0 A2 00 02 84 00 00 84 B0 B3"));
    const QByteArray got = host.ReadUntil(Contains("GSD4e_"), 2000);
    const qsizetype version = got.indexOf("GSD4e_");
    ASSERT_GE(version, 7) << got.toHex(' ').constData();
    // Message 6: A0 A2, length, id 6, the two string lengths, then the version string.
    EXPECT_EQ(got.mid(version - 7, 2), Hex("A0 A2"));
    EXPECT_EQ(uint8_t(got[version - 3]), 6);
}

TEST(SimulatedReceiver, RestartLosesTheFixForTheTtff) {
    SimOptions options = Options("generic", 115200, 10);
    options.ttffSeconds = 1;
    SimulatedReceiver sim(options);
    ASSERT_TRUE(sim.Start());
    TermiosHost host(sim.SlavePath(), B115200);
    auto fixState = [&](const QByteArray& status) {
        return host.ReadUntil(
            [&](const QByteArray& got) {
                const qsizetype rmc = got.lastIndexOf("$GNRMC,");
                return rmc >= 0 && got.indexOf("\r\n", rmc) > 0 &&
                       Field(got.mid(rmc, got.indexOf("\r\n", rmc) - rmc), 2) == status;
            },
            3000);
    };
    EXPECT_TRUE(fixState("A").contains(",A,"));
    sim.Restart();
    EXPECT_TRUE(fixState("V").contains("RMC"));
    EXPECT_TRUE(fixState("A").contains("RMC"));
}

TEST(SimulatedReceiver, AReplyTakesItsLineTimeAndArrivesOverSeveralReads) {
    SimulatedReceiver sim(Options("mtk", 9600, 1));
    ASSERT_TRUE(sim.Start());
    TermiosHost host(sim.SlavePath(), B9600);
    host.Write("$PMTK605*31\r\n");
    std::vector<TermiosHost::Read> reads;
    const QByteArray got = host.ReadTimed(HasWholeLine("$PMTK705"), 4000, &reads);
    const qsizetype first = got.indexOf("$PMTK705");
    ASSERT_GE(first, 0);
    const qsizetype last = got.indexOf("\r\n", first) + 1;
    EXPECT_TRUE(ChecksumValid(got.mid(first, last - 1 - first)));
    // 52 bytes: 54 ms at 9600 baud.
    ExpectLineSpeed(ArrivalOf(reads, first, last), 9600);
}

TEST(SimulatedReceiver, EpochsAtSlowRatesArePacedByTheLine) {
    for (int baud : {4800, 9600}) {
        SCOPED_TRACE(baud);
        SimulatedReceiver sim(Options("generic", baud, 1));
        ASSERT_TRUE(sim.Start());
        TermiosHost host(sim.SlavePath(), baud == 4800 ? B4800 : B9600);
        std::vector<TermiosHost::Read> reads;
        // Up to the start of the third epoch seen: the second one is whole.
        const QByteArray got = host.ReadTimed(
            [](const QByteArray& g) { return g.count("$GNRMC,") >= 3; }, 4500, &reads);
        const qsizetype first = got.indexOf("$GNRMC,", got.indexOf("$GNRMC,") + 1);
        const qsizetype next = got.indexOf("$GNRMC,", first + 1);
        ASSERT_GT(next, first);
        ASSERT_GT(first, 0);
        // The epoch fills most of its second on such a line (432 or 864 bytes).
        EXPECT_GT(next - first, baud / 10 / 2);
        ExpectLineSpeed(ArrivalOf(reads, first, next - 1), baud);
    }
}

// A host that reads steadily but always leaves some bytes in the tty still gets every line
// whole, across an identification-like exchange, at the full 10 Hz of a fast line.
TEST(SimulatedReceiver, HostReadingBehindGetsTheWholeStreamAndTheReply) {
    SimulatedReceiver sim(Options("mtk", 115200, 10));
    ASSERT_TRUE(sim.Start());
    TermiosHost host(sim.SlavePath(), B115200);
    bool asked = false;
    const QByteArray got = host.ReadBehind(2500, 30, 16, [&](const QByteArray& g) {
        if (!asked && g.size() > 3000) {
            host.Write("$PMTK605*31\r\n");
            asked = true;
        }
    });
    ASSERT_TRUE(asked);
    EXPECT_FALSE(got.contains("$$"));
    const QList<QByteArray> lines = CompleteLines(got);
    int epochs = 0, replies = 0;
    bool inEpoch = false, vtgSeen = false;
    for (const QByteArray& line : lines) {
        ASSERT_TRUE(ChecksumValid(line)) << line.constData();
        if (line.startsWith("$GNGGA,")) {
            EXPECT_TRUE(!inEpoch || vtgSeen) << "epoch without VTG before " << line.constData();
            inEpoch = true;
            vtgSeen = false;
            ++epochs;
        }
        vtgSeen |= line.startsWith("$GNVTG,");
        replies += line.startsWith("$PMTK705,") ? 1 : 0;
    }
    EXPECT_EQ(replies, 1);
    EXPECT_GE(epochs, 18);  // of 25 in 2.5 s
}

// A host that stops reading does not stall the receiver: it keeps answering, and output left
// unread for longer than the stale-input time is dropped, so the host does not read old epochs.
TEST(SimulatedReceiver, HostThatStopsReadingLosesOnlyStaleOutput) {
    SimulatedReceiver sim(Options("mtk", 115200, 10));
    ASSERT_TRUE(sim.Start());
    TermiosHost host(sim.SlavePath(), B115200);
    ASSERT_TRUE(HasValidLines(3)(host.ReadUntil(HasValidLines(3), 3000)));
    QThread::msleep(4000);
    const QDateTime resumed = QDateTime::currentDateTimeUtc();
    host.Write("$PMTK605*31\r\n");
    const QByteArray got = host.ReadUntil(HasWholeLine("$PMTK705,"), 3000);
    EXPECT_TRUE(got.contains("$PMTK705,"));
    // The oldest whole epoch read: its GGA time is at most the stale-input time old.
    const QList<QByteArray> lines = CompleteLines(got);
    const auto gga = std::find_if(lines.begin(), lines.end(),
                                  [](const QByteArray& l) { return l.startsWith("$GNGGA,"); });
    ASSERT_NE(gga, lines.end());
    const QTime sent = QTime::fromString(QString::fromLatin1(Field(*gga, 1)), "hhmmss.zzz");
    ASSERT_TRUE(sent.isValid()) << gga->constData();
    const int ageMs = (sent.msecsTo(resumed.time()) + 86400000) % 86400000;
    EXPECT_LT(ageMs, 2500) << gga->constData();
}

// The program's one-second step may run right after it recognised NMEA, while the first
// batch is still waiting to be cut into lines; it cuts a batch longer than 512 bytes short. An
// epoch that reached the program whole lost its VTG there and left a '$' in front of the next
// GGA; paced delivery never hands the program that much in one batch.
TEST(SimulatedReceiver, ProgramShowsWholeEpochsAcrossIdentification) {
    EnsureApplication();
    SimOptions options = Options("mtk", 38400, 1);
    options.ttffSeconds = 5;
    SimulatedReceiver sim(options);
    ASSERT_TRUE(sim.Start());
    ScriptedPrompts prompts;
    Session session(prompts);
    session.SelectPort(sim.SlavePath(), 38400);
    session.ToggleConnection();
    ASSERT_TRUE(session.IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return session.Pipeline().State() == PsNmea; }, 5000));
    session.OnSecondTick();
    ASSERT_TRUE(WaitUntil([&] { return session.Model().identity.identified; }, 15000));
    RunEventsFor(2500);
    session.ToggleConnection();

    int epochs = 0;
    bool vtgSeen = true;
    for (size_t i = 0; i < session.Monitor().Count(); ++i) {
        const QByteArray& line = session.Monitor().Line(i);
        if (!line.startsWith('$')) continue;  // notices and the program's own commands
        EXPECT_TRUE(ChecksumValid(line)) << line.constData();
        if (line.startsWith("$GNGGA,")) {
            EXPECT_TRUE(vtgSeen) << "epoch without VTG before " << line.constData();
            vtgSeen = false;
            ++epochs;
        }
        vtgSeen |= line.startsWith("$GNVTG,");
    }
    EXPECT_GE(epochs, 3);
}

TEST(SimulatedReceiver, ProgramServesOnALinkUntilTerminated) {
    EnsureApplication();
    QTemporaryDir dir;
    const QString link = dir.filePath("gps0");
    QFile::link("/nonexistent", link);  // a stale link from an earlier run is replaced
    QProcess sim;
    sim.start(BuildPath("gpswisp-sim"), {"--family", "mtk", "--baud", "38400", "--link", link});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return sim.canReadLine(); }, 5000));
    EXPECT_EQ(QString::fromLocal8Bit(sim.readLine()).trimmed(), link);
    EXPECT_TRUE(QFile::symLinkTarget(link).startsWith("/dev/pts/"));
    {
        TermiosHost host(link, B38400);
        EXPECT_TRUE(HasValidLines(3)(host.ReadUntil(HasValidLines(3), 3500)));
    }
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 0);
    EXPECT_FALSE(QFileInfo(link).isSymLink());

    QProcess bad;
    bad.start(BuildPath("gpswisp-sim"), {"--family", "nosuch"});
    ASSERT_TRUE(bad.waitForFinished(5000));
    EXPECT_NE(bad.exitCode(), 0);
    EXPECT_TRUE(bad.readAllStandardError().contains("nosuch"));
}

}  // namespace

// Like a UART nobody listens to: what the receiver sends while the port is closed is lost,
// so a host never reads bytes that went out before it opened the port.
TEST(SimulatedReceiver, OutputWhileThePortIsClosedIsLost) {
    SimulatedReceiver sim(Options("generic", 115200, 1));
    ASSERT_TRUE(sim.Start());
    sim.SendBurst("BEFORE-OPEN\r\n");
    QThread::msleep(100);
    TermiosHost host(sim.SlavePath(), B115200);
    sim.SendBurst("AFTER-OPEN\r\n");
    const QByteArray got = host.ReadUntil(Contains("AFTER-OPEN"), 2000);
    EXPECT_TRUE(got.contains("AFTER-OPEN"));
    EXPECT_FALSE(got.contains("BEFORE-OPEN"));
}
