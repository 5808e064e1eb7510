#include "gui/CommandLine.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include "app/HeadlessModes.h"
#include "app/ProgramShell.h"
#include "app/Session.h"
#include "gui/MainWindow.h"
#include "sim/SimulatedReceiver.h"

namespace {
bool WantsHeadless(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--decode" || a == "--headless" || a == "--help" || a == "-h") return true;
    }
    return false;
}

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
        {"seconds", "Headless: how long to run.", "seconds", "10"},
        {"answer", "Headless: answer to the SiRF-to-NMEA question (yes or no).", "yes|no", "no"},
        {"simulate", "Start connected to the built-in simulated receiver of this family.", "family"},
        {"sim-baud", "Baud rate of the simulated receiver.", "rate", "9600"},
        {"screenshot", "Render the main window to a PNG file and exit.", "file"},
        {"settings", "Use this settings file instead of the one beside the program.", "file"},
        {"screenshot-delay", "Milliseconds to run before the screenshot.", "ms", "3000"},
    });
}
}  // namespace

int RunGpsWisp(int argc, char** argv) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (WantsHeadless(argc, argv)) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName("gpswisp");
        QCommandLineParser p;
        AddOptions(p);
        p.process(app);
        if (p.isSet("decode")) return RunDecode(p.value("decode"), out, err);
        HeadlessOptions o;
        o.port = p.value("port");
        bool ok = false;
        o.baud = p.value("baud").toInt(&ok);
        if (o.port.isEmpty() || !ok || o.baud <= 0) {
            err << "gpswisp: --headless needs --port PATH and a positive --baud N" << Qt::endl;
            return 2;
        }
        o.seconds = p.value("seconds").toDouble(&ok);
        if (!ok || o.seconds < 0) {
            err << "gpswisp: --seconds needs a number of seconds" << Qt::endl;
            return 2;
        }
        if (p.isSet("scan")) o.start = HeadlessOptions::Start::Scan;
        if (p.isSet("detect")) o.start = HeadlessOptions::Start::Detect;
        o.answerYes = p.value("answer").compare("yes", Qt::CaseInsensitive) == 0;
        return RunHeadless(o, out, err);
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("gpswisp");
    QCommandLineParser p;
    AddOptions(p);
    p.process(app);

    std::unique_ptr<SimulatedReceiver> sim;
    QString port = p.value("port");
    int baud = p.value("baud").toInt();
    if (p.isSet("simulate")) {
        SimOptions so;
        so.family = p.value("simulate");
        so.baud = p.value("sim-baud").toInt();
        if (so.baud <= 0) so.baud = 9600;
        sim = std::make_unique<SimulatedReceiver>(so);
        QString error;
        if (!sim->Start(&error)) {
            err << "gpswisp: cannot start the simulated receiver: " << error << Qt::endl;
            return 2;
        }
        port = sim->SlavePath();
        if (!p.isSet("baud")) baud = so.baud;
    }

    MainWindowPrompts prompts;
    Session session(prompts);
    ProgramShell shell(session, SettingsFilePath(QCoreApplication::applicationFilePath(),
                                                 p.value("settings")));
    MainWindow window(session, shell);
    session.StartPortWatch();
    prompts.SetParent(&window);
    if (!port.isEmpty()) window.SelectPort(port, baud > 0 ? baud : 9600);
    window.show();
    if (!port.isEmpty()) QTimer::singleShot(0, &window, [&] { session.ToggleConnection(); });

    if (p.isSet("screenshot")) {
        const QString file = p.value("screenshot");
        const int delay = qMax(0, p.value("screenshot-delay").toInt());
        QTimer::singleShot(delay, &window, [&, file] {
            const bool saved = window.grab().save(file, "PNG");
            if (!saved) err << "gpswisp: cannot write " << file << Qt::endl;
            // Closed like any exit: disconnect and the settings file saved.
            window.close();
            app.exit(saved ? 0 : 2);
        });
    }
    return app.exec();
}
