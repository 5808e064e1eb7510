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

std::string TestName(const ::testing::TestParamInfo<QString>& info) {
    std::string name = info.param.section('.', 0, 0).toStdString();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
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
    return {o.session.model.validSentences, o.session.model.satsInView.size(),
            o.session.nmea.state.fixValid};
}

}  // namespace

void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

TEST(FuzzSeeds, AreThere) {
    EXPECT_GE(FilesIn(kSeedDir).size(), 20u) << kSeedDir.toStdString();
}

class FuzzSeedReplay : public ::testing::TestWithParam<QString> {};

TEST_P(FuzzSeedReplay, DecodesTheSameWhereverTheStreamIsSplit) {
    const QByteArray input = ReadInput(kSeedDir + '/' + GetParam());
    ASSERT_GT(input.size(), 1);
    EnsureApplication();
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

INSTANTIATE_TEST_SUITE_P(Seeds, FuzzSeedReplay, ::testing::ValuesIn(FilesIn(kSeedDir)), TestName);

class FuzzRegressionReplay : public ::testing::TestWithParam<QString> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FuzzRegressionReplay);

TEST_P(FuzzRegressionReplay, DecodesWithoutAFault) {
    const QByteArray input = ReadInput(kRegressionDir + '/' + GetParam());
    ASSERT_FALSE(input.isEmpty());
    EnsureApplication();
    ReplayFuzzInput(input);
    for (int chunk : {1, 7, 4096}) Decode(input, chunk);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionReplay, ::testing::ValuesIn(FilesIn(kRegressionDir)),
                         TestName);
