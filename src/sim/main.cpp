// gpswisp-sim: a simulated GNSS receiver on a pseudo-terminal, for trying the program without
// hardware. Prints the port path on its first line, then serves until SIGINT or SIGTERM.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "sim/SimProfiles.h"
#include "sim/SimulatedReceiver.h"

namespace {

int Fail(const QString& text) {
    std::fprintf(stderr, "gpswisp-sim: %s\n", qPrintable(text));
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Block the stop signals before any thread starts, so only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("gpswisp-sim");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated GNSS receiver on a pseudo-terminal. Its output is paced at its baud rate "
        "(10 bits a byte) and reaches the host in the small chunks of a USB serial adapter.");
    parser.addHelpOption();
    const QCommandLineOption family(
        "family", "Receiver family: " + SimProfileNames().join(", ") + ".", "NAME", "generic");
    const QCommandLineOption baud("baud", "The receiver's baud rate.", "N", "9600");
    const QCommandLineOption rate("rate", "Epochs per second (1 or 10).", "HZ", "1");
    const QCommandLineOption link("link", "Make PATH a symbolic link to the port.", "PATH");
    const QCommandLineOption sirfBinary("sirf-binary", "Start in SiRF binary mode.");
    const QCommandLineOption ttff("ttff", "Seconds without a fix after a start.", "S", "5");
    parser.addOptions({family, baud, rate, link, sirfBinary, ttff});
    parser.process(app);

    SimOptions options;
    bool ok = true;
    options.family = parser.value(family);
    options.baud = parser.value(baud).toInt(&ok);
    if (!ok) return Fail("--baud needs a number");
    options.rateHz = parser.value(rate).toDouble(&ok);
    if (!ok) return Fail("--rate needs a number");
    options.ttffSeconds = parser.value(ttff).toInt(&ok);
    if (!ok || options.ttffSeconds < 0) return Fail("--ttff needs a number of seconds");
    options.link = parser.value(link);
    options.sirfBinary = parser.isSet(sirfBinary);

    SimulatedReceiver receiver(options);
    QString error;
    if (!receiver.Start(&error)) return Fail(error);
    std::printf("%s\n", qPrintable(receiver.SlavePath()));
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    receiver.Stop();
    return 0;
}
