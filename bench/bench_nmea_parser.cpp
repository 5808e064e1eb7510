// Throughput of the standard sentence parser over a typical multi-constellation epoch.
// Usage: bench_nmea_parser [passes]
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <cstdio>
#include <cstdlib>

#include "nmea/NmeaChecksum.h"
#include "nmea/TwsNMEA.h"

namespace {

// Builds a sentence by appending NmeaChecksumText of the body. No CR LF is added, so the byte
// count in main adds it separately.
QByteArray Line(const char* body) {
    return QByteArray(body) + NmeaChecksumText(body);
}

// Built once on first call and returned by reference, so every pass parses the same 15 buffers
// without rebuilding them.
const QList<QByteArray>& Epoch() {
    static const QList<QByteArray> lines = {
        Line("$GNRMC,083559.00,A,4717.11437,N,00833.91522,E,0.004,77.52,091202,,,A"),
        Line("$GNVTG,77.52,T,,M,0.004,N,0.008,K,A"),
        Line("$GNGGA,083559.00,4717.11437,N,00833.91522,E,1,08,1.01,499.6,M,48.0,M,,"),
        Line("$GNGSA,A,3,23,29,07,08,09,18,26,,,,,,1.65,1.01,1.31,1"),
        Line("$GNGSA,A,3,65,66,81,,,,,,,,,,1.65,1.01,1.31,2"),
        Line("$GNGSA,A,3,05,07,,,,,,,,,,,1.65,1.01,1.31,3"),
        Line("$GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00,1"),
        Line("$GPGSV,3,2,11,14,25,170,00,16,57,208,39,18,67,296,40,19,40,246,00,1"),
        Line("$GPGSV,3,3,11,22,42,067,42,24,14,311,43,27,05,244,00,1"),
        Line("$GLGSV,2,1,07,65,10,100,30,66,20,110,31,72,30,120,32,73,40,130,33,1"),
        Line("$GLGSV,2,2,07,74,50,140,34,80,60,150,35,81,70,160,36,1"),
        Line("$GAGSV,1,1,03,01,40,100,40,04,50,200,42,11,30,300,38,7"),
        Line("$GAGSV,1,1,03,01,40,100,30,04,50,200,32,11,30,300,28,1"),
        Line("$GNGLL,4717.11437,N,00833.91522,E,083559.00,A,A"),
        Line("$PMTK001,604,3"),
    };
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    const int passes = argc > 1 ? std::atoi(argv[1]) : 200000;
    const QList<QByteArray>& lines = Epoch();
    qint64 bytesPerPass = 0;
    // The +2 counts the CR LF each line carries on a real link, so MB/s reflects wire bytes rather
    // than the shorter buffers.
    for (const QByteArray& l : lines) bytesPerPass += l.size() + 2;

    TwsNMEA parser;
    // Each result is added into sink, and sink is printed at the end, so the compiler cannot
    // discard the parsing work as unused.
    unsigned sink = 0;
    QElapsedTimer timer;
    timer.start();
    for (int pass = 0; pass < passes; ++pass) {
        for (const QByteArray& l : lines) {
            // type starts at 0 for each sentence. It is stored as previousType only when the
            // parser set it, so each line is parsed knowing the type of the one before, as in a
            // live stream.
            SentenceType type = 0;
            sink += parser.ParseStandardSentence(l, type) ? 1u : 0u;
            if (type != 0) parser.state.previousType = type;
        }
    }
    const double parseSeconds = timer.nsecsElapsed() / 1e9;

    timer.restart();
    for (int pass = 0; pass < passes; ++pass)
        for (const QByteArray& l : lines) sink += SentenceTypeOf(l);
    const double typeSeconds = timer.nsecsElapsed() / 1e9;

    const double megabytes = double(bytesPerPass) * passes / 1e6;
    // With the default 200000 passes this gives 15 × 200000 = 3,000,000 sentences, the divisor for
    // the ns/sentence figures.
    const double sentences = double(lines.size()) * passes;
    std::printf("ParseStandardSentence: %.1f MB/s, %.0f ns/sentence\n", megabytes / parseSeconds,
                parseSeconds * 1e9 / sentences);
    std::printf("SentenceTypeOf:        %.1f MB/s, %.0f ns/sentence\n", megabytes / typeSeconds,
                typeSeconds * 1e9 / sentences);
    std::printf("(sink %u, %d satellites)\n", sink, int(parser.gsv.satelliteCount));
    return 0;
}
