// Correction forwarding: from a chunk's arrival to its write on the receiver's port.
//
//   bench_ntrip [chunks] [hour-epochs]   (defaults 500 and 3600)
//
// A caster on loopback (in this program) sends RTCM 3 epochs of a base station (1005, 1074,
// 1084, 1094, 1124, 1230; about 700 bytes) to the caster thread, which hands each chunk to the
// correction rule and the port's one writer, onto a pseudo-terminal whose far end this program
// reads. Reports:
//   latency   from the caster's write to the bytes read on the far end of the pty, one epoch
//             every 20 ms (loopback TCP and the pty included, so an upper bound for the program);
//   CPU       process CPU time for an hour's worth of epochs (one a second) sent back to back,
//             the caster and the pty reader of this program included.
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "link/ReceiverPort.h"
#include "rtk/CasterThread.h"
#include "rtk/CorrectionInjection.h"
#include "rtk/Rtcm3Frame.h"

namespace {
using Clock = std::chrono::steady_clock;

QByteArray Epoch(int seed) {
    const int types[] = {1005, 1074, 1084, 1094, 1124, 1230};
    const int sizes[] = {17, 180, 140, 160, 150, 6};
    QByteArray epoch;
    for (int i = 0; i < 6; ++i) {
        QByteArray message;
        message.append(char(types[i] >> 4)).append(char((types[i] & 0x0F) << 4));
        for (int b = 0; b < sizes[i]; ++b) message.append(char((b * 31 + seed) & 0xFF));
        epoch += Rtcm3::BuildFrame(message);
    }
    return epoch;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void Pump(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int chunks = argc > 1 ? std::max(10, atoi(argv[1])) : 500;
    const int hourEpochs = argc > 2 ? std::max(10, atoi(argv[2])) : 3600;

    int master = -1, slave = -1;
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "no pty\n");
        return 1;
    }
    ReceiverPort port;
    port.SetPortName(QString::fromLocal8Bit(name));
    port.SetPortBaud(115200);
    if (!port.OpenPort()) {
        std::fprintf(stderr, "cannot open %s\n", name);
        return 1;
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // The far end: every byte's arrival time, by offset.
    std::atomic<bool> reading{true};
    std::atomic<qint64> received{0};
    std::mutex mutex;
    std::vector<std::pair<qint64, Clock::time_point>> arrivals;  // (bytes so far, when)
    std::thread reader([&] {
        char buffer[65536];
        while (reading) {
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) {
                usleep(100);
                continue;
            }
            const auto now = Clock::now();
            received += n;
            std::lock_guard lock(mutex);
            arrivals.emplace_back(received.load(), now);
        }
    });

    CorrectionInjection injection([&port](const QByteArray& b) { return port.SendToReceiver(b); });
    injection.SetReceiver(FamRTK, false);
    injection.SetLinkOpen(true);
    TCasterThread caster;
    // When each chunk reached the correction rule on the caster thread: (bytes so far, when).
    std::mutex sinkMutex;
    std::vector<std::pair<qint64, Clock::time_point>> handed;
    qint64 handedBytes = 0;
    caster.SetChunkSink([&](const QByteArray& chunk) {
        const auto now = Clock::now();
        injection.ApplyCorrectionChunk(chunk);
        std::lock_guard lock(sinkMutex);
        handedBytes += chunk.size();
        handed.emplace_back(handedBytes, now);
    });

    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket* client = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        client = server.nextPendingConnection();
        QObject::connect(client, &QTcpSocket::readyRead, [&] {
            if (client->readAll().contains("\r\n\r\n")) client->write("ICY 200 OK\r\n");
        });
    });
    CasterJob job;
    job.runMode = RmReceiveRtcm;
    job.address = "127.0.0.1";
    job.port = server.serverPort();
    job.user = "u";
    job.password = "p";
    job.mountPoint = "MNT";
    caster.Resume(job);
    QElapsedTimer wait;
    wait.start();
    while (caster.RunState() != NsFoundIcy && wait.elapsed() < 5000) Pump(5);
    if (caster.RunState() != NsFoundIcy) {
        std::fprintf(stderr, "no stream\n");
        return 1;
    }

    // Latency: one epoch every 20 ms.
    std::vector<std::pair<qint64, Clock::time_point>> sends;  // (end offset, when written)
    qint64 offset = 0;
    for (int i = 0; i < chunks; ++i) {
        const QByteArray epoch = Epoch(i);
        offset += epoch.size();
        sends.emplace_back(offset, Clock::now());
        client->write(epoch);
        client->flush();
        Pump(20);
    }
    while (received < offset && wait.elapsed() < 60000) Pump(10);
    // For each epoch, the first record at or past its end offset.
    using Records = std::vector<std::pair<qint64, Clock::time_point>>;
    auto delaysTo = [](const Records& records, const Records& from) {
        std::vector<double> delays;
        size_t a = 0;
        for (const auto& [end, at] : from) {
            while (a < records.size() && records[a].first < end) ++a;
            if (a == records.size()) break;
            delays.push_back(
                std::chrono::duration<double, std::milli>(records[a].second - at).count());
        }
        std::sort(delays.begin(), delays.end());
        return delays;
    };
    auto report = [](const char* what, const std::vector<double>& d) {
        auto pct = [&](double p) { return d.empty() ? -1.0 : d[size_t(p * double(d.size() - 1))]; };
        std::printf("%s\n    %zu chunks: median %.3f ms, p99 %.3f ms, max %.3f ms\n", what,
                    d.size(), pct(0.5), pct(0.99), d.empty() ? -1.0 : d.back());
    };
    Records arrived, reached;
    {
        std::lock_guard lock(mutex);
        arrived = arrivals;
    }
    {
        std::lock_guard lock(sinkMutex);
        reached = handed;
    }
    // Each epoch's hand-over to the correction rule, taken as its arrival from the socket.
    Records handedEnds;
    for (const auto& [end, at] : sends) {
        size_t i = 0;
        while (i < reached.size() && reached[i].first < end) ++i;
        if (i == reached.size()) break;
        handedEnds.emplace_back(end, reached[i].second);
    }
    report("caster's write to the pty's far end (loopback TCP, caster thread, port writer, pty)",
           delaysTo(arrived, sends));
    report("caster's write to the correction rule (loopback TCP, the caster thread waking)",
           delaysTo(reached, sends));
    report("arrival at the rule to the pty's far end (port writer, pty; goal p99 < 5 ms)",
           delaysTo(arrived, handedEnds));

    // CPU: an hour of epochs back to back.
    const qint64 before = received;
    const double cpu0 = CpuSeconds();
    QElapsedTimer wall;
    wall.start();
    qint64 hourBytes = 0;
    for (int i = 0; i < hourEpochs; ++i) {
        const QByteArray epoch = Epoch(i);
        hourBytes += epoch.size();
        client->write(epoch);
        if (i % 50 == 0) Pump(1);
    }
    while (received - before < hourBytes && wall.elapsed() < 120000) Pump(5);
    const double cpu = CpuSeconds() - cpu0;
    std::printf(
        "CPU      %d epochs (%.1f MB, an hour at one a second): %.3f s CPU in %.2f s wall, "
        "%.4f %% of one core over the hour\n",
        hourEpochs, hourBytes / 1e6, cpu, wall.elapsed() / 1000.0, cpu / 36.0);
    const bool complete =
        received - before == hourBytes && caster.MonitorSnapshot().CrcErrors() == 0;
    std::printf("check    all bytes forwarded, no CRC error: %s\n", complete ? "yes" : "NO");

    caster.Stop();
    caster.WaitIdle(2000);
    reading = false;
    reader.join();
    port.ClosePort();
    close(master);
    close(slave);
    return complete ? 0 : 1;
}
