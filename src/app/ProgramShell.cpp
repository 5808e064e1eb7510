#include "app/ProgramShell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app/DelayWithEvents.h"
#include "app/Session.h"

namespace {
QList<int> ToList(const int* begin, const int* end) {
    return QList<int>(begin, end);
}
}  // namespace

ProgramShell::ProgramShell(Session& session, SettingsFileChoice settingsFile)
    : session_(session), settingsFile_(std::move(settingsFile)) {
    const QString programDir = QCoreApplication::instance()
                                   ? QCoreApplication::applicationDirPath()
                                   : QFileInfo(settingsFile_.path).absolutePath();
    loggingAllowed_ = !ProgramFolderReadOnly(programDir);
    session_.SetReadOnlyMedia(!loggingAllowed_);
    settings_.changeBaudRate = QStringLiteral("115200");  // entry 5 of the receiver rates
    QObject::connect(&session_, &Session::ConnectionChanged, &session_,
                     [this](bool open) { NoteConnection(open); });
}

void ProgramShell::LoadSettings(const QStringList& portList) {
    AppSettings current = settings_;
    if (!portList.isEmpty()) current.comPort = portList.first();
    current.baudRate = kPortBaudList[0];
    const LoadedSettings loaded =
        ::LoadSettings(settingsFile_.path, portList,
                       ToList(std::begin(kPortBaudList), std::end(kPortBaudList)),
                       ToList(std::begin(kReceiverBaudList), std::end(kReceiverBaudList)), current);
    if (!loaded.fileRead) {
        session_.SetAssistServers({}, settingsFile_.path);
        return;
    }
    settings_ = loaded.settings;
    session_.SetAssistServers(settings_.assist, settingsFile_.path);
    session_.Navigation().SetUnit(settings_.unitIndex);
    session_.Navigation().SetDms(settings_.ddmmss);
    session_.Console().SetHistory(settings_.commands);
    const TNTRIP& n = settings_.ntrip;
    session_.SetStoredNtrip({n.address, n.port, n.id, n.password, n.mountPoint});
    // The stored port when it is there now; a port given by path (a pty, a link) is kept too.
    QString port = loaded.selectedPort;
    if (!settings_.comPort.isEmpty() && QFileInfo::exists(settings_.comPort)) port = settings_.comPort;
    session_.SelectPort(port, settings_.baudRate);
}

QString ProgramShell::SettingsText() const {
    return QStringLiteral("Settings: %1 (%2)")
        .arg(QFileInfo(settingsFile_.path).fileName(), SettingsLocationText(settingsFile_.location));
}

void ProgramShell::NoteConnection(bool open) {
    // The file keeps the port and rate that were really used.
    if (!open) return;
    settings_.comPort = session_.Port().GetPortName();
    settings_.baudRate = session_.Port().GetPortBaud();
}

bool ProgramShell::Close() {
    if (closed_) return false;
    closed_ = true;
    DelayWithEvents(100);
    if (session_.IsConnected()) {
        // The rate in effect on the port (a baud detection may have changed it).
        settings_.baudRate = session_.Port().GetPortBaud();
        session_.ToggleConnection();
    }
    settings_.unitIndex = session_.Navigation().Model().unitIndex;
    settings_.ddmmss = session_.Navigation().Model().dms;
    settings_.commands = session_.Console().History();
    // The NTRIP page's fields when it has an address; the stream stops, its file is closed.
    if (const std::optional<NtripSettings> n = session_.Ntrip().SettingsToStore())
        settings_.ntrip = TNTRIP{n->address, n->port, n->id, n->password, n->mountPoint};
    session_.Ntrip().Shutdown(200);
    bool saved = false;
    if (settingsFile_.saveAllowed && QFileInfo(settingsFile_.path).absoluteDir().exists())
        saved = ::SaveSettings(settingsFile_.path, settings_);
    session_.StopPeriodicTimers();
    session_.Campaign().Stop();
    // The log's question comes last, once the link is closed and the settings are saved.
    session_.Recorder().OnQuit();
    return saved;
}
