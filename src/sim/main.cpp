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
    const QCommandLineOption ttff("ttff", "Seconds without a fix after the program starts.", "S",
                                  "5");
    const SimTtffSettings defaults;
    auto ttffOption = [&](const char* kind, const char* restart, double seconds) {
        return QCommandLineOption(
            QStringLiteral("ttff-%1").arg(kind),
            QStringLiteral("Seconds to a fix after a %1 command (default %2).")
                .arg(restart)
                .arg(seconds),
            "S", QString::number(seconds));
    };
    const QCommandLineOption ttffHot = ttffOption("hot", "hot start", defaults.hotSeconds);
    const QCommandLineOption ttffWarm = ttffOption("warm", "warm start", defaults.warmSeconds);
    const QCommandLineOption ttffCold = ttffOption("cold", "cold start", defaults.coldSeconds);
    const QCommandLineOption ttffFactory =
        ttffOption("factory", "factory reset", defaults.factorySeconds);
    const QCommandLineOption ttffSpread(
        "ttff-spread",
        QStringLiteral("Each restart's TTFF is its kind's time stretched or shrunk at random by "
                       "up to this fraction (0 to 1, default %1).")
            .arg(defaults.spread),
        "F", QString::number(defaults.spread));
    const QCommandLineOption seed(
        "seed",
        QStringLiteral("Seed of the TTFF draws: the same seed gives the same series (default %1).")
            .arg(defaults.seed),
        "N", QString::number(defaults.seed));
    const QCommandLineOption factoryBaud(
        "factory-baud", "After a factory reset, come back at this baud rate instead of keeping it.",
        "N");
    const QCommandLineOption sgeeValid(
        "sgee-valid", "SGEE data held at the start, valid for this many seconds (-1 none, "
                      "-2 no GPS time; default -1).", "S", "-1");
    const QCommandLineOption sgeeLoaded(
        "sgee-loaded", "Validity of SGEE data after a complete transfer, in seconds.", "S",
        QString::number(7 * 86400));
    const QCommandLineOption dropAck(
        "drop-ack", "Lose the answer to this assistance piece or frame (0: the first).", "N");
    const QCommandLineOption corruptAck(
        "corrupt-ack", "Garble the answer to this assistance piece or frame.", "N");
    const QCommandLineOption rejectPiece(
        "reject-piece", "Reject this assistance piece or frame.", "N");
    parser.addOptions({family, baud, rate, link, sirfBinary, ttff, ttffHot, ttffWarm, ttffCold,
                       ttffFactory, ttffSpread, seed, factoryBaud, sgeeValid, sgeeLoaded, dropAck,
                       corruptAck, rejectPiece});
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
    const std::pair<const QCommandLineOption*, double*> kindTimes[] = {
        {&ttffHot, &options.restartTtff.hotSeconds},
        {&ttffWarm, &options.restartTtff.warmSeconds},
        {&ttffCold, &options.restartTtff.coldSeconds},
        {&ttffFactory, &options.restartTtff.factorySeconds},
    };
    for (const auto& [option, seconds] : kindTimes) {
        *seconds = parser.value(*option).toDouble(&ok);
        if (!ok || *seconds < 0)
            return Fail(QStringLiteral("--%1 needs a number of seconds").arg(option->names()[0]));
    }
    options.restartTtff.spread = parser.value(ttffSpread).toDouble(&ok);
    if (!ok || options.restartTtff.spread < 0 || options.restartTtff.spread > 1)
        return Fail("--ttff-spread needs a fraction from 0 to 1");
    options.restartTtff.seed = parser.value(seed).toUInt(&ok);
    if (!ok) return Fail("--seed needs a whole number");
    if (parser.isSet(factoryBaud)) {
        options.factoryBaud = parser.value(factoryBaud).toInt(&ok);
        if (!ok || options.factoryBaud <= 0) return Fail("--factory-baud needs a baud rate");
    }
    options.sgeeValidSeconds = parser.value(sgeeValid).toLongLong(&ok);
    if (!ok) return Fail("--sgee-valid needs a number of seconds");
    options.sgeeLoadedSeconds = parser.value(sgeeLoaded).toLongLong(&ok);
    if (!ok || options.sgeeLoadedSeconds < 0) return Fail("--sgee-loaded needs a number of seconds");
    const std::pair<const QCommandLineOption*, int*> faults[] = {
        {&dropAck, &options.assistFaults.dropAckAt},
        {&corruptAck, &options.assistFaults.corruptAckAt},
        {&rejectPiece, &options.assistFaults.rejectAt},
    };
    for (const auto& [option, at] : faults) {
        if (!parser.isSet(*option)) continue;
        *at = parser.value(*option).toInt(&ok);
        if (!ok || *at < 0)
            return Fail(QStringLiteral("--%1 needs a piece number").arg(option->names()[0]));
    }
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
