// The TTFF figure's own error: from the fix sentence's arrival at the computer to the stamp the
// program gives the fix.
//
//   bench_ttff [runs]   (default 200)
//
// A session is connected to a pseudo-terminal whose far end this program plays as a MediaTek
// receiver at 115200 baud. For each run the measurement is armed as a hot start does it, the
// far end answers "$PMTK010,001" and, 300 to 600 ms later, writes the fix's GGA. The tick of
// that write (the program's own clock) is the sentence's arrival; the figure's error is the
// stamp minus it. Beside it: how long after the arrival the line was handled by the drain step
// (the stamp a measurement taken when the line is handled would carry).
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>
#include <functional>
#include <vector>

#include "app/Clock.h"
#include "app/Session.h"
#include "app/UserPrompts.h"
#include "control/TtffMeasurement.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaChecksum.h"

namespace {

QByteArray Line(const QByteArray& body) {
    return body + NmeaChecksumText(body) + "\r\n";
}

void WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0) done += n;
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Whatever the program writes to the receiver is read and dropped, so the pty never fills.
void DrainMaster(int fd) {
    char sink[4096];
    while (::read(fd, sink, sizeof sink) > 0) {
    }
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 200;

    int master = -1, slave = -1;
    char name[128] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        std::fprintf(stderr, "bench_ttff: no pseudo-terminal\n");
        return 1;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    ScriptedPrompts prompts;  // nothing here asks
    Session session(prompts);
    session.SelectPort(QString::fromLocal8Bit(name), 115200);
    session.ToggleConnection();
    ::close(slave);  // the session holds its own
    if (!session.IsConnected()) {
        std::fprintf(stderr, "bench_ttff: the session could not open %s\n", name);
        return 1;
    }
    session.Pipeline().SetProtocolState(PsNmea);
    session.Model().identity.family = FamMTK;
    session.Model().identity.identified = true;
    session.Model().identity.armed = false;

    const QByteArray gga = Line("$GPGGA,120001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    const QByteArray ack = "$PMTK010,001*2E\r\n";
    const Clock& clock = Clock::Instance();
    std::mt19937 random(7);
    std::vector<double> stampError, handledAfter;
    int missed = 0;

    auto runEventsFor = [&](int ms, const std::function<bool()>& done) {
        const qint64 until = clock.TickMs() + ms;
        while (clock.TickMs() < until) {
            // Blocks until something happens: the read notification, or the drain step's timer.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            DrainMaster(master);
            if (done && done()) return true;
        }
        return false;
    };

    WriteAll(master, gga);  // the fix from before the first restart
    runEventsFor(200, {});
    for (int run = 0; run < runs; ++run) {
        const qint64 before = session.Ttff().LastResult() ? session.Ttff().LastResult()->fixTick : 0;
        session.Ttff().ArmTtff(TtffHot, "(H)");
        const int gapMs = 300 + int(random() % 301);
        std::atomic<qint64> written{0};
        std::thread receiver([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            WriteAll(master, ack);
            std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
            WriteAll(master, gga);
            written = Clock::Instance().TickMs();
        });
        qint64 handled = 0;
        const bool got = runEventsFor(3000, [&] {
            const auto& r = session.Ttff().LastResult();
            if (!r || r->fixTick == before) return false;
            handled = clock.TickMs();
            return true;
        });
        receiver.join();
        if (!got) {
            ++missed;
            continue;
        }
        // The write's tick is read after write() returned, so it can be a tick late itself.
        const qint64 arrival = written.load();
        stampError.push_back(double(session.Ttff().LastResult()->fixTick - arrival));
        handledAfter.push_back(double(handled - arrival));
    }
    session.ToggleConnection();
    ::close(master);

    std::printf("TTFF stamp against the fix sentence's arrival, %zu runs (%d without a result)\n",
                stampError.size(), missed);
    std::printf("  stamp error      median %.0f ms, p99 %.0f ms, max %.0f ms (ms ticks; "
                "goal below 1 ms)\n",
                Percentile(stampError, 0.5), Percentile(stampError, 0.99),
                Percentile(stampError, 1.0));
    std::printf("  line handled at  median %.0f ms, p99 %.0f ms, max %.0f ms after its arrival "
                "(the drain step's 35 ms)\n",
                Percentile(handledAfter, 0.5), Percentile(handledAfter, 0.99),
                Percentile(handledAfter, 1.0));
    return missed == 0 ? 0 : 1;
}
