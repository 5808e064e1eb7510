// SGEE and HDB transfers into the simulated receiver over a pseudo-terminal, beside the wire
// floor.
//
//   bench_sgee_hdb
//
// SGEE: a 16384-byte file into a SiRF IV receiver with "_SDK" firmware (sent at 460800 baud)
// and into one without (115200 baud). HDB: a 2336-byte GNSS file and a 1400-byte BeiDou file
// into a HED receiver at 115200 baud.
//
// The floor is every byte on the wire both ways (the pieces or frames with their framing, and
// each acknowledgement), 10 bits a byte, at the transfer's rate. The SGEE transfer adds what
// the protocol itself waits: the second between the start and the first piece (the NMEA output
// is switched off meanwhile), the 100 ms settling waits around the two rate switches, and up to
// one 13 ms tick per piece before it goes out after its acknowledgement. The goal is to stay
// under floor + waits. (The simulated line paces what the receiver sends; what the host writes
// reaches the receiver as fast as the pty takes it, so a run may come in under the floor of a
// slow rate.)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <functional>

#include "app/Session.h"
#include "app/UserPrompts.h"
#include "assist/HdbFile.h"
#include "assist/SgeePackets.h"
#include "model/BinaryFrames.h"
#include "sim/SimulatedReceiver.h"

namespace {

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return done();
}

QByteArray Pattern(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 29 + 7) & 0xFF);
    return b;
}

QByteArray HdbFile(int records, int payloadSize) {
    QByteArray file;
    for (int r = 0; r < records; ++r)
        file +=
            BuildFrame(FrameSync::F1D9, 0x0B, 0x10, Pattern(payloadSize + r).right(payloadSize));
    return file;
}

struct Run {
    bool ok = false;
    double seconds = 0;
    QString result;
};

Run Transfer(const char* family, int baud, const std::function<void(Session&)>& start) {
    SimOptions so;
    so.family = family;
    so.baud = baud;
    so.ttffSeconds = 0;
    SimulatedReceiver sim(so);
    Run run;
    if (!sim.Start()) return run;
    ScriptedPrompts prompts;
    Session session(prompts);
    session.SelectPort(sim.SlavePath(), baud);
    session.ToggleConnection();
    if (!WaitFor([&] { return session.Model().identity.identified; }, 15000)) return run;
    WaitFor([] { return false; }, 2500);  // identification's follow-ups
    QElapsedTimer t;
    t.start();
    start(session);
    WaitFor([&] { return session.Assist().Outcome().finished; }, 120000);
    run.seconds = double(t.nsecsElapsed()) / 1e9;
    run.ok = session.Assist().Outcome().ok;
    run.result = session.Assist().Outcome().result;
    session.ToggleConnection();
    return run;
}

double WireSeconds(qint64 bytes, int baud) {
    return double(bytes) * 10.0 / baud;
}

void Report(const char* what, const Run& run, double floor, double protocolWaits) {
    std::printf("%-30s %6.2f s   floor %5.2f s + protocol waits %4.2f s = %5.2f s   %s\n", what,
                run.seconds, floor, protocolWaits, floor + protocolWaits,
                run.ok ? "ok" : qPrintable(run.result));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // SGEE.
    const QByteArray sgee = Pattern(16384);
    const QString sgeePath = dir.filePath("sgee.bin");
    {
        QFile f(sgeePath);
        f.open(QIODevice::WriteOnly);
        f.write(sgee);
    }
    qint64 sgeeBytes = 0;
    const QList<SgeePacket> packets = BuildSgeePackets(sgee, false);
    for (const SgeePacket& p : packets) sgeeBytes += p.sentence.size() + 2 + p.ack.size() + 5;
    const double sgeeWaits = 1.0 + 0.5 + packets.size() * 0.013;
    const struct {
        const char* name;
        const char* family;
        int rate;
    } sgeeRuns[] = {
        {"SGEE 16384 B, _SDK at 460800", "sirf4_binary", 460800},
        {"SGEE 16384 B at 115200", "sirf4", 115200},
    };
    for (const auto& r : sgeeRuns) {
        const Run run =
            Transfer(r.family, 115200, [&](Session& s) { s.Sgee().LoadFile(sgeePath); });
        Report(r.name, run, WireSeconds(sgeeBytes, r.rate), sgeeWaits);
    }

    // HDB: both files, the GNSS one then the BeiDou one.
    const QByteArray gnss = HdbFile(32, 65), bds = HdbFile(14, 92);
    for (const auto& [name, data] : {std::pair{"HDB GNSS 2336 B at 115200", gnss},
                                     std::pair{"HDB BeiDou 1400 B at 115200", bds}}) {
        const QList<QByteArray> frames = HdbUploadFrames(data);
        qint64 bytes = 0;
        for (const QByteArray& f : frames) bytes += f.size() + 10;  // and its 10-byte answer
        const QString path = dir.filePath("file.hdb");
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(data);
        f.close();
        const Run run =
            Transfer("hed", 115200, [&](Session& s) { s.Assist().UpdateAssistDataFrom(path); });
        Report(name, run, WireSeconds(bytes, 115200), 0);
    }
    return 0;
}
