// Inputs of the receive-path fuzz target (fuzz/fuzz_receive_path.cpp) replayed through offline
// sessions: read the way the fuzz target reads them, and as plain streams cut into small chunks.
// In the AddressSanitizer build a fault anywhere on the receive path fails the test program.
//
// - the seeds (fuzz/corpus): real captures and hand-made streams with replies and binary frames;
//   what they decode to must not depend on where the drain steps split the stream.
// - the regression inputs (tests/data/fuzz-regressions, when there are any): every input the
//   fuzz target ever broke the receive path with; they must decode without a fault.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <vector>

#include "FuzzInput.h"
#include "TestSupport.h"

namespace {

const QString kSeedDir = QStringLiteral(GPSWISP_FUZZ_CORPUS_DIR);
const QString kRegressionDir = QStringLiteral(GPSWISP_TEST_DATA_DIR "/fuzz-regressions");

std::vector<QString> FilesIn(const QString& dir) {
    const QStringList names = QDir(dir).entryList(QDir::Files, QDir::Name);
    return {names.begin(), names.end()};
}

QByteArray ReadInput(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Decoded {
    quint64 validSentences;
    size_t satsInView;
    bool fixValid;
};

Decoded Decode(QByteArrayView stream, int chunkBytes) {
    OfflineSession o(chunkBytes);
    o.Feed(stream);
    o.Finish();
    return {o.session.Model().validSentences, o.session.Model().satsInView.size(),
            o.session.Nmea().state.fixValid};
}

}  // namespace

// The directories are listed when the test runs, so a file added there is replayed without a
// rebuild.
TEST(FuzzReplay, SeedsDecodeTheSameWhereverTheStreamIsSplit) {
    const std::vector<QString> names = FilesIn(kSeedDir);
    EXPECT_GE(names.size(), 20u) << kSeedDir.toStdString();
    EnsureApplication();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray input = ReadInput(kSeedDir + '/' + name);
        ASSERT_GT(input.size(), 1);
        ReplayFuzzInput(input);

        const QByteArrayView stream = QByteArrayView(input).sliced(1);  // without the control byte
        const Decoded whole = Decode(stream, 4096);
        EXPECT_GT(whole.validSentences, 0u);
        for (int chunk : {1, 7}) {
            const Decoded split = Decode(stream, chunk);
            EXPECT_EQ(split.validSentences, whole.validSentences) << "chunk " << chunk;
            EXPECT_EQ(split.satsInView, whole.satsInView) << "chunk " << chunk;
            EXPECT_EQ(split.fixValid, whole.fixValid) << "chunk " << chunk;
        }
    }
}

TEST(FuzzReplay, KeptRegressionInputsDecodeWithoutAFault) {
    EnsureApplication();
    for (const QString& name : FilesIn(kRegressionDir)) {
        SCOPED_TRACE(name.toStdString());
        const QByteArray input = ReadInput(kRegressionDir + '/' + name);
        ASSERT_FALSE(input.isEmpty());
        ReplayFuzzInput(input);
        for (int chunk : {1, 7, 4096}) Decode(input, chunk);
    }
}
