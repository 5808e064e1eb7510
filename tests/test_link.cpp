// The receiver port over a real pseudo-terminal (the test plays the receiver on the master side)
// and the pure helpers of port discovery.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLockFile>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

// The kernel's termios2 (for TCGETS2) clashes with glibc's <termios.h>, which <pty.h> pulls in,
// so the pair is opened the way openpty() does it: posix_openpt, grantpt, unlockpt, ptsname.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "TestSupport.h"
#include "link/PortDiscovery.h"
#include "link/PortWriter.h"
#include "link/ReceiverPort.h"
#include "model/ReceiverFamily.h"

namespace {

class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        char name[128] = {};
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
            ::ptsname_r(master_, name, sizeof name) != 0)
            return;
        path_ = QString::fromLocal8Bit(name);
        // Held by the test so the tty's settings can be read whatever the port does.
        slave_ = ::open(name, O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        CloseMaster();
        if (slave_ >= 0) ::close(slave_);
    }
    bool Ok() const { return master_ >= 0 && slave_ >= 0; }
    QString Path() const { return path_; }

    // Input and output speed of the tty as the kernel holds them.
    std::pair<unsigned, unsigned> Speeds() const {
        struct termios2 tio {};
        if (::ioctl(slave_, TCGETS2, &tio) != 0) return {0, 0};
        return {tio.c_ispeed, tio.c_ospeed};
    }

    // What the master can take now; the rest is for a later call.
    qsizetype WriteSome(QByteArrayView bytes) {
        const ssize_t n = ::write(master_, bytes.data(), size_t(bytes.size()));
        return n > 0 ? qsizetype(n) : 0;
    }
    QByteArray ReadAvailable() {
        QByteArray out;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, qsizetype(n));
        return out;
    }
    // Reads from the master until `count` bytes came or the time-out passed.
    QByteArray Read(qsizetype count, int timeoutMs) {
        QByteArray out;
        QDeadlineTimer deadline(timeoutMs);
        while (out.size() < count && !deadline.hasExpired()) {
            pollfd pfd{master_, POLLIN, 0};
            ::poll(&pfd, 1, int(std::max<qint64>(1, deadline.remainingTime())));
            out += ReadAvailable();
        }
        return out;
    }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    // Stops and restarts the tty's output, as an XOFF does (tcflow TCOOFF / TCOON): the port
    // then takes no byte at all until restarted.
    bool SuspendOutput(bool suspend) {
        return ::ioctl(slave_, TCXONC, suspend ? TCOOFF : TCOON) == 0;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    QString path_;
};

class LinkOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(pty.Ok());
        port.SetPortName(pty.Path());
    }
    void Open() {
        QString error;
        ASSERT_TRUE(port.OpenPort(&error)) << error.toStdString();
    }
    Pty pty;
    ReceiverPort port;
};

TEST_F(LinkOnPty, RatesReachTheTtyExactlyWhenOpeningAndWhileOpen) {
    struct Case {
        qint32 rate;
        bool custom;
    };
    const Case cases[] = {{921600, true}, {115200, false}, {250000, true},
                          {4800, false},  {14400, false},  {230400, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        port.SetPortBaud(c.rate);
        Open();
        EXPECT_EQ(port.GetPortBaud(), c.rate);
        EXPECT_EQ(port.IsCustomRate(), c.custom);
        EXPECT_EQ(pty.Speeds(), std::make_pair(unsigned(c.rate), unsigned(c.rate)));
        port.ClosePort();
    }
    // The baud detection switches the open port from one rate to the next.
    port.SetPortBaud(9600);
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        port.SetPortBaud(c.rate);
        EXPECT_EQ(port.GetPortBaud(), c.rate);
        EXPECT_EQ(pty.Speeds(), std::make_pair(unsigned(c.rate), unsigned(c.rate)));
    }
}

TEST_F(LinkOnPty, OpenPortHasNoLineErrorsEvenWithoutModemLines) {
    // A pty refuses RTS and DTR; the port still opens and reports a clean line.
    Open();
    EXPECT_TRUE(port.IsRTSEnabled());
    EXPECT_TRUE(port.IsDTREnabled());
    const PortLineErrorReport report = port.PortLineErrors();
    EXPECT_EQ(report.flags, 0u);
    EXPECT_EQ(report.text, QStringLiteral("<Ok>"));
    EXPECT_FALSE(port.SetGpio01());
}

// Where the serial port library keeps a device's lock: the first usable of the usual lock
// folders, named after the port ("/dev/pts/3" -> "LCK..pts_3").
QString SerialLockPath(const QString& device) {
    const char* folders[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                             "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock"};
    QString name = device;
    if (name.startsWith("/dev/")) name = name.mid(5);
    name.replace('/', '_');
    for (const char* folder : folders) {
        const QFileInfo info(QString::fromLatin1(folder));
        if (info.isDir() && info.isReadable() && info.isWritable())
            return info.filePath() + "/LCK.." + name;
    }
    return {};
}

// A program that closes a device drops its lock a moment after the device: the open waits that
// moment out, and a lock that stays makes the open fail with a message.
TEST_F(LinkOnPty, OpenWaitsOutALockBeingReleasedAndRefusesOneThatStays) {
    const QString lockPath = SerialLockPath(pty.Path());
    if (lockPath.isEmpty()) GTEST_SKIP() << "no lock folder on this machine";
    QLockFile lock(lockPath);
    ASSERT_TRUE(lock.tryLock(0)) << lockPath.toStdString();
    QString error;
    EXPECT_FALSE(port.OpenPort(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(port.IsOpen());

    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        lock.unlock();
    });
    const bool opened = port.OpenPort(&error);
    releaser.join();
    EXPECT_TRUE(opened) << error.toStdString();
    EXPECT_TRUE(port.IsOpen());
}

TEST(SendEcho, BinaryDialectsAndNonTextInHexTextWithoutLineEnds) {
    struct Case {
        int family;
        QByteArray data;
        QByteArray echo;
    };
    const Case cases[] = {
        {FamUblox, QByteArray("\xB5\x62", 2), "  <ublox CMD:[B562], Len:2>"},
        {FamUblox, "$PUBX,00*33\r\n", "  <ublox CMD:[24505542582C30302A33330D0A], Len:13>"},
        {FamHED, "AB", "  <HED CMD:[4142], Len:2>"},
        {FamMTK, QByteArray("\x04\x24\x0B\x00", 4), "  <MTK CMD:[04240B00], Len:4>"},
        {FamMTK, "~X", "  <MTK CMD:[7E58], Len:2>"},  // 126 is past the printable range
        {FamUnknown, QByteArray("\x1F", 1), "  <unknow CMD:[1F], Len:1>"},
        {FamMTK, "$PMTK101*32\r\n", "  <$PMTK101*32>"},
        {FamSiRF, "}A", "  <}A>"},
        {FamSiRF, "\r\n$PSRF100*0C\r\n", "  <$PSRF100*0C>"},  // a leading CR is text
        {FamSiRF, "A\rB\nC\r\n", "  <A\rB\nC>"},              // only CR LF pairs go
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.echo.toStdString());
        EXPECT_EQ(SendEchoText(c.family, c.data), c.echo);
    }
}

TEST_F(LinkOnPty, SendWritesEveryByteAndEchoesOnlyWhenAsked) {
    QList<QByteArray> echoes;
    int family = FamUblox;
    port.SetEchoSink([&](const QByteArray& echo) { echoes << echo; });
    port.SetFamilySource([&] { return family; });

    EXPECT_FALSE(port.SendToReceiver("$PMTK000*32\r\n"));  // not open yet
    Open();
    EXPECT_FALSE(port.SendToReceiver({}));
    EXPECT_TRUE(echoes.isEmpty());

    port.SetEchoEnabled(true);
    const QByteArray ubx("\xB5\x62\x06\x04\x04\x00\x00\x00\x02\x00\x10\x68", 12);
    EXPECT_TRUE(port.SendToReceiver(ubx));
    EXPECT_EQ(pty.Read(ubx.size(), 2000), ubx);
    family = FamMTK;
    EXPECT_TRUE(port.SendToReceiver("$PMTK101*32\r\n"));
    EXPECT_EQ(pty.Read(13, 2000), QByteArray("$PMTK101*32\r\n"));
    port.SetEchoEnabled(false);
    EXPECT_TRUE(port.SendToReceiver("$PMTK102*31\r\n"));
    EXPECT_EQ(pty.Read(13, 2000), QByteArray("$PMTK102*31\r\n"));

    EXPECT_EQ(echoes, (QList<QByteArray>{"  <ublox CMD:[B56206040400000002001068], Len:12>",
                                         "  <$PMTK101*32>"}));
    // Counted once the driver took the bytes, which the writer thread sees just after the
    // reader may already have them.
    EXPECT_TRUE(WaitUntil([&] { return port.BytesSent() == quint64(12 + 13 + 13); }, 2000))
        << port.BytesSent();

    port.ClosePort();
    EXPECT_FALSE(port.SendToReceiver("$PMTK000*32\r\n"));
}

TEST_F(LinkOnPty, ConcurrentWritersNeverInterleaveTheirMessages) {
    // Four worker threads (an RTCM stream, say) and the port's own thread send at once.
    constexpr int kWriters = 5;
    constexpr int kMessages = 10;
    constexpr int kLength = 200;
    auto message = [](int writer, int seq) {
        QByteArray m(kLength, char('a' + writer));
        m[0] = char('0' + writer);
        m[1] = char('0' + seq);
        return m;
    };
    Open();
    std::atomic<int> sent{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int w = 1; w < kWriters; ++w) {
        workers.emplace_back([&, w] {
            for (int s = 0; s < kMessages; ++s)
                (port.SendToReceiver(message(w, s)) ? sent : failed)++;
        });
    }
    QByteArray received;
    int ownSeq = 0;
    const bool done = WaitUntil(
        [&] {
            if (ownSeq < kMessages) (port.SendToReceiver(message(0, ownSeq++)) ? sent : failed)++;
            received += pty.ReadAvailable();
            return received.size() >= kWriters * kMessages * kLength;
        },
        20000);
    for (auto& t : workers) t.join();
    ASSERT_TRUE(done) << received.size();
    EXPECT_EQ(sent.load(), kWriters * kMessages);
    EXPECT_EQ(failed.load(), 0);
    ASSERT_EQ(received.size(), kWriters * kMessages * kLength);

    int nextSeq[kWriters] = {};
    for (qsizetype at = 0; at < received.size(); at += kLength) {
        const QByteArray chunk = received.mid(at, kLength);
        const int writer = chunk[0] - '0';
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << at;
        EXPECT_EQ(chunk, message(writer, nextSeq[writer])) << "at " << at;
        ++nextSeq[writer];
    }
}

// A port whose output is suspended (XOFF, a stuck adapter) must not hold up the event loop:
// sends return at once, their failure is reported when their time-out passes, and once the line
// moves again nothing of the failed messages trails into the next one.
TEST_F(LinkOnPty, SuspendedOutputNeverHoldsUpTheCallers) {
    QStringList failures;
    QObject::connect(&port, &ReceiverPort::WriteFailed, &port,
                     [&](const QString& reason) { failures << reason; });
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    port.SetPortBaud(9600);
    Open();
    ASSERT_TRUE(pty.SuspendOutput(true));

    constexpr int kSends = 8;
    const QByteArray command("$PMTK000*32\r\n");
    qint64 slowest = 0;
    for (int i = 0; i < kSends; ++i) {
        QElapsedTimer call;
        call.start();
        EXPECT_TRUE(port.SendToReceiver(command)) << i;
        slowest = std::max(slowest, call.elapsed());
        RunEventsFor(20);
    }
    // One from another thread, as the correction stream writes.
    QElapsedTimer foreignCall;
    foreignCall.start();
    bool foreignQueued = false;
    std::thread([&] { foreignQueued = port.SendToReceiver(command); }).join();
    slowest = std::max(slowest, foreignCall.elapsed());
    EXPECT_TRUE(foreignQueued);
    EXPECT_LT(slowest, 100);
    // Beyond the queue's bound a send is refused at once.
    EXPECT_FALSE(port.SendToReceiver(QByteArray(PortWriter::kMaxQueuedBytes, 'x')));

    const int ticksBefore = ticks;
    RunEventsFor(300);
    EXPECT_GE(ticks - ticksBefore, 10) << "the event loop stalled";

    // Each message fails within its own write time-out (2 s plus its line time at 9600 baud).
    ASSERT_TRUE(WaitUntil([&] { return failures.size() == kSends + 1; }, 6000)) << failures.size();
    EXPECT_EQ(port.WriteFailures(), quint64(kSends + 1));
    EXPECT_TRUE(failures.first().contains("time-out")) << failures.first().toStdString();
    EXPECT_EQ(port.BytesSent(), 0u);
    EXPECT_TRUE(port.PortLineErrors().flags & LineErrTxFull);
    EXPECT_TRUE(pty.ReadAvailable().isEmpty());

    ASSERT_TRUE(pty.SuspendOutput(false));
    EXPECT_TRUE(port.SendToReceiver("$PMTK101*32\r\n"));
    EXPECT_EQ(pty.Read(13, 2000), QByteArray("$PMTK101*32\r\n"));
    RunEventsFor(50);
    EXPECT_TRUE(pty.ReadAvailable().isEmpty());
    EXPECT_EQ(failures.size(), kSends + 1);
}

TEST_F(LinkOnPty, ClosingDropsWhatAStuckPortHoldsAndSaysSo) {
    QStringList failures;
    QObject::connect(&port, &ReceiverPort::WriteFailed, &port,
                     [&](const QString& reason) { failures << reason; });
    Open();
    ASSERT_TRUE(pty.SuspendOutput(true));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(port.SendToReceiver("$PMTK000*32\r\n"));
    QElapsedTimer closing;
    closing.start();
    port.ClosePort();
    EXPECT_LT(closing.elapsed(), 1000);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.SendToReceiver("$PMTK000*32\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return failures.size() == 3; }, 2000)) << failures.size();
    EXPECT_EQ(port.WriteFailures(), 3u);

    // The next connection starts with an empty queue.
    ASSERT_TRUE(pty.SuspendOutput(false));
    Open();
    EXPECT_TRUE(port.SendToReceiver("$PMTK101*32\r\n"));
    EXPECT_EQ(pty.Read(13, 2000), QByteArray("$PMTK101*32\r\n"));
    RunEventsFor(50);
    EXPECT_TRUE(pty.ReadAvailable().isEmpty());
    EXPECT_EQ(failures.size(), 3);
}

TEST_F(LinkOnPty, NotificationsAnnounceWhatReadPortThenDelivers) {
    // More than the port's read buffer holds, sent while nobody reads (as during a transfer
    // that reads the port itself): the excess waits in the tty, nothing is lost, and the
    // notifications resume once the port is read again.
    QByteArray burst;
    for (int i = 0; i < 30000; ++i) burst += char(i * 7 + i / 251);
    QByteArray received;
    qint64 largest = 0;
    bool shortRead = false;
    bool reading = false;
    QObject::connect(&port, &ReceiverPort::DataWaiting, &port, [&](qint64 count) {
        largest = std::max(largest, count);
        if (!reading) return;
        const QByteArray bytes = port.ReadPort(count);
        shortRead |= bytes.size() != count;
        received += bytes;
    });
    Open();
    qsizetype written = 0;
    auto pump = [&] { written += pty.WriteSome(QByteArrayView(burst).sliced(written)); };
    WaitUntil(
        [&] {
            pump();
            return written == burst.size();
        },
        500);
    EXPECT_LE(port.BytesWaiting(), 10240);

    reading = true;
    received += port.ReadPort(port.BytesWaiting());
    ASSERT_TRUE(WaitUntil(
        [&] {
            pump();
            return received.size() >= burst.size();
        },
        10000))
        << received.size();
    EXPECT_EQ(received, burst);
    EXPECT_FALSE(shortRead);
    EXPECT_LE(largest, 10240);
}

TEST_F(LinkOnPty, PurgeInputDropsWhatWasWaiting) {
    Open();
    pty.WriteSome("stale");
    ASSERT_TRUE(WaitUntil([&] { return port.BytesWaiting() == 5; }, 2000));
    port.PurgeInput();
    EXPECT_EQ(port.BytesWaiting(), 0);
    pty.WriteSome("fresh");
    ASSERT_TRUE(WaitUntil([&] { return port.BytesWaiting() == 5; }, 2000));
    EXPECT_EQ(port.ReadPort(100), QByteArray("fresh"));
}

TEST_F(LinkOnPty, LosingTheDeviceClosesThePortAndSaysWhich) {
    QStringList lost;
    QObject::connect(&port, &ReceiverPort::PortLost, &port,
                     [&](const QString& name) { lost << name; });
    Open();
    pty.CloseMaster();  // what an unplugged adapter looks like from the tty side
    ASSERT_TRUE(WaitUntil([&] { return !lost.isEmpty(); }, 3000));
    RunEventsFor(100);
    EXPECT_EQ(lost, QStringList{pty.Path()});
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.SendToReceiver("$PMTK000*32\r\n"));
}

TEST(PortLineErrors, NamesTheSetFlagsInBitOrder) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "<Ok>"},
        {LineErrFrame, "<ComError:Frame>"},
        {LineErrIO, "<ComError:IO>"},
        {LineErrTxFull | LineErrFrame | LineErrOverrun, "<ComError:Frame Overrun TxFull>"},
        {0xFF, "<ComError:Frame Parity Overrun Break IO Mode RxOver TxFull>"},
        {0x100, "<Ok>"},  // no such flag
    };
    for (const auto& [flags, text] : cases) EXPECT_EQ(PortLineErrorText(flags), text) << flags;
}

TEST(PortDiscovery, PortNumberIsTheLastComNumberOfOneToThreeDigits) {
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"USB-SERIAL CH340 (COM12)", 12},
        {"Prolific USB-to-Serial Comm Port (COM3)", 3},
        {"Bridge (COM3) x (COM4)", 4},
        {"Port (COM255)", 255},
        {"Port (COM1234)", std::nullopt},
        {"Port (COM)", std::nullopt},
        {"Bluetooth link (LPT1)", std::nullopt},
        {"Port (COM3) (note)", std::nullopt},  // the last ")" closes something else
        {"Port (COM1A)", std::nullopt},
        {"Port (COM7", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(PortNumberFromFriendlyName(QString::fromLatin1(name)), number) << name;
}

TEST(PortDiscovery, CompareReportsRemovedOrAddedPortsByLineCount) {
    struct Case {
        const char* oldList;
        const char* newList;
        QStringList removed;
        QStringList added;
    };
    const Case cases[] = {
        {"ttyS0\r\nttyUSB0\r\n", "ttyS0\r\nttyUSB0\r\n", {}, {}},
        {"ttyS0\r\nttyUSB0\r\nttyUSB1\r\n", "ttyUSB1\r\n", {"ttyS0", "ttyUSB0"}, {}},
        {"ttyUSB0\r\n", "", {"ttyUSB0"}, {}},
        {"ttyS0\r\n", "ttyACM0\r\nttyS0\r\nttyUSB0\r\n", {}, {"ttyACM0", "ttyUSB0"}},
        {"", "ttyUSB0\r\n", {}, {"ttyUSB0"}},
        {"ttyS0\r\nttyUSB0\r\n", "ttyS0\r\nttyUSB1\r\n", {}, {}},  // same length: no report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.oldList) + " -> " + c.newList);
        const PortListChange change = ComparePortLists(c.oldList, c.newList);
        EXPECT_EQ(change.removed, c.removed);
        EXPECT_EQ(change.added, c.added);
        EXPECT_EQ(change.changed(), !c.removed.isEmpty() || !c.added.isEmpty());
    }
    EXPECT_EQ(PortRemovedNotice("ttyUSB0"), QStringLiteral(" (ttyUSB0) Remove !   "));
    EXPECT_EQ(PortPluggedNotice("ttyUSB0"), QStringLiteral(" (ttyUSB0) Plug In !   "));
}

}  // namespace
