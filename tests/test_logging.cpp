// The text log, the raw capture and the log writer thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "TestSupport.h"
#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "pipeline/MonitorModel.h"
#include "pipeline/ReceivePipeline.h"
#include "record/LogRecorder.h"
#include "views/StatusBarModel.h"

using namespace std::chrono_literals;

namespace {
// Returns an empty array when the file cannot be opened, so a missing file fails a comparison with
// expected content instead of stopping the test.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each sentence carries its index, so a content check catches lost, doubled or reordered lines
// alike.
QByteArray Line(int i) {
    return "$GPTXT,01,01,02,line " + QByteArray::number(i);
}

// Lines first..last as the log file holds them.
QByteArray LinesText(int first, int last) {
    QByteArray text;
    // Every line ends in CR LF, the terminator the log file is expected to hold; LinesText(1, 3)
    // is three sentences, each followed by "\r\n".
    for (int i = first; i <= last; ++i) text += Line(i) + "\r\n";
    return text;
}

// Holds the writer back before each block until the test opens it (bounded).
struct WriterLatch {
    // Fulfilled once by Open; std::promise allows set_value only once, so Open must be called a
    // single time.
    std::promise<void> release;
    // Declared after release, so the promise already exists when get_future runs here; swapping
    // the two fields would call get_future on a promise that is not yet constructed.
    std::shared_future<void> opened = release.get_future().share();
    // Counts gate calls, which tells the test that the writer has taken a block and is parked
    // before writing it.
    std::atomic<int> arrived{0};
    // Set when the 10 s bound expires before Open, so a stuck test fails instead of hanging the
    // writer forever.
    std::atomic<bool> timedOut{false};

    // The closure captures this, so the latch must outlive every call the writer makes through the
    // gate.
    std::function<void()> Gate() {
        return [this] {
            ++arrived;
            // Once the latch is open, wait_for returns at once, so blocks after the first pass
            // straight through.
            if (opened.wait_for(10s) != std::future_status::ready) timedOut = true;
        };
    }
    void Open() { release.set_value(); }
};

class Logging : public ::testing::Test {
protected:
    // Each host callback reads its fixture field through this when it is called, so a test changes
    // the port, baud or flags just by assigning the field before it acts.
    void SetUp() override {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        host.portName = [this] { return port; };
        host.portBaud = [this] { return baud; };
        host.connected = [this] { return connected; };
        host.identified = [this] { return identified; };
        // Part of this title appears in the raw capture header checked further down.
        host.windowTitle = [] { return QStringLiteral("KORVANE GPSWisp V:0.99d8"); };
        host.readOnlyMedia = [this] { return readOnly; };
        // Proposed names and created files land in the temporary folder and are removed with it.
        host.defaultFolder = dir.path();
        // Records every reported state in order, so tests can check the exact on/off sequence.
        host.loggingChanged = [this](bool on) { loggingCalls << on; };
    }

    LogRecorder& Recorder() {
        // Built on first use, after SetUp and after any fields a test sets first; later calls
        // return the same instance.
        if (!recorder) recorder = std::make_unique<LogRecorder>(monitor, status, prompts, host);
        return *recorder;
    }
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Starts a log into NAME (answering the dialog with it).
    void Start(const QString& name) {
        // The scripted dialog returns this path. Without a queued name the dialog counts as
        // cancelled, so the name must be queued before the click.
        prompts.saveFileNames << Path(name);
        Recorder().TBStartLogClick();
        // On failure, the prompts shown so far are printed to explain why logging did not start.
        ASSERT_TRUE(Recorder().Logging()) << prompts.shown.join('\n').toStdString();
    }
    void AddLines(int first, int last) {
        // Only buffers the lines; nothing reaches the file until HandOverIfFull or a stop.
        for (int i = first; i <= last; ++i) Recorder().AddLogLine(Line(i));
    }
    // Entries carry their prompt kind as a prefix, such as "info:", "ask:" or "error:".
    bool Shown(const QString& entry) const { return prompts.shown.contains(entry); }

    // Declared first, so it is destroyed last, after the recorder has let go of its files.
    QTemporaryDir dir;
    ManualClock clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), 0};
    // Installs the manual clock for the fixture's lifetime; it is declared after the clock, so it
    // is torn down before it.
    ScopedClock scopedClock{clock};
    ScriptedPrompts prompts;
    MonitorModel monitor;
    StatusBarModel status;
    LogRecorderHost host;
    QString port = QStringLiteral("/dev/ttyUSB0");
    int baud = 115200;
    bool connected = true;
    bool identified = true;
    bool readOnly = false;
    QList<bool> loggingCalls;
    // Declared last, so it is destroyed first, while the monitor, status, prompts and host it was
    // built with still exist.
    std::unique_ptr<LogRecorder> recorder;
};
}  // namespace

TEST_F(Logging, DialogProposesTheDefaultNameAndCancelChangesNothing) {
    // The clock's tick (1 s) is part of "now".
    struct Case {
        const char* port;
        bool connected;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", true, "NMEA_ttyUSB0_115200_20260304-050608.txt"},
        {"COM3", true, "NMEA_COM3_115200_20260304-050608.txt"},
        {"/dev/ttyUSB0", false, "NMEA_20260304-050608.txt"},
    };
    // The same recorder serves all cases; no name is scripted, so each dialog is cancelled and no
    // log starts.
    for (const Case& c : cases) {
        // The proposed name keeps only the port's last path part, so "/dev/ttyUSB0" gives
        // "ttyUSB0", while "COM3" stays as it is.
        port = QString::fromLatin1(c.port);
        connected = c.connected;
        prompts.saveRequests.clear();
        Recorder().TBStartLogClick();  // no file name scripted: cancelled
        ASSERT_EQ(prompts.saveRequests.size(), 1);
        // The time stamp's seconds read one past the clock's start because reading "now" advances
        // the clock by its tick. Disconnected, the name drops port and baud.
        EXPECT_EQ(prompts.saveRequests[0].defaultPath, Path(QString::fromLatin1(c.name))) << c.name;
        EXPECT_EQ(prompts.saveRequests[0].filter,
                  QStringLiteral("Text File (*.txt);;NMEA log File (*.log);;Other type (*)"));
    }
    EXPECT_FALSE(Recorder().Logging());
    // Three cancels leave no notification, an empty panel 8, the start hint and an empty folder.
    EXPECT_TRUE(loggingCalls.isEmpty());
    EXPECT_EQ(status.Panel(8), QString());
    EXPECT_EQ(Recorder().ButtonHint(), QStringLiteral("Start to Log data"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

TEST_F(Logging, StopWritesTheRestBehindTheHandedLinesAndRenames) {
    Start("trip.txt");
    EXPECT_EQ(status.Panel(8), QStringLiteral("Start Log"));
    EXPECT_EQ(Recorder().ButtonHint(), QStringLiteral("Stop Log"));
    // The temporary name swaps the extension for .tmp; lines go there until the stop renames it.
    EXPECT_EQ(Recorder().TemporaryName(), Path("trip.tmp"));
    EXPECT_TRUE(QFileInfo::exists(Path("trip.tmp")));

    // 500 lines stay in the buffer; the 501st makes the next check hand them over.
    AddLines(1, 500);
    // The threshold is strict: 500 buffered lines stay put and 501 are handed over.
    Recorder().HandOverIfFull();
    EXPECT_EQ(Recorder().BufferedLines(), 500);
    AddLines(501, 501);
    EXPECT_EQ(Recorder().BufferedLines(), 501);
    Recorder().HandOverIfFull();
    EXPECT_EQ(Recorder().BufferedLines(), 0);
    const QByteArray handed = LinesText(1, 501);
    // Hand-over passes the block to the writer thread, which writes it later, hence the wait.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(Path("trip.tmp")) == handed; }, 5000));

    AddLines(502, 510);
    Recorder().ShowAndLog("-- note of the program --");
    EXPECT_TRUE(monitor.Contains("-- note of the program --"));
    // A second click stops the log: the buffer is written after the handed blocks, then the .tmp
    // file is renamed to the chosen name.
    Recorder().TBStartLogClick();

    EXPECT_FALSE(Recorder().Logging());
    EXPECT_FALSE(QFileInfo::exists(Path("trip.tmp")));
    EXPECT_EQ(ReadFile(Path("trip.txt")),
              handed + LinesText(502, 510) + "-- note of the program --\r\n");
    EXPECT_TRUE(Shown("info:" + Path("trip.txt") + " was saved !"));
    EXPECT_EQ(status.Panel(8), QStringLiteral("Stop Log"));
    EXPECT_EQ(Recorder().ButtonHint(), QStringLiteral("Start to Log data"));
    EXPECT_EQ(loggingCalls, (QList<bool>{true, false}));

    // Not logging: lines are not collected. The next dialog opens where the last log went.
    Recorder().AddLogLine("late");
    EXPECT_EQ(Recorder().BufferedLines(), 0);
    Recorder().TBStartLogClick();
    EXPECT_TRUE(prompts.saveRequests.last().defaultPath.startsWith(dir.path() + "/NMEA_"));
}

// Hand-overs while the writer is still busy queue up; stop waits for all of them.
TEST_F(Logging, LinesKeepTheirOrderWhenTheWriterIsSlowerThanTheReceiver) {
    WriterLatch latch;
    Start("slow.txt");
    // Set after Start, so the writer parks before each block until the latch opens.
    Recorder().TextWriter().SetWriteGate(latch.Gate());
    int next = 1;
    // Three blocks of 601 lines (1–601, 602–1202, 1203–1803), each over the threshold, so every
    // check hands one over; next ends at 1804.
    for (int block = 0; block < 3; ++block) {
        AddLines(next, next + 600);
        next += 601;
        Recorder().HandOverIfFull();  // returns although the writer holds the first block
    }
    ASSERT_TRUE(WaitUntil([&] { return latch.arrived >= 1; }, 5000));
    EXPECT_EQ(Recorder().TextWriter().PendingBytes(), LinesText(602, next - 1).size());
    AddLines(next, next + 9);
    std::thread opener([&] {
        std::this_thread::sleep_for(50ms);  // stop is usually waiting by then; either way works
        latch.Open();
    });
    // Blocks until the writer has drained every queued block and the final buffer.
    Recorder().TBStartLogClick();
    // Joined before the checks, so Open has run and the thread ends before the latch is destroyed.
    opener.join();
    EXPECT_FALSE(latch.timedOut);
    // All 1813 lines, in order, despite the writer lagging three blocks behind.
    EXPECT_EQ(ReadFile(Path("slow.txt")), LinesText(1, next + 9));
}

TEST_F(Logging, ExistingFileIsReplacedOnlyWhenTheUserAgrees) {
    for (const bool yes : {false, true}) {
        const QString name = yes ? QStringLiteral("yes.txt") : QStringLiteral("no.txt");
        {
            QFile old(Path(name));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old log\r\n");
        }
        // One scripted answer per question, here the overwrite question.
        prompts.answers = {yes};
        prompts.saveFileNames = {Path(name)};
        Recorder().TBStartLogClick();
        EXPECT_TRUE(Shown("ask:[" + Path(name) + "] exists !  overwrite it ?"));
        EXPECT_EQ(Recorder().Logging(), yes);
        // Refusing leaves the old content untouched and creates no temporary file.
        if (!yes) {
            EXPECT_EQ(ReadFile(Path(name)), QByteArray("old log\r\n"));
            EXPECT_FALSE(QFileInfo::exists(Path("no.tmp")));
            continue;
        }
        AddLines(1, 3);
        Recorder().TBStartLogClick();
        // Agreeing replaces the old content entirely with the new lines.
        EXPECT_EQ(ReadFile(Path(name)), LinesText(1, 3));
    }
}

TEST_F(Logging, RawCaptureIsSavedBesideTheLogAsBin) {
    // Written ahead of the raw bytes only when the receiver is identified; it holds the port, the
    // baud and part of the window title, then a blank line.
    const QByteArray header = "[/dev/ttyUSB0 @ 115200 bps]==[GPSWisp V:0.99d8]== \r\n\r\n";
    struct Case {
        bool identified;
        QByteArray head;
    } cases[] = {{true, header}, {false, {}}};
    for (const Case& c : cases) {
        identified = c.identified;
        const QString name = c.identified ? QStringLiteral("id.txt") : QStringLiteral("noid.txt");
        const QString bin = c.identified ? QStringLiteral("id.bin") : QStringLiteral("noid.bin");
        Start(name);
        // The capture is saved beside the log under the same base name with .bin.
        Recorder().StartRawCapture();
        ASSERT_TRUE(Recorder().RawCaptureOn());
        // Received bytes as they are: binary, lone CR, NUL, a line cut in two.
        const QByteArray chunks[] = {QByteArray("\xB5\x62\x01\x07\x00\x00\r", 7), "$GPGGA,1",
                                     "23\r\n"};
        QByteArray all;
        for (const QByteArray& chunk : chunks) {
            Recorder().CaptureRaw(chunk);
            all += chunk;
        }
        // The text log gets only the parsed line, separately from the raw bytes.
        Recorder().AddLogLine("$GPGGA,123");
        Recorder().TBStartLogClick();
        EXPECT_EQ(ReadFile(Path(bin)), c.head + all);
        EXPECT_EQ(ReadFile(Path(name)), QByteArray("$GPGGA,123\r\n"));
        // The capture's own temporary file, the name plus ".tmp", is gone after the rename.
        EXPECT_FALSE(QFileInfo::exists(Path(bin + ".tmp")));
        EXPECT_FALSE(Recorder().RawCaptureOn());
    }
}

// A long capture goes to its file as it comes, not into memory until the end.
TEST_F(Logging, RawCaptureIsStreamedWhileItRuns) {
    // No header, so the file size equals the captured byte count.
    identified = false;
    Start("long.txt");
    Recorder().StartRawCapture();
    const QByteArray chunk(1000, 'x');
    // 70 × 1000 = 70000 bytes, past 65536, which is enough to hand the capture over without
    // waiting for a stop.
    for (int i = 0; i < 70; ++i) Recorder().CaptureRaw(chunk);  // past 64 KB
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(Path("long.bin.tmp")).size() >= 65536; }, 5000));
    Recorder().CaptureRaw("tail");
    // Once kRawHandOverMs has passed, the next capture call hands over whatever is buffered,
    // however small.
    clock.Advance(LogRecorder::kRawHandOverMs);
    Recorder().CaptureRaw("!");  // a second later even a small capture goes out
    // 70000 + 4 for "tail" + 1 for "!" = 70005 bytes.
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(Path("long.bin.tmp")).size() == 70005; }, 5000));
    Recorder().TBStartLogClick();
    EXPECT_EQ(QFileInfo(Path("long.bin")).size(), 70005);
}

TEST_F(Logging, QuitWithoutSavingKeepsTheTemporaryLogAndSavesTheRawCapture) {
    identified = false;
    Start("quit.txt");
    Recorder().StartRawCapture();
    // 600 lines go to the writer; 601 to 620 stay buffered.
    AddLines(1, 600);
    Recorder().HandOverIfFull();
    AddLines(601, 620);  // not handed over yet
    Recorder().CaptureRaw("raw bytes");
    prompts.answers = {false};
    Recorder().OnQuit();
    EXPECT_TRUE(Shown("ask:Do you want to save log data before quit ? "));
    // Declining still flushes the buffered lines, keeping all 620 lines in the .tmp file, and
    // makes no final file.
    EXPECT_FALSE(QFileInfo::exists(Path("quit.txt")));
    EXPECT_EQ(ReadFile(Path("quit.tmp")), LinesText(1, 620));
    // The raw capture is saved under .bin either way.
    EXPECT_EQ(ReadFile(Path("quit.bin")), QByteArray("raw bytes"));
    EXPECT_FALSE(Recorder().Logging());
    EXPECT_EQ(loggingCalls.last(), false);
}

TEST_F(Logging, QuitWithSavingStopsTheLog) {
    Start("keep.txt");
    AddLines(1, 5);
    // Saving at quit acts like a stop.
    prompts.answers = {true};
    Recorder().OnQuit();
    EXPECT_EQ(ReadFile(Path("keep.txt")), LinesText(1, 5));
    EXPECT_FALSE(QFileInfo::exists(Path("keep.tmp")));
    EXPECT_TRUE(Shown("info:" + Path("keep.txt") + " was saved !"));
    // Not logging: nothing to ask.
    prompts.shown.clear();
    Recorder().OnQuit();
    EXPECT_TRUE(prompts.shown.isEmpty());
}

TEST_F(Logging, FileThatCannotBeCreatedLeavesLoggingOff) {
    // The folder does not exist, so the temporary file cannot be created.
    prompts.saveFileNames << Path("missing-folder/log.txt");
    Recorder().TBStartLogClick();
    EXPECT_FALSE(Recorder().Logging());
    EXPECT_TRUE(Shown("error:Unable to create Log file."));
    // Logging never began, so no notification is sent.
    EXPECT_TRUE(loggingCalls.isEmpty());
}

TEST_F(Logging, ReadOnlyFolderGetsNoLog) {
    // Root ignores the folder's missing write bit, which would defeat the test.
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const QString locked = Path("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    // Read and execute only, with no write bit for anyone.
    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner |
                                                  QFile::ReadGroup | QFile::ExeGroup |
                                                  QFile::ReadOther | QFile::ExeOther));
    prompts.saveFileNames << locked + "/log.txt";
    Recorder().TBStartLogClick();
    EXPECT_FALSE(Recorder().Logging());
    EXPECT_TRUE(Shown("error:Unable to create Log file."));
    // Write access is restored so the temporary folder can be removed.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(Logging, FailedRenameKeepsTheTemporaryFile) {
    Start("blocked.txt");
    AddLines(1, 700);
    Recorder().HandOverIfFull();
    AddLines(701, 705);
    // A folder at the final name makes the rename fail.
    ASSERT_TRUE(QDir().mkdir(Path("blocked.txt")));  // something else took the name meanwhile
    Recorder().TBStartLogClick();
    EXPECT_TRUE(Shown("error:Unable to create Log file."));
    EXPECT_FALSE(Shown("info:" + Path("blocked.txt") + " was saved !"));
    // All 705 lines, handed and buffered, stay in the temporary file.
    EXPECT_EQ(ReadFile(Path("blocked.tmp")), LinesText(1, 705));
    EXPECT_FALSE(Recorder().Logging());
}

// A disk that takes nothing: the user is told, every line stays in memory, a stop keeps the log
// running, and at quit the whole log goes to another file.
TEST_F(Logging, FullDiskLosesNoLine) {
    // /dev/full rejects every write with a no-space error.
    if (!QFileInfo::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // The link sits at the temporary name, so every text-log write goes into /dev/full.
    ASSERT_TRUE(QFile::link("/dev/full", Path("full.tmp")));
    // The link already occupies the temporary name, so the overwrite question comes up.
    prompts.answers = {true};  // the temporary name exists: replace it
    Start("full.txt");
    Recorder().StartRawCapture();
    AddLines(1, 501);
    Recorder().CaptureRaw("raw 1 ");
    Recorder().HandOverIfFull();
    ASSERT_TRUE(WaitUntil(
        [&] { return prompts.shown.filter("error:Unable to write Log file.").size() == 1; }, 5000));
    EXPECT_TRUE(prompts.shown.filter("error:").last().contains("space", Qt::CaseInsensitive));

    AddLines(502, 510);
    // Because lines are unsaved, the stop is refused: logging stays on, the user is told to press
    // again, and no final file appears.
    Recorder().TBStartLogClick();
    EXPECT_TRUE(Recorder().Logging());
    EXPECT_TRUE(prompts.shown.last().contains("press Stop Log again"));
    EXPECT_FALSE(QFileInfo::exists(Path("full.txt")));

    AddLines(511, 520);
    Recorder().CaptureRaw("raw 2");
    // At quit, saving is accepted and a new name is given, moving the whole log away from the full
    // target.
    prompts.answers = {true};
    prompts.saveFileNames = {Path("rescued.txt")};
    Recorder().OnQuit();
    // All 520 lines survive, although every write to /dev/full failed.
    EXPECT_EQ(ReadFile(Path("rescued.txt")), LinesText(1, 520));
    EXPECT_EQ(ReadFile(Path("rescued.bin")),
              QByteArray("[/dev/ttyUSB0 @ 115200 bps]==[GPSWisp V:0.99d8]== \r\n\r\nraw 1 raw 2"));
    EXPECT_TRUE(Shown("info:" + Path("rescued.txt") + " was saved !"));
    EXPECT_FALSE(Recorder().Logging());
    // Exactly three write errors are shown in all; pumping events must add none.
    RunEventsFor(20);  // late failure notices from the writers show no further box
    EXPECT_EQ(prompts.shown.filter("error:Unable to write Log file.").size(), 3);
}

TEST_F(Logging, ReadOnlyMediaDisablesTheButton) {
    readOnly = true;
    // With read-only media the button is disabled and its hint explains why.
    EXPECT_FALSE(Recorder().ButtonEnabled());
    EXPECT_EQ(Recorder().ButtonHint(),
              QStringLiteral("The Log function was disabled when run the utility from CD-ROM !"));
    prompts.saveFileNames << Path("x.txt");
    Recorder().TBStartLogClick();
    EXPECT_FALSE(Recorder().Logging());
    // A click opens no dialog at all.
    EXPECT_TRUE(prompts.saveRequests.isEmpty());
}

// The drain step gives the capture every chunk it takes, those a baud scan drops included.
TEST(RawCaptureHook, GetsEveryDrainedChunk) {
    ManualClock clock;
    ScopedClock scoped(clock);
    OfflineSession o;
    ReceivePipeline& p = o.session.Pipeline();
    QByteArray captured;
    // Appends each chunk the drain step passes on, in order.
    p.captureRaw = [&](QByteArrayView chunk) { captured += chunk; };
    p.StartBaudScan();
    // The explicit length of 10 is needed because the literal holds a NUL, where QByteArray would
    // otherwise stop.
    const QByteArray during("\x80\x00\xF8garbage", 10);  // the rate just changed: not parsed
    p.PushToRing(during);
    p.DrainStep();
    // The bytes from just after the rate change are not parsed into text, yet they are still
    // captured.
    EXPECT_TRUE(p.rxTextBuffer.isEmpty());
    clock.Advance(500);
    const QByteArray after = "$GPGGA,1*00\r\n";
    p.PushToRing(after);
    p.DrainStep();
    p.ClearBuffers();
    // Both chunks in order, the unparsed one included.
    EXPECT_EQ(captured, during + after);
}
