// HD AGPS files without a receiver: which file a buffer is, the frames its records are packed
// into, and the prepared hex frame file.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "assist/HdbFile.h"
#include "sim/SimAssist.h"

namespace {

QByteArray Payload(int size, int seed) {
    QByteArray p(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) p[i] = char((seed * 31 + i * 7) & 0xFF);
    return p;
}

// A file of `records` records, each an F1 D9 frame with a payload of its own.
QByteArray HdbFile(int records, int payloadSize) {
    QByteArray file;
    for (int r = 0; r < records; ++r)
        file += F1D9Frame(0x0B, payloadSize == 65 ? 0x10 : 0x11, Payload(payloadSize, r));
    return file;
}

TEST(HdbFile, KindFollowsTheSize) {
    const struct {
        qint64 size;
        HdbKind kind;
    } cases[] = {
        {73, HdbKind::Gnss}, {2336, HdbKind::Gnss}, {7300, HdbKind::Gnss},  // 7300 is both
        {100, HdbKind::Bds}, {1400, HdbKind::Bds},  {0, HdbKind::None},
        {72, HdbKind::None}, {1401, HdbKind::None},
    };
    for (const auto& c : cases) EXPECT_EQ(HdbKindOf(c.size), c.kind) << c.size;
}

TEST(HdbFile, RecordsArePackedFiveOrThreeToAFrame) {
    struct Case {
        int records, payloadSize;
        uint8_t id;
        QList<int> recordsPerFrame;
    };
    const Case cases[] = {
        {32, 65, 0x32, {5, 5, 5, 5, 5, 5, 2}},  // 2336 bytes: six full frames and one of two
        {14, 92, 0x33, {3, 3, 3, 3, 2}},        // 1400 bytes: four full frames and one of two
        {5, 65, 0x32, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const QByteArray file = HdbFile(c.records, c.payloadSize);
        EXPECT_TRUE(HdbFileProblem(file).isEmpty()) << HdbFileProblem(file).toStdString();
        const QList<QByteArray> frames = HdbUploadFrames(file);
        ASSERT_EQ(frames.size(), c.recordsPerFrame.size());
        int record = 0;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            QByteArray payload;
            for (int k = 0; k < c.recordsPerFrame[i]; ++k)
                payload += Payload(c.payloadSize, record++);
            EXPECT_EQ(frames[i], F1D9Frame(0x0B, c.id, payload)) << i;
        }
    }
    // The first frame of a GNSS file, byte by byte at its edges: 325-byte payload (0x0145).
    const QByteArray first = HdbUploadFrames(HdbFile(32, 65)).first();
    EXPECT_EQ(first.left(6).toHex(' '), "f1 d9 0b 32 45 01");
    EXPECT_EQ(first.size(), 6 + 325 + 2);
}

TEST(HdbFile, BrokenFilesAreNamedAndNotPacked) {
    QByteArray badCheck = HdbFile(3, 65);
    badCheck[73 + 40] = char(badCheck[73 + 40] ^ 0x01);
    QByteArray badSync = HdbFile(2, 92);
    badSync[100] = 'X';
    const struct {
        QByteArray data;
        const char* problem;
    } cases[] = {
        {QByteArray(150, 'x'), "Not an HDB file: 150 bytes is not a multiple of 73 or 100"},
        {badCheck, "Not an HDB file: record 2 of 3 is not a whole 73-byte frame"},
        {badSync, "Not an HDB file: record 2 of 2 is not a whole 100-byte frame"},
        {QByteArray(146, char(0xF1)),
         "Not an HDB file: record 1 of 2 is not a whole 73-byte frame"},
    };
    for (const auto& c : cases) EXPECT_EQ(HdbFileProblem(c.data), QString::fromLatin1(c.problem));
}

TEST(HdbFile, HexFrameFileSkipsBlankAndNonHexLines) {
    int skipped = 0;
    const QList<HexFrameLine> lines =
        HexFrameLines("F1D90B320100AA00\r\n\r\n   \n  f1d9 zz\n f1d90a0400000e34  \n", &skipped);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0].text, "F1D90B320100AA00");
    EXPECT_EQ(lines[0].bytes, QByteArray::fromHex("F1D90B320100AA00"));
    EXPECT_EQ(lines[1].bytes, QByteArray::fromHex("f1d90a0400000e34"));
    EXPECT_EQ(skipped, 1);
}

// The simulated HED receiver takes whole records only: five GNSS or three BeiDou payloads at
// most, nothing cut; anything else is refused (F1 D9 05 00).
TEST(SimulatedHdbReceiver, AcknowledgesWholeRecordsOnly) {
    const struct {
        uint8_t id;
        int bytes;
        bool ok;
    } cases[] = {
        {0x32, 325, true}, {0x32, 130, true}, {0x32, 390, false}, {0x32, 100, false},
        {0x33, 276, true}, {0x33, 92, true},  {0x33, 368, false}, {0x33, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        SimHdb rx;
        const QByteArray answer = rx.OnFrame(F1D9Frame(0x0B, c.id, Payload(c.bytes, 1)));
        const char acked[] = {0x0B, char(c.id)};
        EXPECT_EQ(answer, F1D9Frame(0x05, c.ok ? 0x01 : 0x00, QByteArray(acked, 2)));
        EXPECT_EQ(rx.GnssRecords() + rx.BdsRecords(),
                  c.ok ? c.bytes / (c.id == 0x32 ? 65 : 92) : 0);
    }
}

}  // namespace
