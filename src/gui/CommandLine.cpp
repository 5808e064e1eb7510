#include "gui/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QSessionManager>
#include <QTimer>
#include <memory>

#include "app/HeadlessModes.h"
#include "app/OfflineFeeder.h"
#include "app/ProgramShell.h"
#include "app/Session.h"
#include "assist/AssistSource.h"
#include "control/TtffCampaign.h"
#include "gui/MainWindow.h"
#include "link/ReceiverPort.h"
#include "rtk/NtripTarget.h"
#include "sim/ReplayReceiver.h"
#include "sim/SimulatedReceiver.h"

namespace {

constexpr int kMaxScreenshotDelayMs = 24 * 3600 * 1000;  // a day: long runs for benchmarks

void AddOptions(QCommandLineParser& p) {
    p.setApplicationDescription("GPSWisp: evaluate and configure GNSS receiver modules.");
    p.addHelpOption();
    p.addOptions({
        {"decode", "Decode a text log or raw capture and print a JSON report.", "file"},
        {"headless", "Run a live session without windows and print a JSON report."},
        {"port", "Serial port (device path) to connect to.", "path"},
        {"baud", "Port baud rate.", "rate", "9600"},
        {"scan", "Headless: start the baud scan after connecting."},
        {"detect", "Headless: start the signature baud detection after connecting."},
        {"seconds", "Headless: how long to run (0 to 604800).", "seconds", "10"},
        {"answer", "Headless: answer to the SiRF-to-NMEA question (yes or no).", "yes|no", "no"},
        {"simulate", "Start connected to the built-in simulated receiver of this family.",
         "family"},
        {"sim-baud", "Baud rate of the simulated receiver.", "rate", "9600"},
        {"screenshot", "Render the main window to a PNG file and exit.", "file"},
        {"screenshot-delay", "Milliseconds to run before the screenshot.", "ms", "3000"},
        {"settings", "Use this settings file instead of the one beside the program.", "file"},
        {"replay", "Open the window on a text log or raw capture, played at its recorded pace.",
         "file"},
        {"speed", "Replay this many times faster (0.1 to 1000).", "factor", "1"},
        {"send", "Headless: send this console command once the receiver is identified "
                 "(repeatable; checksum and CR LF are added as in the console).", "text"},
        {"restart", "Headless: restart the receiver once it is identified and time its first "
                    "fix; the session ends when the fix (or the campaign) is done.",
         "hot|warm|cold|factory"},
        {"repeat", "Headless: a TTFF campaign of this many restarts (1 to 1000).", "n", "1"},
        {"settle", "Headless: seconds the receiver runs on with its fix before the next restart "
                   "of a campaign (0 to 3600).", "seconds", "10"},
        {"log", "Headless: record a text log of the session in this file.", "file"},
        {"raw", "Headless: with --log, also capture the raw bytes beside it (FILE.bin)."},
        {"assist", "Headless: once the receiver is identified, load this assistance-data file "
                   "(a path, or an http:// address to download it from) into it; the session "
                   "ends when the transfer has (a --restart campaign follows it).",
         "source"},
        {"st-dr", "Take ST receivers as dead-reckoning receivers (their firmware version names "
                  "the vehicle speed source)."},
        {"dr-calibrate", "Headless: run the dead-reckoning calibration of the receiver (implies "
                         "--st-dr): the confirmation is answered with yes and the instructions "
                         "close by themselves; the session ends when the calibration is over "
                         "or --seconds have passed."},
        {"ntrip", "Headless: stream RTK corrections from this caster into the receiver.",
         "ntrip://USER:PASS@HOST:PORT/MOUNT"},
        {"ntrip-version", "NTRIP protocol version for --ntrip and --ntrip-sources (1 or 2).",
         "1|2", "1"},
        {"ntrip-sources", "Print the mount points of a caster's source table.", "HOST:PORT"},
    });
}

// Everything the command line asked for, checked before any application object exists, so a
// mistake is one line on stderr and nothing else starts.
struct Launch {
    enum class Mode { Window, Help, Decode, Headless, NtripSources } mode = Mode::Window;
    QString decodePath;
    QString ntripSources;
    int ntripVersion = 1;
    HeadlessOptions headless;
    QString port;
    int baud = 9600;
    bool baudGiven = false;
    QString simFamily;
    int simBaud = 9600;
    QString screenshot;
    int screenshotDelayMs = 3000;
    QString settings;
    QString replay;
    double replaySpeed = 1.0;
    bool stDrMode = false;
};

// The window toolkit's own options (-platform NAME, -style NAME, -reverse, ...): the
// application object takes them, so they are no mistake of ours.
QStringList WithoutToolkitOptions(const QStringList& args) {
    static const QStringList withValue = {
        "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry",
        "qwindowicon", "qwindowtitle",       "session",       "display", "geometry",
        "style",       "stylesheet",         "qmljsdebugger"};
    static const QStringList plain = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
    QStringList kept;
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString name = args[i];
        if (i == 0 || !name.startsWith(u'-')) {
            kept << args[i];
            continue;
        }
        name.remove(0, name.startsWith(QLatin1String("--")) ? 2 : 1);
        const qsizetype equals = name.indexOf(u'=');
        if (withValue.contains(name.left(equals))) {
            if (equals < 0) ++i;  // the value is the next argument
            continue;
        }
        if (!plain.contains(name)) kept << args[i];
    }
    return kept;
}

QString Quoted(const QString& value) {
    return u'\'' + value + u'\'';
}

bool ReadBaud(const QCommandLineParser& p, const QString& name, int* rate, QString* error) {
    bool ok = false;
    const QString text = p.value(name);
    const qlonglong value = text.toLongLong(&ok);
    if (!ok || !IsUsablePortBaud(value)) {
        *error = QStringLiteral("--%1 must be a rate from %2 to %3 baud, not %4")
                     .arg(name)
                     .arg(kMinPortBaud)
                     .arg(kMaxPortBaud)
                     .arg(Quoted(text));
        return false;
    }
    *rate = int(value);
    return true;
}

// The headless commands: console sends, restarts and campaigns, the log.
bool ReadControl(const QCommandLineParser& p, HeadlessOptions& o, QString* error) {
    o.sends = p.values("send");
    for (const QString& text : o.sends) {
        if (text.trimmed().isEmpty()) {
            *error = QStringLiteral("--send needs a command");
            return false;
        }
    }
    if (p.isSet("restart")) {
        static const QList<std::pair<QString, int>> kinds = {
            {"hot", 1}, {"warm", 2}, {"cold", 4}, {"factory", 8}};
        const QString kind = p.value("restart").toLower();
        for (const auto& [name, code] : kinds)
            if (kind == name) o.restartKind = code;
        if (o.restartKind == 0) {
            *error = QStringLiteral("--restart must be hot, warm, cold or factory, not %1")
                         .arg(Quoted(p.value("restart")));
            return false;
        }
        // Without --seconds the session lasts as long as the restarts take.
        if (!p.isSet("seconds")) o.seconds = kMaxHeadlessSeconds;
    } else if (p.isSet("repeat") || p.isSet("settle")) {
        *error = QStringLiteral("--repeat and --settle go with --restart");
        return false;
    }
    bool ok = false;
    o.repeat = p.value("repeat").toInt(&ok);
    if (!ok || o.repeat < 1 || o.repeat > TtffCampaign::MaxRuns) {
        *error = QStringLiteral("--repeat must be from 1 to %1, not %2")
                     .arg(TtffCampaign::MaxRuns)
                     .arg(Quoted(p.value("repeat")));
        return false;
    }
    o.settleSeconds = p.value("settle").toInt(&ok);
    if (!ok || o.settleSeconds < 0 || o.settleSeconds > TtffCampaign::MaxSettleSeconds) {
        *error = QStringLiteral("--settle must be from 0 to %1 seconds, not %2")
                     .arg(TtffCampaign::MaxSettleSeconds)
                     .arg(Quoted(p.value("settle")));
        return false;
    }
    if (p.isSet("log")) {
        o.logPath = p.value("log");
        const QFileInfo info(o.logPath);
        if (o.logPath.isEmpty() || info.isDir()) {
            *error = QStringLiteral("--log needs the name of a file");
            return false;
        }
        if (!info.absoluteDir().exists()) {
            *error = QStringLiteral("cannot log to %1: no such folder").arg(Quoted(o.logPath));
            return false;
        }
    }
    o.raw = p.isSet("raw");
    if (o.raw && o.logPath.isEmpty()) {
        *error = QStringLiteral("--raw goes with --log FILE");
        return false;
    }
    if (p.isSet("assist")) {
        o.assistSource = p.value("assist");
        const AssistSource source{o.assistSource};
        if (source.IsHttp()) {
            if (!source.Url().isValid() || source.Url().host().isEmpty()) {
                *error = QStringLiteral("--assist: %1 is not a valid address")
                             .arg(Quoted(o.assistSource));
                return false;
            }
        } else if (!QFileInfo(o.assistSource).isFile()) {
            *error = QStringLiteral("--assist: no such file %1").arg(Quoted(o.assistSource));
            return false;
        }
        // Without --seconds the session lasts as long as the transfer takes.
        if (!p.isSet("seconds")) o.seconds = kMaxHeadlessSeconds;
    }
    if (p.isSet("ntrip")) {
        o.ntripUrl = p.value("ntrip");
        QString why;
        if (!ParseNtripUrl(o.ntripUrl, &why)) {
            *error = QStringLiteral("--ntrip %1").arg(why);
            return false;
        }
    }
    return true;
}

// --ntrip-version: 1 or 2, and only with a caster to talk to.
bool ReadNtripVersion(const QCommandLineParser& p, int* version, QString* error) {
    const QString text = p.value("ntrip-version");
    if (text != QLatin1String("1") && text != QLatin1String("2")) {
        *error = QStringLiteral("--ntrip-version must be 1 or 2, not %1").arg(Quoted(text));
        return false;
    }
    if (p.isSet("ntrip-version") && !p.isSet("ntrip") && !p.isSet("ntrip-sources")) {
        *error = QStringLiteral("--ntrip-version goes with --ntrip or --ntrip-sources");
        return false;
    }
    *version = text.toInt();
    return true;
}

bool ReadLaunch(const QStringList& args, Launch& launch, QString* error) {
    QCommandLineParser p;
    AddOptions(p);
    if (!p.parse(WithoutToolkitOptions(args))) {
        QString text = p.errorText();
        if (text.endsWith(u'.')) text.chop(1);
        *error = text + QStringLiteral("; see --help");
        return false;
    }
    if (!p.positionalArguments().isEmpty()) {
        *error = QStringLiteral("unexpected argument %1; see --help")
                     .arg(Quoted(p.positionalArguments().first()));
        return false;
    }
    if (p.isSet("help")) {
        launch.mode = Launch::Mode::Help;
        return true;
    }
    if (p.isSet("decode")) {
        launch.mode = Launch::Mode::Decode;
        launch.decodePath = p.value("decode");
        if (launch.decodePath.isEmpty()) {
            *error = QStringLiteral("--decode needs the name of a file");
            return false;
        }
        return true;
    }
    if (!ReadNtripVersion(p, &launch.ntripVersion, error)) return false;
    if (p.isSet("ntrip-sources")) {
        launch.mode = Launch::Mode::NtripSources;
        launch.ntripSources = p.value("ntrip-sources");
        QString why;
        if (!ParseCasterAddress(launch.ntripSources, &why)) {
            *error = QStringLiteral("--ntrip-sources %1").arg(why);
            return false;
        }
        return true;
    }
    if (p.isSet("headless")) launch.mode = Launch::Mode::Headless;

    launch.port = p.value("port");
    launch.baudGiven = p.isSet("baud");
    if (!ReadBaud(p, "baud", &launch.baud, error)) return false;
    if (!ReadBaud(p, "sim-baud", &launch.simBaud, error)) return false;

    bool ok = false;
    const QString secondsText = p.value("seconds");
    const double seconds = secondsText.toDouble(&ok);
    // The negated range test also refuses NaN.
    if (!ok || !(seconds >= 0 && seconds <= kMaxHeadlessSeconds)) {
        *error = QStringLiteral("--seconds must be a number from 0 to %1 (7 days), not %2")
                     .arg(kMaxHeadlessSeconds)
                     .arg(Quoted(secondsText));
        return false;
    }
    const QString answer = p.value("answer").toLower();
    if (answer != QLatin1String("yes") && answer != QLatin1String("no")) {
        *error =
            QStringLiteral("--answer must be yes or no, not %1").arg(Quoted(p.value("answer")));
        return false;
    }
    const QString delayText = p.value("screenshot-delay");
    launch.screenshotDelayMs = delayText.toInt(&ok);
    if (!ok || launch.screenshotDelayMs < 0 || launch.screenshotDelayMs > kMaxScreenshotDelayMs) {
        *error = QStringLiteral("--screenshot-delay must be from 0 to %1 milliseconds, not %2")
                     .arg(kMaxScreenshotDelayMs)
                     .arg(Quoted(delayText));
        return false;
    }
    if (p.isSet("screenshot")) {
        launch.screenshot = p.value("screenshot");
        if (launch.screenshot.isEmpty()) {
            *error = QStringLiteral("--screenshot needs the name of a file");
            return false;
        }
    }
    if (p.isSet("simulate")) {
        launch.simFamily = p.value("simulate");
        if (launch.simFamily.isEmpty()) {
            *error = QStringLiteral("--simulate needs a receiver family");
            return false;
        }
    }

    launch.settings = p.value("settings");
    if (p.isSet("settings") && launch.settings.isEmpty()) {
        *error = QStringLiteral("--settings needs the name of a file");
        return false;
    }
    if (p.isSet("replay")) {
        launch.replay = p.value("replay");
        const QFileInfo info(launch.replay);
        if (launch.replay.isEmpty() || !info.exists()) {
            *error = QStringLiteral("cannot replay %1: no such file").arg(Quoted(launch.replay));
            return false;
        }
        if (info.isDir()) {
            *error = QStringLiteral("cannot replay %1: it is a directory").arg(Quoted(launch.replay));
            return false;
        }
        if (p.isSet("simulate") || p.isSet("port") || launch.mode != Launch::Mode::Window) {
            *error = QStringLiteral("--replay opens the window on the file alone: leave out "
                                    "--port, --simulate and --headless");
            return false;
        }
    }
    const QString speedText = p.value("speed");
    launch.replaySpeed = speedText.toDouble(&ok);
    if (!ok || !(launch.replaySpeed >= 0.1 && launch.replaySpeed <= 1000)) {
        *error = QStringLiteral("--speed must be a factor from 0.1 to 1000, not %1").arg(Quoted(speedText));
        return false;
    }

    if (launch.mode == Launch::Mode::Headless) {
        if (launch.port.isEmpty()) {
            *error = QStringLiteral("--headless needs --port PATH");
            return false;
        }
        HeadlessOptions& o = launch.headless;
        o.ntripVersion = launch.ntripVersion;
        o.port = launch.port;
        o.baud = launch.baud;
        o.seconds = seconds;
        if (p.isSet("scan")) o.start = HeadlessOptions::Start::Scan;
        if (p.isSet("detect")) o.start = HeadlessOptions::Start::Detect;
        o.answerYes = answer == QLatin1String("yes");
        if (!ReadControl(p, o, error)) return false;
        o.drCalibrate = p.isSet("dr-calibrate");
        o.stDrMode = p.isSet("st-dr") || o.drCalibrate;
    } else {
        launch.stDrMode = p.isSet("st-dr");
        for (const char* name : {"send", "restart", "repeat", "settle", "log", "raw", "assist",
                                 "dr-calibrate", "ntrip"}) {
            if (p.isSet(QLatin1String(name))) {
                *error = QStringLiteral("--%1 goes with --headless").arg(QLatin1String(name));
                return false;
            }
        }
    }
    return true;
}

}  // namespace

int RunGpsWisp(int argc, char** argv) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    Launch launch;
    QString error;
    if (!ReadLaunch(args, launch, &error)) {
        err << "gpswisp: " << error << Qt::endl;
        return 2;
    }

    if (launch.mode != Launch::Mode::Window) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("gpswisp");
        if (launch.mode == Launch::Mode::Help) {
            QCommandLineParser p;
            AddOptions(p);
            p.showHelp(0);  // exits
        }
        if (launch.mode == Launch::Mode::Decode) return RunDecode(launch.decodePath, out, err);
        if (launch.mode == Launch::Mode::NtripSources)
            return RunNtripSources(launch.ntripSources, launch.ntripVersion, out, err);
        return RunHeadless(launch.headless, out, err);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("gpswisp");

    std::unique_ptr<SimulatedReceiver> sim;
    QString port = launch.port;
    int baud = launch.baud;
    if (!launch.simFamily.isEmpty()) {
        SimOptions so;
        so.family = launch.simFamily;
        so.baud = launch.simBaud;
        sim = std::make_unique<SimulatedReceiver>(so);
        if (!sim->Start(&error)) {
            err << "gpswisp: cannot start the simulated receiver: " << error << Qt::endl;
            return 2;
        }
        port = sim->SlavePath();
        if (!launch.baudGiven) baud = so.baud;
    }
    std::unique_ptr<ReplayReceiver> replay;
    if (!launch.replay.isEmpty()) {
        QFile file(launch.replay);
        if (!file.open(QIODevice::ReadOnly)) {
            err << "gpswisp: cannot replay " << launch.replay << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        QByteArray recording = file.readAll();
        // A text log saved with bare line feeds gets back the CR LF the receiver sent.
        if (OfflineFeeder::LooksLfOnly(QByteArrayView(recording).first(qMin<qsizetype>(recording.size(), 65536))))
            recording = OfflineFeeder::RestoreCrLf(recording);
        replay = std::make_unique<ReplayReceiver>(std::move(recording), launch.replaySpeed);
        if (!replay->Start(&error)) {
            err << "gpswisp: cannot start the replay: " << error << Qt::endl;
            return 2;
        }
        port = replay->SlavePath();
        baud = 115200;
    }

    MainWindowPrompts prompts;
    Session session(prompts);
    ProgramShell shell(session,
                       SettingsFilePath(QCoreApplication::applicationFilePath(), launch.settings));
    MainWindow window(session, shell);
    // The simulated ST dead-reckoning receiver is one.
    session.SetStDrMode(launch.stDrMode || launch.simFamily.compare("st_dr", Qt::CaseInsensitive) == 0);
    if (replay) {
        // A recording has gaps a live receiver would not: no reconnecting on silence.
        session.SetBypassNoData(true);
        window.AttachReplay(replay.get());
    }
    session.StartPortWatch();
    prompts.SetParent(&window);
    if (!port.isEmpty()) window.SelectPort(port, baud);
    // The desktop session is ending: the window closes itself as on any exit first.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.close(); });
    window.show();
    if (!port.isEmpty()) QTimer::singleShot(0, &window, [&] { session.ToggleConnection(); });

    if (!launch.screenshot.isEmpty()) {
        const QString file = launch.screenshot;
        QTimer::singleShot(launch.screenshotDelayMs, &window, [&, file] {
            const bool saved = window.grab().save(file, "PNG");
            if (!saved) err << "gpswisp: cannot write " << file << Qt::endl;
            // Closed like any exit: disconnect and the settings file saved.
            window.close();
            app.exit(saved ? 0 : 2);
        });
    }
    return app.exec();
}
