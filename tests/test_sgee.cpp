// SiRF SGEE without a receiver: the sentences a file is cut into, the status replies and what
// the window says about them, and the transfer's own rules (speed, time-outs, rejections)
// against a scripted receiver that answers each sentence as it is written.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "TestHttpServer.h"
#include "TestSupport.h"
#include "app/UserPrompts.h"
#include "assist/SgeePackets.h"
#include "assist/SgeeStatus.h"
#include "assist/SgeeTransfer.h"
#include "assist/SgeeUpdate.h"
#include "sim/SimAssist.h"

namespace {

// "*hh" worked out here on its own: XOR of the characters between '$' and '*'.
QByteArray Star(const QByteArray& sentence) {
    uint8_t x = 0;
    for (qsizetype i = 1; i < sentence.size(); ++i) x ^= uint8_t(sentence[i]);
    return sentence + '*' + QByteArray::number(x, 16).rightJustified(2, '0').toUpper();
}

// A file whose first bytes are 0A 00 FF 10 and then a counting pattern.
QByteArray SgeeBytes(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = char((i * 7 + 3) & 0xFF);
    const char head[] = {0x0A, 0x00, char(0xFF), 0x10};
    for (int i = 0; i < 4 && i < size; ++i) bytes[i] = head[i];
    return bytes;
}

// A 16384-byte file is 163 full pieces of 100 bytes plus one of 84. The size sentence carries the
// length in hex, so 16384 becomes 4000.
TEST(SgeePackets, FileIsCutIntoHundredBytePiecesInEachForm) {
    const QByteArray file = SgeeBytes(16384);
    struct Case {
        bool sirf5;
        QByteArray start, size, firstDataHead, lastDataHead, dataTail;
    };
    // SiRF IV writes each byte as upper-case hex and SiRF5 as lower-case, both without leading
    // zeros (0x0A becomes "A" or "a"). SiRF5 adds a ",0" tail to each data sentence.
    const Case cases[] = {
        {false, "$PSRF114,16,0*14", Star("$PSRF114,17,4000"), "$PSRF114,18,1,100,A,0,FF,10,",
         "$PSRF114,18,164,84,", ""},
        {true, "$PSRF114,49,0,0,0*1E", Star("$PSRF114,4a,0,4000,0"),
         "$PSRF114,4b,0,1,100,a,0,ff,10,", "$PSRF114,4b,0,164,84,", ",0"},
    };
    // Both forms expect the same acknowledgement codes 16, 17 and 18, so the answers a piece waits
    // for do not depend on the form.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sirf5 ? "SiRF5" : "SiRF IV");
        const SgeeInfo info = SgeeInfoOf(file.size(), c.sirf5);
        EXPECT_EQ(info.cntPack, 163);
        EXPECT_EQ(info.lastPack, 84);
        EXPECT_EQ(info.sizeCmd, c.size);
        const QList<SgeePacket> packets = BuildSgeePackets(file, c.sirf5);
        // Piece n sits at index n + 1, after the start and size sentences, so the last data piece
        // is index 165.
        ASSERT_EQ(packets.size(), 2 + 164);
        EXPECT_EQ(packets[0].sentence, c.start);
        EXPECT_EQ(packets[1].sentence, c.size);
        EXPECT_EQ(packets[0].ack, "$PSRF156,20,72,16,0");
        EXPECT_EQ(packets[0].nack, "$PSRF156,20,72,16,1");
        EXPECT_EQ(packets[1].ack, "$PSRF156,20,72,17,0");
        EXPECT_EQ(packets[2].ack, "$PSRF156,20,72,18,0");
        EXPECT_EQ(packets[165].nack, "$PSRF156,20,72,18,1");
        // Every data sentence: head, one field per byte, the tail and its own checksum.
        for (int n = 1; n <= 164; ++n) {
            const QByteArray& s = packets[n + 1].sentence;
            const qsizetype star = s.lastIndexOf('*');
            ASSERT_GT(star, 0);
            // Recomputes the checksum over everything before the last '*' and expects the sentence
            // back unchanged, so any field or case difference shows here.
            EXPECT_EQ(Star(s.left(star)), s) << n;
            // For n = 164 this starts at byte 16300 and mid returns only the 84 bytes left.
            const QByteArray piece = file.mid((n - 1) * 100, 100);
            QByteArray expected = c.sirf5 ? "$PSRF114,4b,0," : "$PSRF114,18,";
            expected += QByteArray::number(n) + ',' + QByteArray::number(piece.size());
            for (char b : piece) {
                const QByteArray hex = QByteArray::number(uint8_t(b), 16);
                expected += ',' + (c.sirf5 ? hex : hex.toUpper());
            }
            expected += c.dataTail;
            ASSERT_EQ(s.left(star), expected) << n;
        }
        EXPECT_TRUE(packets[2].sentence.startsWith(c.firstDataHead));
        EXPECT_TRUE(packets[165].sentence.startsWith(c.lastDataHead));
    }
}

// 6200 bytes is exactly 62 full pieces, so no short piece is added. lastPack is 0 and the size
// reads 1838, which is 6200 in hex.
TEST(SgeePackets, SizeMultipleOfHundredHasNoShortPiece) {
    const QList<SgeePacket> packets = BuildSgeePackets(SgeeBytes(6200), false);
    ASSERT_EQ(packets.size(), 2 + 62);
    EXPECT_TRUE(packets.last().sentence.startsWith("$PSRF114,18,62,100,"));
    EXPECT_EQ(SgeeInfoOf(6200, false).lastPack, 0);
    EXPECT_EQ(SgeeInfoOf(6200, false).sizeCmd, Star("$PSRF114,17,1838"));
}

// Each case's validSeconds is the second hex field minus the first. For example, 0x7dbf0 - 0x100 =
// 514800 s, which is 5 days (432000) and 82800 s, or 23 hours. Both maximum values, or an
// unreadable field, give -99 and the plea to update.
TEST(SgeeStatus, RepliesGiveTheValidityAndOfferTheUpdate) {
    struct Case {
        const char* line;
        bool sirf5;
        int result;
        const char* text;
        bool updateEnabled;
        qint64 validSeconds;
    };
    // Every case carries *00, so these expectations hold only if the reply is read without its
    // checksum being checked. Six days of validity turns the update offer off, while five days 23
    // hours leaves it on.
    const Case cases[] = {
        {"$PSRF156,22,7fffffff,7fffffff*00", false, 2, "Please Update AGPS data !", true, -99},
        {"$PSRF156,22,100,7f1c0*00", false, 2, "AGPS data is valid for 6 day(s) 0 hour(s)", false,
         0x7f1c0 - 0x100},
        {"$PSRF156,22,0X100,0x7dbf0*00", false, 2, "AGPS data is valid for 5 day(s) 23 hour(s)",
         true, 0x7dbf0 - 0x100},
        {"$PSRF156,22,zz,100*00", false, 2, "Please Update AGPS data !", true, -99},
        {"$PSRF156,20,72,1a,1*00", false, 1, "Can not synchronize to the GPS time !", true, -1},
        {"$PSRF156,52,0,1000,3a980*00", true, 2, "AGPS data is valid for 2 day(s) 17 hour(s)", true,
         0x3a980 - 0x1000},
        {"$PSRF156,50,0*00", true, 1, "The device not support AGPS function !!", false, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<SgeeStatusView> v = SgeeStatusReply(QByteArrayView(c.line), c.sirf5);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(v->result, c.result);
        EXPECT_EQ(v->text, QString::fromLatin1(c.text));
        EXPECT_EQ(v->updateEnabled, c.updateEnabled);
        EXPECT_EQ(v->validSeconds, c.validSeconds);
    }
    // Answers to the transfer's pieces and the other receiver type's status are not statuses.
    EXPECT_FALSE(SgeeStatusReply("$PSRF156,20,72,18,0*00", false));
    EXPECT_FALSE(SgeeStatusReply("$PSRF156,22,100,200*00", true));
    EXPECT_FALSE(SgeeStatusReply("$PSRF156,52,0,100,200*00", false));
}

// A receiver on the other end of the host's callbacks: answers each sentence it is sent, as
// scripted, on the next read.
struct ScriptedReceiver {
    // All bytes the host was asked to write, in order, including the rate and NMEA switch
    // sentences.
    QByteArray heard;
    // Answers queued by send and handed over, then cleared, by the next takeReceived call.
    QByteArray pending;
    // Counts only $PSRF114 sentences from zero, so rejectAt and silentFrom index them with the
    // start sentence as 0.
    int pieces = 0;
    int silentFrom = -1;  // from this piece on, no answers
    int rejectAt = -1;
    int baud = 9600;
    QList<int> bauds;
    bool nmeaOn = true;
    QList<bool> nmeaSwitches;
    bool paused = false;

    SgeeTransferHost Host() {
        SgeeTransferHost h;
        h.send = [this](const QByteArray& bytes) {
            heard += bytes;
            // Sentences other than $PSRF114 are recorded but never answered.
            if (!bytes.startsWith("$PSRF114,")) return true;
            const int piece = pieces++;
            if (silentFrom >= 0 && piece >= silentFrom) return true;
            // "$PSRF114," is nine characters, so this takes the two-character id that follows. Ids
            // other than the start and size ones, the status query's 1a included, get the code 18
            // answer.
            const QByteArray id = bytes.mid(9, 2);
            const QByteArray code = id == "16" || id == "49"   ? "16"
                                    : id == "17" || id == "4a" ? "17"
                                                               : "18";
            // Answers always use the SiRF IV codes 16, 17 and 18, matching the acknowledgements
            // both forms expect.
            pending += Star("$PSRF156,20,72," + code + (piece == rejectAt ? ",1" : ",0")) + "\r\n";
            return true;
        };
        h.takeReceived = [this] { return std::exchange(pending, {}); };
        h.portOpen = [] { return true; };
        h.portBaud = [this] { return baud; };
        h.setPortBaud = [this](int rate) {
            baud = rate;
            bauds << rate;
        };
        h.pauseLiveTimers = [this] { paused = true; };
        h.resumeLiveTimers = [this] { paused = false; };
        h.clearRxText = [] {};
        h.echo = [] { return true; };
        h.setEcho = [](bool) {};
        h.setNmeaOutput = [this](bool on) {
            nmeaOn = on;
            nmeaSwitches << on;
        };
        // A no-op delay lets each test run without real waiting.
        h.delay = [](int) {};
        return h;
    }
};

// Steps the transfer by hand until it ends; returns the ticks taken.
int RunTicks(SgeeTransfer& transfer, int limit) {
    int ticks = 0;
    // The limit stops the loop if the transfer never reports that it has stopped running.
    while (transfer.IsRunning() && ticks < limit) {
        transfer.Tick();
        ++ticks;
    }
    return ticks;
}

TEST(SgeeTransfer, SpeedRejectionAndSilenceEachEndAsTheUserIsTold) {
    EnsureApplication();
    // The 6150 bytes give 62 data sentences plus the start and size sentences.
    const QByteArray file = SgeeBytes(6150);  // 61 full pieces and one of 50: 64 sentences
    struct Case {
        const char* name;
        bool highSpeed;
        int silentFrom, rejectAt;
        bool ok;
        const char* text;
        int sent;
        int speed;
        int ticksAtLeast;  // ticks the transfer took at least (silence limits)
    };
    // rejectAt and silentFrom count sentences from the start sentence. A rejection at index 9
    // means ten sentences went out and error 10 is reported; silence from index 5 lets six go out
    // and gives error 6.
    const Case cases[] = {
        {"complete", false, -1, -1, true, "Update Complete !", 64, 115200, 0},
        {"complete at high speed", true, -1, -1, true, "Update Complete !", 64, 460800, 0},
        {"start rejected", false, -1, 0, false, "[Error:1]. Can not support AGPS function !", 1,
         115200, 0},
        {"data piece rejected", false, -1, 9, false, "Process fail [error:10], Please try again !",
         10, 115200, 0},
        // No answer: more than 600 ticks at low speed, more than 250 at high speed.
        {"silent at low speed", false, 5, -1, false, "Process fail [error:6], Please try again !",
         6, 115200, 600},
        {"silent at high speed", true, 5, -1, false, "Process fail [error:6], Please try again !",
         6, 460800, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedReceiver rx;
        rx.silentFrom = c.silentFrom;
        rx.rejectAt = c.rejectAt;
        SgeeTransfer transfer(rx.Host());
        std::optional<SgeeTransferResult> result;
        QObject::connect(&transfer, &SgeeTransfer::Finished,
                         [&](const SgeeTransferResult& r) { result = r; });
        // The live timers must already be paused when Start returns, before any tick.
        ASSERT_TRUE(transfer.Start(file, false, c.highSpeed));
        EXPECT_TRUE(rx.paused);
        const int ticks = RunTicks(transfer, 2000);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->ok, c.ok);
        EXPECT_EQ(result->text, QString::fromLatin1(c.text));
        EXPECT_EQ(rx.pieces, c.sent);  // nothing goes after a rejection
        EXPECT_EQ(result->packetsSent, c.sent);
        EXPECT_GE(ticks, c.ticksAtLeast);
        if (c.ticksAtLeast) {
            // Bounds the silent cases from above: the time-out span plus about one tick per
            // sentence sent and a few for the ends.
            EXPECT_LE(ticks, c.ticksAtLeast + c.sent + 4);
        }
        // The rate switch out and back, the NMEA output off and on, the live timers running.
        const QByteArray speedBody = "$PSRF100,1," + QByteArray::number(c.speed) + ",8,1,0";
        // The speed switch is the first thing written and the return to 9600 the last, whether the
        // transfer succeeded or not.
        EXPECT_TRUE(rx.heard.startsWith(Star(speedBody) + "\r\n"));
        EXPECT_TRUE(rx.heard.endsWith(Star("$PSRF100,1,9600,8,1,0") + "\r\n"));
        EXPECT_EQ(rx.nmeaSwitches, (QList<bool>{false, true}));
        EXPECT_EQ(rx.bauds, (QList<int>{c.speed, 9600}));
        EXPECT_TRUE(rx.nmeaOn);
        EXPECT_FALSE(rx.paused);
    }
}

// The status query's deadline, the window's texts, and downloads that must not reach the
// receiver, with a recording host in place of the port.
struct UpdateBench {
    ScriptedPrompts prompts;
    ScriptedReceiver rx;
    // The session clock starts at 10, so a status query sent on opening is timed from second 10.
    uint32_t second = 10;
    QString url;
    std::optional<AssistOutcome> outcome;
    // Declared after rx because the constructor's Host() call hands out callbacks bound to rx,
    // which must already be constructed.
    SgeeUpdate update;

    UpdateBench() : update(prompts, Host()) {}
    SgeeUpdateHost Host() {
        SgeeUpdateHost h;
        h.transfer = rx.Host();
        h.sessionSecond = [this] { return second; };
        h.sirf5 = [] { return false; };
        h.highSpeed = [] { return false; };
        h.sgeeUrl = [this] { return url; };
        h.settingsPath = [] { return QStringLiteral("/tmp/gpswisp.ini"); };
        h.report = [this](const AssistOutcome& o) { outcome = o; };
        // The short download time-out lets the stalled route fail well within the test's wait.
        h.downloadTimeoutMs = 1500;
        return h;
    }
};

TEST(SgeeUpdate, StatusReplyCountsOnlyUntilItsDeadline) {
    EnsureApplication();
    // The query goes out at second 10. A reply at second 14 still counts, while one at second 15
    // is dropped and leaves the text empty and the update off.
    for (const uint32_t arrival : {14u, 15u}) {
        SCOPED_TRACE(arrival);
        UpdateBench bench;
        bench.update.Open();
        EXPECT_EQ(bench.rx.heard, "$PSRF114,1a,1*42\r\n");
        bench.second = arrival;
        bench.update.OnStatusReply("$PSRF156,22,7fffffff,7fffffff*00");
        if (arrival <= 14) {
            EXPECT_EQ(bench.update.StatusText(), "Please Update AGPS data !");
            EXPECT_TRUE(bench.update.UpdateEnabled());
            EXPECT_FALSE(bench.update.StatusPending());
            EXPECT_TRUE(bench.update.Log().last().startsWith("   CkSGEEStatus : [$PSRF156,22,"));
        } else {
            EXPECT_EQ(bench.update.StatusText(), "");
            EXPECT_FALSE(bench.update.UpdateEnabled());
        }
        // After the next second tick nothing is pending in either case, whether the reply was
        // taken or dropped.
        bench.update.OnSecondTick();
        EXPECT_FALSE(bench.update.StatusPending());
    }
}

TEST(SgeeUpdate, DownloadsThatFailSendNothingAndSayWhy) {
    EnsureApplication();
    TestHttpServer server;
    using Mode = TestHttpServer::Mode;
    // 6143 bytes is one short of the 6144 that a file needs, so a complete download is still
    // refused.
    server.SetRoute("/small.bin", {Mode::Serve, SgeeBytes(6143), {}});
    server.SetRoute("/drop.bin", {Mode::CloseMidBody, SgeeBytes(20000), {}});
    server.SetRoute("/stall.bin", {Mode::Stall, SgeeBytes(20000), {}});
    struct Case {
        const char* path;  // nullptr: no address set
        const char* box;   // the error box; nullptr: any text naming the fault
        const char* contains;
    };
    const Case cases[] = {
        {nullptr, "No download address is set: please set [AGPS] SgeeUrl in /tmp/gpswisp.ini", ""},
        {"/missing.bin", "The AGPS data is not available !", ""},
        {"/small.bin", "The AGPS data is not available !", ""},
        {"/drop.bin", nullptr, ""},
        {"/stall.bin", nullptr, "Time out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "no address");
        UpdateBench bench;
        bench.url = c.path ? server.Url(c.path).toString() : QString();
        bench.update.Update();
        // The bound gives the stalled download room to reach its own time-out before the test
        // gives up.
        ASSERT_TRUE(WaitUntil([&] { return bench.outcome.has_value(); }, 8000));
        ASSERT_EQ(bench.prompts.shown.size(), 1);
        const QString box = bench.prompts.shown.first();
        EXPECT_TRUE(box.startsWith("error:"));
        if (c.box) {
            EXPECT_EQ(box, QStringLiteral("error:") + c.box);
        } else {
            // Only "error:" plus some text is required where the fault wording comes from the
            // network layer.
            EXPECT_GT(box.size(), 8);
        }
        // With an empty contains this check always passes. It only bites for the stall case's
        // "Time out".
        EXPECT_TRUE(box.contains(c.contains)) << box.toStdString();
        EXPECT_EQ(bench.rx.heard, "");
        EXPECT_FALSE(bench.outcome->ok);
        // The box text without its six-character "error:" prefix is also the reported result and
        // the window's status.
        EXPECT_EQ(bench.outcome->result, box.mid(6));
        EXPECT_EQ(bench.update.StatusText(), box.mid(6));
        EXPECT_FALSE(bench.update.Busy());
    }
}

TEST(SgeeUpdate, FileFromDiskTooSmallIsNeverSent) {
    EnsureApplication();
    QTemporaryDir dir;
    const QString path = dir.filePath("small.sgee");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(SgeeBytes(6000));
    f.close();
    UpdateBench bench;
    bench.update.LoadFile(path);
    // A 6000-byte file is refused at load time, and the message names the file, its size and the
    // 6144-byte minimum.
    ASSERT_TRUE(bench.outcome.has_value());
    EXPECT_EQ(bench.rx.heard, "");
    EXPECT_EQ(bench.outcome->result,
              "small.sgee is not SGEE data: 6000 bytes, at least 6144 expected");
    // A file that does not exist also writes nothing to the receiver.
    bench.update.LoadFile(dir.filePath("none.sgee"));
    EXPECT_EQ(bench.rx.heard, "");
    EXPECT_FALSE(bench.outcome->ok);
}

// The simulated receiver checks each piece as a receiver would, so the end-to-end tests can
// fail: a piece out of sequence, with a wrong count, a bad checksum or past the announced size
// is rejected, and only a complete transfer changes the validity.
TEST(SimulatedSgeeReceiver, ChecksEveryPiece) {
    // With no bytes given, count ",A" fields are written, so the field count matches the count.
    // Passing bytes lets a case put in a different number of fields, or bad ones.
    auto data = [](int n, int count, const QByteArray& bytes = {}) {
        QByteArray s = "$PSRF114,18," + QByteArray::number(n) + ',' + QByteArray::number(count);
        if (bytes.isNull()) {
            for (int i = 0; i < count; ++i) s += ",A";
        } else {
            s += bytes;
        }
        return Star(s);
    };
    const QByteArray ack = Star("$PSRF156,20,72,18,0") + "\r\n";
    const QByteArray nack = Star("$PSRF156,20,72,18,1") + "\r\n";
    struct Case {
        const char* name;
        // The size sentence announces 96 hex, which is 150 bytes, so a full transfer is one piece
        // of 100 and one of 50.
        QList<QByteArray> pieces;  // after start and size (150 bytes)
        QByteArray lastAnswer;
        int completed;
    };
    // "bad checksum" turns the last field into A0, still a valid hex byte, so only the checksum
    // fails. "past the size" sends 151 of 150 bytes, and a 60-byte first piece is short while more
    // bytes are still due.
    const Case cases[] = {
        {"complete", {data(1, 100), data(2, 50)}, ack, 1},
        {"out of sequence", {data(1, 100), data(3, 50)}, nack, 0},
        {"count differs from bytes",
         {data(1, 100), data(2, 49, QByteArray(",A").repeated(50))},
         nack,
         0},
        {"short piece before the end", {data(1, 60)}, nack, 0},
        {"past the size", {data(1, 100), data(2, 51)}, nack, 0},
        {"not a hex byte",
         {data(1, 100), data(2, 50, ",G" + QByteArray(",A").repeated(49))},
         nack,
         0},
        {"bad checksum", {data(1, 100), data(2, 50).replace("*", "0*")}, nack, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSgee rx;
        // Starts holding nothing (-1), with 7 days as the span that a completed transfer gives.
        rx.Configure(-1, 7 * 86400, {});
        EXPECT_EQ(rx.OnLine("$PSRF114,16,0*14", SimSgeeForm::Sirf4, 0),
                  Star("$PSRF156,20,72,16,0") + "\r\n");
        EXPECT_EQ(rx.OnLine(Star("$PSRF114,17,96"), SimSgeeForm::Sirf4, 0),
                  Star("$PSRF156,20,72,17,0") + "\r\n");
        QByteArray answer;
        for (const QByteArray& piece : c.pieces) answer = rx.OnLine(piece, SimSgeeForm::Sirf4, 0);
        EXPECT_EQ(answer, c.lastAnswer);
        EXPECT_EQ(rx.Completed(), c.completed);
        // The validity changes only after a complete transfer; every rejected one leaves it at -1.
        EXPECT_EQ(rx.ValidSeconds(), c.completed ? 7 * 86400 : -1);
    }
    // Its status follows what it holds: nothing, then the span from now.
    SimSgee rx;
    rx.Configure(-1, 86400, {});
    // Holding nothing, it answers the status query with both fields at their maximum, which the
    // window reads as "Please Update".
    EXPECT_TRUE(rx.OnLine("$PSRF114,1a,1*42", SimSgeeForm::Sirf4, 0)
                    .startsWith("$PSRF156,22,7fffffff,7fffffff*"));
    rx.Configure(3600, 86400, {});
    // Asked in the SiRF5 form, the reply must parse as a SiRF5 status, and the difference between
    // its two fields gives back the 3600 s held.
    const QByteArray status = rx.OnLine("$PSRF114,1a,1*42", SimSgeeForm::Sirf5, 1000000000000);
    const std::optional<SgeeStatusView> view = SgeeStatusReply(status, true);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->validSeconds, 3600);
}

}  // namespace
