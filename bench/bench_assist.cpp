// Assistance-data transfer times into the simulated receiver at 115200 baud.
//
//   bench_assist
//
// 1. A 14-day MediaTek EPO file (129024 bytes, 599 packets of 227 bytes) into the "mtk"
//    receiver: binary mode, one packet at a time against its acknowledgement, the closing
//    packet, back to NMEA.
// 2. An Airoha GPS file (27648 bytes, 384 records) into the "ag" receiver: start packet, one
//    escaped packet per record 10 ms apart, end packet.
//
// Each is reported beside the wire floor: the bytes on the wire (packets with their framing,
// acknowledgements for MediaTek) at 10 bits a byte. The simulated receiver paces what it sends
// at its rate, but the pseudo-terminal hands the program's writes over at once, so the
// measured times can fall below the floor a real line sets; what is over the paced part is
// what the program itself adds. The MediaTek transfer adds what the
// protocol itself waits for: the 500 ms settle before the first packet and one acknowledgement
// round trip per packet. The Airoha upload adds the 10 ms pause after every packet.
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

#include "app/Session.h"
#include "app/UserPrompts.h"
#include "assist/AirohaEpoFile.h"
#include "assist/AirohaPacket.h"
#include "assist/AssistTime.h"
#include "assist/EpoFile.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kBaud = 115200;

bool WaitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QByteArray Records(int sets, int perSet, int size, int firstSat = 1) {
    const uint32_t first =
        uint32_t(GpsEpochUtc().secsTo(QDateTime::currentDateTimeUtc()) / 3600 / 6 * 6);
    QByteArray f;
    for (int s = 0; s < sets; ++s)
        for (int i = 0; i < perSet; ++i) {
            QByteArray rec(size, char((s * 31 + i * 7) & 0xFF));
            const uint32_t hour = first + 6 * uint32_t(s);
            rec[0] = char(hour & 0xFF);
            rec[1] = char((hour >> 8) & 0xFF);
            rec[2] = char(hour >> 16);
            rec[3] = char(firstSat + i);
            f += rec;
        }
    return f;
}

struct Run {
    bool ok = false;
    double seconds = 0;  // as the transfer measured it
    double wall = 0;     // from the call until the outcome is in (status queries included)
    int packets = 0;
};

Run Transfer(const char* family, const QString& path) {
    SimOptions o;
    o.family = family;
    o.baud = kBaud;
    o.ttffSeconds = 0;
    SimulatedReceiver sim(o);
    Run run;
    if (!sim.Start()) return run;
    ScriptedPrompts prompts;
    Session session(prompts);
    session.SelectPort(sim.SlavePath(), kBaud);
    session.ToggleConnection();
    if (!WaitFor([&] { return session.Model().identity.identified; }, 15000)) return run;
    WaitFor([] { return false; }, 2500);
    QElapsedTimer t;
    t.start();
    session.Assist().UpdateAssistDataFrom(path);
    WaitFor([&] { return session.Assist().Outcome().finished; }, 120000);
    run.wall = double(t.elapsed()) / 1000.0;
    const AssistOutcome& out = session.Assist().Outcome();
    run.ok = out.ok;
    run.seconds = out.seconds;
    run.packets = out.packets;
    session.ToggleConnection();
    sim.Stop();
    return run;
}

double WireSeconds(qint64 bytes) {
    return double(bytes) * 10.0 / kBaud;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;

    // MediaTek: 14 days of EPO II GPS records.
    const QByteArray mtk = Records(56, 32, 72);
    const EpoGeometry g = DetectEpoType(mtk);
    const QString mtkPath = dir.filePath("EPO_14.DAT");
    {
        QFile f(mtkPath);
        f.open(QIODevice::WriteOnly);
        f.write(mtk);
    }
    const qint64 mtkWire = qint64(g.packageCnt) * (g.packetLength + 12);  // packet + its ack
    const Run m = Transfer("mtk", mtkPath);
    std::printf("MediaTek EPO  %lld bytes, %d packets of %d bytes\n", qlonglong(mtk.size()),
                int(g.packageCnt), g.packetLength);
    std::printf("  transfer      %.2f s (%s, %d packets sent)\n", m.seconds, m.ok ? "ok" : "FAILED",
                m.packets);
    std::printf(
        "  wire floor    %.2f s (%lld bytes at 10 bits a byte, acknowledgements included)\n",
        WireSeconds(mtkWire), qlonglong(mtkWire));
    std::printf("  per packet    %.2f ms (of which the paced acknowledgement %.2f ms)\n",
                m.seconds * 1000.0 / g.packageCnt, WireSeconds(12) * 1000.0);
    std::printf(
        "  whole update  %.2f s (status query, binary switch and settle, back to NMEA, "
        "re-query)\n\n",
        m.wall);

    // Airoha: a 12-set GPS file.
    const QByteArray ag = Records(12, 32, 72);
    const QString agPath = dir.filePath("GPS_15.DAT");
    {
        QFile f(agPath);
        f.open(QIODevice::WriteOnly);
        f.write(ag);
    }
    qint64 agWire = AirohaEpoStartPacket('G').size() + AirohaEpoEndPacket('G').size();
    for (qsizetype at = 0; at < ag.size(); at += 72)
        agWire += AirohaEpoDataPacket(QByteArrayView(ag).sliced(at, 72)).size();
    const int agPackets = int(ag.size() / 72) + 2;
    const Run a = Transfer("ag", agPath);
    std::printf("Airoha GPS EPO  %lld bytes, %d packets\n", qlonglong(ag.size()), agPackets);
    std::printf("  upload        %.2f s (%s, %d packets sent)\n", a.seconds, a.ok ? "ok" : "FAILED",
                a.packets);
    std::printf("  wire floor    %.2f s (%lld bytes, escaping included)\n", WireSeconds(agWire),
                qlonglong(agWire));
    std::printf("  floor + 10 ms pauses  %.2f s\n", WireSeconds(agWire) + (agPackets + 1) * 0.010);
    std::printf("  whole update  %.2f s (status of all four before, GPS after)\n", a.wall);
    return m.ok && a.ok ? 0 : 1;
}
