// Decode throughput against a floor measured in the same run.
//
//   bench_decode [MB] [--skip-headless] [--keep]   (--keep leaves the stream file for profiling)
//
// Generates a 10 Hz multi-constellation NMEA stream of at least MB megabytes (default 128),
// then measures:
//   floor      a minimal pass: cut lines with memchr and verify each checksum;
//   pipeline   the receive ring, drain step, dispatcher and parser in-process (4 KB chunks);
//   --decode   the gpswisp program decoding the same file;
// and reports the CPU use of `gpswisp --headless` on a simulated 10 Hz link.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/OfflineDecoder.h"
#include "sim/NmeaGenerator.h"
#include "sim/SimulatedReceiver.h"

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The floor: what it costs at least to find every line and check its checksum.
size_t FloorPass(const char* data, size_t size) {
    size_t valid = 0;
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
        if (!lf) break;
        const char* lineEnd = lf > p && lf[-1] == '\r' ? lf - 1 : lf;
        if (lineEnd - p >= 4 && *p == '$' && lineEnd[-3] == '*') {
            unsigned x = 0;
            for (const char* q = p + 1; q < lineEnd - 3; ++q) x ^= uint8_t(*q);
            const int hi = HexDigit(lineEnd[-2]), lo = HexDigit(lineEnd[-1]);
            valid += hi >= 0 && lo >= 0 && unsigned(hi * 16 + lo) == x;
        }
        p = lf + 1;
    }
    return valid;
}

double Seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

QString GpswispPath() {
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath("../gpswisp");
}

double ChildCpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 megabytes = 128;
    bool headless = true;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--skip-headless") headless = false;
        else if (QByteArray(argv[i]) == "--keep") keep = true;
        else megabytes = qMax<qint64>(1, QByteArray(argv[i]).toLongLong());
    }

    // 1. The stream, written to a file for the --decode run.
    const QString path = QDir::temp().absoluteFilePath("gpswisp-bench-10hz.nmea");
    QByteArray stream;
    stream.reserve(megabytes * 1024 * 1024 + (1 << 20));
    QDateTime t(QDate(2026, 12, 1), QTime(0, 0), QTimeZone::utc());
    while (stream.size() < megabytes * 1024 * 1024) {
        stream += GenerateNmeaStream(t, 600, 10.0);
        t = t.addSecs(60);
    }
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(stream) != stream.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    const double mb = double(stream.size()) / 1e6;
    std::printf("stream: %.1f MB of 10 Hz NMEA (%s)\n", mb, qPrintable(path));

    // 2. Floor.
    // Each figure is the best of a few rounds: the machine's other load only slows a round.
    const int rounds = 3;
    QElapsedTimer timer;
    size_t floorValid = 0;
    double floorRate = 0;
    for (int r = 0; r < rounds; ++r) {
        timer.start();
        floorValid = FloorPass(stream.constData(), size_t(stream.size()));
        floorRate = std::max(floorRate, mb / Seconds(timer));
    }
    std::printf("floor    : %8.1f MB/s (%zu valid sentences)\n", floorRate, floorValid);

    // 3. Pipeline and parser in-process.
    double pipeRate = 0;
    for (int r = 0; r < rounds; ++r) {
        OfflineDecoder decoder(4096);
        timer.restart();
        decoder.Feed(stream);
        decoder.Finish();
        pipeRate = std::max(pipeRate, mb / Seconds(timer));
        if (r == rounds - 1)
            std::printf("pipeline : %8.1f MB/s = %5.1f%% of the floor (%llu valid sentences)\n",
                        pipeRate, 100.0 * pipeRate / floorRate,
                        (unsigned long long)decoder.session.Model().validSentences);
    }

    // 4. The program's --decode.
    {
        double rate = 0;
        int exitCode = 0;
        for (int r = 0; r < rounds; ++r) {
            QProcess proc;
            proc.setProgram(GpswispPath());
            proc.setArguments({"--decode", path});
            timer.restart();
            proc.start();
            proc.waitForFinished(-1);
            rate = std::max(rate, mb / Seconds(timer));
            exitCode |= proc.exitCode();
        }
        std::printf("--decode : %8.1f MB/s = %5.1f%% of the floor (exit %d)\n", rate,
                    100.0 * rate / floorRate, exitCode);
    }
    stream = QByteArray();
    if (!keep) QFile::remove(path);

    // 5. CPU use of a live session on a 10 Hz link.
    if (headless) {
        SimOptions so;
        so.family = "generic";
        so.baud = 921600;
        so.rateHz = 10;
        SimulatedReceiver sim(so);
        QString error;
        if (!sim.Start(&error)) {
            std::printf("headless : simulator failed: %s\n", qPrintable(error));
            return 0;
        }
        const double seconds = 10;
        const double cpuBefore = ChildCpuSeconds();
        QProcess proc;
        proc.setProgram(GpswispPath());
        proc.setArguments({"--headless", "--port", sim.SlavePath(), "--baud", "921600",
                           "--seconds", QString::number(seconds)});
        timer.restart();
        proc.start();
        proc.waitForFinished(int(seconds * 1000) + 20000);
        const double wall = Seconds(timer);
        const double cpu = ChildCpuSeconds() - cpuBefore;
        const QByteArray out = proc.readAllStandardOutput();
        const qsizetype at = out.indexOf("\"bytes\"");
        std::printf("headless : %.2f s CPU in %.1f s on a 10 Hz 921600-baud link = %.1f%% of one core (%s)\n",
                    cpu, wall, 100.0 * cpu / wall,
                    at >= 0 ? out.mid(at, out.indexOf(',', at) - at).constData() : "no report");
    }
    return 0;
}
