// Text log throughput.
//
//   bench_log [MB]   (default 64)
//
// Generates a 10 Hz multi-constellation NMEA stream of at least MB megabytes and puts every line
// through the recorder as the dispatcher does (AddLogLine), with the one-second tick's
// HandOverIfFull after every tenth epoch, as fast as it can. Then stops the log and checks that
// the renamed file is the stream itself: every line, in order, each with its CR LF.
//
// Reports, beside the 0.09 MB/s a 921600-baud link can carry at most:
//   window thread  the time AddLogLine and the hand-overs take on the window thread;
//   to the file    from the first line until the log file is renamed (the writer included).
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>

#include "app/UserPrompts.h"
#include "pipeline/MonitorModel.h"
#include "record/LogRecorder.h"
#include "sim/NmeaGenerator.h"
#include "views/StatusBarModel.h"

namespace {
constexpr double kLinkMBps = 921600.0 / 10 / 1e6;  // 10 bits a byte

double Seconds(qint64 ns) {
    return double(ns) / 1e9;
}

struct Round {
    double windowSeconds = 0;
    double totalSeconds = 0;
    bool complete = false;
};

Round LogOnce(const QByteArray& stream, const QList<qsizetype>& epochEnds) {
    Round round;
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    MonitorModel monitor;
    StatusBarModel status;
    LogRecorderHost host;
    host.defaultFolder = dir.path();
    LogRecorder recorder(monitor, status, prompts, host);
    const QString path = dir.filePath("bench.txt");
    prompts.saveFileNames << path;
    recorder.TBStartLogClick();
    if (!recorder.Logging()) {
        std::fprintf(stderr, "cannot start the log in %s\n", qPrintable(dir.path()));
        return round;
    }

    QElapsedTimer total, window;
    qint64 windowNs = 0;
    total.start();
    qsizetype start = 0;
    int epoch = 0;
    for (const qsizetype end : epochEnds) {
        window.start();
        while (start < end) {
            const qsizetype crlf = stream.indexOf("\r\n", start);
            recorder.AddLogLine(QByteArrayView(stream).sliced(start, crlf - start));
            start = crlf + 2;
        }
        if (++epoch % 10 == 0) recorder.HandOverIfFull();
        windowNs += window.nsecsElapsed();
    }
    recorder.TBStartLogClick();  // the rest, the rename
    round.totalSeconds = Seconds(total.nsecsElapsed());
    round.windowSeconds = Seconds(windowNs);

    QFile file(path);
    round.complete = file.open(QIODevice::ReadOnly) && file.readAll() == stream;
    return round;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? qMax<qint64>(1, QByteArray(argv[1]).toLongLong()) : 64;

    // The stream, one epoch at a time so the tick's checks fall where they would.
    QByteArray stream;
    QList<qsizetype> epochEnds;
    stream.reserve(megabytes * 1024 * 1024 + (1 << 20));
    QDateTime t(QDate(2026, 12, 1), QTime(0, 0), QTimeZone::utc());
    while (stream.size() < megabytes * 1024 * 1024) {
        stream += GenerateNmeaStream(t, 1, 10.0);
        epochEnds << stream.size();
        t = t.addMSecs(100);
    }
    const qsizetype lines = stream.count("\r\n");
    const double mb = double(stream.size()) / 1e6;
    std::printf("stream       : %.1f MB of 10 Hz NMEA, %lld lines, %.0f bytes an epoch\n", mb,
                (long long)lines, double(stream.size()) / double(epochEnds.size()));

    // Best of three: the machine's other load only slows a round.
    Round best;
    bool allComplete = true;
    for (int r = 0; r < 3; ++r) {
        const Round round = LogOnce(stream, epochEnds);
        allComplete = allComplete && round.complete;
        if (best.totalSeconds == 0 || round.totalSeconds < best.totalSeconds) best = round;
    }
    std::printf("window thread: %8.1f MB/s, %10.0f lines/s\n", mb / best.windowSeconds,
                double(lines) / best.windowSeconds);
    std::printf(
        "to the file  : %8.1f MB/s, %10.0f lines/s = %.0f times a 921600-baud link (%.2f MB/s)\n",
        mb / best.totalSeconds, double(lines) / best.totalSeconds,
        mb / best.totalSeconds / kLinkMBps, kLinkMBps);
    std::printf("file         : %s\n", allComplete ? "complete and in order" : "WRONG");
    return allComplete ? 0 : 1;
}
