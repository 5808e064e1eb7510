// gpswisp-sim: a simulated GNSS receiver on a pseudo-terminal, for trying the program without
// hardware. Prints the port path on its first line, then serves until SIGINT or SIGTERM.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "sim/SimProfiles.h"
#include "sim/SimulatedReceiver.h"

namespace {

// Reports a command-line error on stderr with the program's prefix and gives exit status 2; main
// returns this value at once, so the first bad option ends the run before the receiver starts.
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
    // Without this block, SIGINT or SIGTERM would take their default action and end the process
    // before receiver.Stop() could run.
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
    const QCommandLineOption rate("rate", "Epochs per second (up to 50).", "HZ", "1");
    const QCommandLineOption link("link", "Make PATH a symbolic link to the port.", "PATH");
    const QCommandLineOption sirfBinary("sirf-binary", "Start in SiRF binary mode.");
    const QCommandLineOption ttff("ttff", "Seconds without a fix after the program starts.", "S",
                                  "5");
    // One default-constructed settings object supplies both the help texts and the default values
    // of the restart TTFF options, so the two cannot disagree.
    const SimTtffSettings defaults;
    // Builds one restart TTFF option. For example, ("warm", "warm start", x) gives the option
    // "--ttff-warm" with the help "Seconds to a fix after a warm start command (default x)" and x
    // as its default value.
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
    // The car of the dead-reckoning receivers (st_dr, tdk_dr).
    const QCommandLineOption speedSource(
        "speed-source",
        "st_dr: the vehicle speed source its firmware version names: odo (odometer pulses, "
        "$PSTMSENMSG,3), uart (a UART speed feed, $PSTMSENMSG,1) or can (the CAN bus, "
        "$PSTMSENMSG,14).",
        "SOURCE", "odo");
    const QCommandLineOption drive(
        "drive",
        "st_dr, tdk_dr: how the car drives. \"stand\": it stands. \"calibrate\": a correct "
        "calibration drive (150 s standing, 330 s straight at 50 km/h, 60 s of circles "
        "counter-clockwise and 60 s clockwise at 35 km/h, then it stops). Or a script of "
        "comma-separated phases KIND:SECONDS[@KMH] with KIND stand, straight, ccw or cw (circles "
        "at 20 deg/s), e.g. \"stand:130,straight:320@45,ccw:60@35,cw:60@35\"; after the last "
        "phase the car stands. The drive starts at power on and again each time the host clears "
        "the receiver's calibration. The receiver calibrates its gyro offset after 100 s "
        "standing with a fix, then its odometer scale after 240 s straight at 30 km/h or more, "
        "then its gyro gain after three circles each way at 20 km/h or more.",
        "DRIVE", "stand");
    const QCommandLineOption sensorSilent("sensor-silent",
                                          "st_dr: the speed source sends nothing.");
    const QCommandLineOption odometerStuck(
        "odometer-stuck", "st_dr: odometer counts are sent but never move (a broken wheel sensor).");
    const QCommandLineOption timeScale(
        "time-scale", "Seconds of driving per second (with --rate 50 and --time-scale 50 each "
        "epoch is one second of the drive).", "F", "1");
    const QCommandLineOption drCalibrated("dr-calibrated",
                                          "st_dr: the receiver starts calibrated.");
    const QCommandLineOption epoReject(
        "epo-reject", "Reject EPO packet N (MediaTek: its sequence, 65535 the closing one).", "N");
    const QCommandLineOption epoDropAck("epo-drop-ack", "Send no acknowledgement for EPO packet N.",
                                        "N");
    const QCommandLineOption epoCorruptAck(
        "epo-corrupt-ack", "Acknowledge EPO packet N with a broken checksum.", "N");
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
                       ttffFactory, ttffSpread, seed, factoryBaud, speedSource, drive,
                       sensorSilent, odometerStuck, timeScale, drCalibrated, epoReject, epoDropAck,
                       epoCorruptAck, sgeeValid, sgeeLoaded, dropAck, corruptAck, rejectPiece});
    // QCommandLineParser::process prints the help and exits for --help, and it prints an error and
    // exits on an unknown option, so the code below sees only known options.
    parser.process(app);

    SimOptions options;
    // One flag serves every conversion below, and each check reads it right after its own
    // conversion, before the next conversion overwrites it.
    bool ok = true;
    options.family = parser.value(family);
    options.baud = parser.value(baud).toInt(&ok);
    if (!ok) return Fail("--baud needs a number");
    options.rateHz = parser.value(rate).toDouble(&ok);
    if (!ok) return Fail("--rate needs a number");
    options.ttffSeconds = parser.value(ttff).toInt(&ok);
    // The general TTFF is whole seconds, and a negative value is refused.
    if (!ok || options.ttffSeconds < 0) return Fail("--ttff needs a number of seconds");
    // Pairs each restart option with its field so that one loop parses all four and names the
    // failing option, e.g. "--ttff-cold needs a number of seconds".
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
    // Both ends are allowed: 0 gives every restart exactly its kind's time, and 1 is the widest
    // stretch.
    if (!ok || options.restartTtff.spread < 0 || options.restartTtff.spread > 1)
        return Fail("--ttff-spread needs a fraction from 0 to 1");
    options.restartTtff.seed = parser.value(seed).toUInt(&ok);
    if (!ok) return Fail("--seed needs a whole number");
    // The factory baud is read only when given; otherwise options keep their own default.
    if (parser.isSet(factoryBaud)) {
        options.factoryBaud = parser.value(factoryBaud).toInt(&ok);
        if (!ok || options.factoryBaud <= 0) return Fail("--factory-baud needs a baud rate");
    }
    // Any source other than the three named in the message is refused.
    if (!ParseSimSpeedSource(parser.value(speedSource), &options.dr.source))
        return Fail("--speed-source must be odo, uart or can");
    QString driveError;
    // An empty result means the drive text did not parse; driveError then holds the reason, which
    // is shown after "--drive: ".
    const std::optional<SimDrive> parsedDrive = ParseSimDrive(parser.value(drive), &driveError);
    if (!parsedDrive) return Fail("--drive: " + driveError);
    options.dr.drive = *parsedDrive;
    options.dr.sensorSilent = parser.isSet(sensorSilent);
    options.dr.odometerStuck = parser.isSet(odometerStuck);
    options.dr.calibrated = parser.isSet(drCalibrated);
    options.dr.timeScale = parser.value(timeScale).toDouble(&ok);
    // Written as !(x > 0) so that a NaN, for which every comparison is false, is refused along
    // with zero and negatives; accepted values lie in (0, 1000].
    if (!ok || !(options.dr.timeScale > 0) || options.dr.timeScale > 1000)
        return Fail("--time-scale needs a factor from above 0 to 1000");
    // These fault options have no default, so only the ones given are parsed. Fields for unset
    // options keep the values SimOptions gives them, and packet 0 is accepted.
    const std::pair<const QCommandLineOption*, int*> epoFaults[] = {
        {&epoReject, &options.epoFaults.rejectPacket},
        {&epoDropAck, &options.epoFaults.dropAckPacket},
        {&epoCorruptAck, &options.epoFaults.corruptAckPacket},
    };
    for (const auto& [option, packet] : epoFaults) {
        if (!parser.isSet(*option)) continue;
        *packet = parser.value(*option).toInt(&ok);
        if (!ok || *packet < 0)
            return Fail(QStringLiteral("--%1 needs a packet number").arg(option->names()[0]));
    }
    options.sgeeValidSeconds = parser.value(sgeeValid).toLongLong(&ok);
    // Unlike --sgee-loaded, no sign check is made, because the negative values -1 and -2 carry
    // meanings of their own.
    if (!ok) return Fail("--sgee-valid needs a number of seconds");
    options.sgeeLoadedSeconds = parser.value(sgeeLoaded).toLongLong(&ok);
    if (!ok || options.sgeeLoadedSeconds < 0) return Fail("--sgee-loaded needs a number of seconds");
    // Same pattern as the EPO faults, counted in assistance pieces or frames, where 0 is the
    // first.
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

    // The receiver is built only after every option has passed its check.
    SimulatedReceiver receiver(options);
    QString error;
    if (!receiver.Start(&error)) return Fail(error);
    // The port path is flushed at once because stdout is fully buffered when it is a pipe; without
    // the flush, a parent reading the first line could wait indefinitely.
    std::printf("%s\n", qPrintable(receiver.SlavePath()));
    std::fflush(stdout);

    int signal = 0;
    // Which of the two signals arrived is not checked; either one leads to the same Stop and exit
    // status 0.
    sigwait(&stopSignals, &signal);
    receiver.Stop();
    return 0;
}
