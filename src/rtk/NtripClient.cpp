/*
 * Runs the NTRIP page on the window thread: it checks the fields, starts caster runs built from
 * them, and turns what each run leaves behind into buttons, messages, mount points and
 * reconnections. Runs are started with TCasterThread::Resume, while NtripSupervise, on each
 * one-second tick, reads the run mode, run state and run counter after the run has ended and then
 * resets the run state. Correction chunks never pass through this class's slots: the sink set in
 * the constructor hands them on the caster thread straight to CorrectionInjection. GGA lines
 * arrive through OnGga and feed both the fix quality statistics and the caster's GGA.
 */
#include "rtk/NtripClient.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <array>

#include "app/UserPrompts.h"
#include "nmea/NmeaText.h"

int FixQualityRank(int quality) {
    // 0 none, 6 estimated, 1 GPS, 2 DGPS, 5 RTK float, 4 RTK fixed.
    constexpr std::array<int, 10> kRank = {0, 2, 3, 0, 5, 4, 1, 0, 0, 0};
    // Out-of-range qualities rank 0; for example RTK fixed (4) ranks 5 and beats RTK float (5),
    // which ranks 4.
    return quality >= 0 && quality < int(kRank.size()) ? kRank[size_t(quality)] : 0;
}

NtripClient::NtripClient(CorrectionInjection& injection, UserPrompts& prompts, NtripHost host,
                         QObject* parent)
    : QObject(parent), injection_(injection), prompts_(prompts), host_(std::move(host)) {
    // The lambda runs on the caster thread and only forwards to the injection, which is built for
    // calls from any thread.
    caster_.SetChunkSink(
        [this](const QByteArray& chunk) { injection_.ApplyCorrectionChunk(chunk); });
}

NtripClient::~NtripClient() {
    // Emptied before the members, the caster among them, are destroyed, because the lambda refers
    // to this object.
    caster_.SetChunkSink({});
}

void NtripClient::FillFromSettings(const NtripSettings& settings) {
    // Stored settings never overwrite an address the user already has in the field.
    if (!address.isEmpty()) return;
    address = settings.address;
    port = settings.port;
    userId = settings.id;
    password = settings.password;
    mountPoint = settings.mountPoint;
    emit Changed();
}

std::optional<NtripSettings> NtripClient::SettingsToStore() const {
    if (address.trimmed().isEmpty()) return std::nullopt;
    return NtripSettings{address.trimmed(), port.trimmed(), userId.trimmed(), password.trimmed(),
                         mountPoint.trimmed()};
}

// Marks the field first, so the view can colour and focus it before the warning box appears;
// always false so callers can return it.
bool NtripClient::Fail(NtripField field, const QString& text) {
    marked_ = field;
    emit Changed();
    prompts_.ShowWarning(text);
    return false;
}

bool NtripClient::CheckFields(bool forConnect) {
    // Cleared first, so a check that passes removes the previous mark.
    marked_ = NtripField::None;
    // A caster on this machine or the local network needs no internet connection.
    if (host_.internetConnected && !host_.internetConnected())
        return Fail(NtripField::Address, QStringLiteral("can not connect to Internet !"));
    if (address.trimmed().isEmpty())
        return Fail(NtripField::Address, QStringLiteral("server address required !"));
    bool ok = false;
    const int number = port.trimmed().toInt(&ok);
    // For example " 2101 " passes, while "0", "70000" or "abc" stop at the port field.
    if (!ok || number < 1 || number > 65535)
        return Fail(NtripField::Port, QStringLiteral("port number required !"));
    // Reloading the source table needs only address and port; a connection also needs user id,
    // password and mount point, checked in that order.
    if (forConnect) {
        struct Required {
            const QString* text;
            NtripField field;
            const char* message;
        };
        const std::array<Required, 3> required = {{
            {&userId, NtripField::UserId, "user id required !"},
            {&password, NtripField::Password, "login password required !"},
            {&mountPoint, NtripField::MountPoint, "mount point required !"},
        }};
        for (const Required& r : required)
            if (r.text->trimmed().isEmpty()) return Fail(r.field, QString::fromLatin1(r.message));
    }
    emit Changed();
    return true;
}

CasterJob NtripClient::MakeJob(int runMode) const {
    // Starting from the template keeps its time-outs, GGA interval and stall time.
    CasterJob job = jobTemplate_;
    job.runMode = runMode;
    job.address = address.trimmed();
    job.port = quint16(port.trimmed().toUInt());
    job.user = userId.trimmed();
    // The password alone goes untrimmed, so any spaces around it are part of the login.
    job.password = password;
    job.mountPoint = mountPoint.trimmed();
    job.version = version;
    return job;
}

void NtripClient::SetButtons(bool enabled) {
    reloadEnabled_ = exitEnabled_ = connectEnabled_ = enabled;
}

void NtripClient::Note(const QString& text) {
    // Non-Latin-1 characters do not survive toLatin1, so the monitor line holds only Latin-1 text.
    if (host_.note) host_.note(("  <NTRIP: " + text + '>').toLatin1());
}

void NtripClient::ReloadMountPoints() {
    // Buttons stay disabled until NtripSupervise sees this run end and enables them again.
    if (caster_.IsRunning() || !CheckFields(false)) return;
    SetButtons(false);
    caster_.Resume(MakeJob(RmReloadSourceTable));
    emit Changed();
}

void NtripClient::ConnectPressed() {
    if (!caster_.IsRunning()) {
        if (!CheckFields(true)) return;
        // Both counters restart, so the monitor counts from this connection.
        injection_.ResetCounters();
        caster_.ResetCounters();
        caster_.Resume(MakeJob(RmReceiveRtcm));
        reloadEnabled_ = exitEnabled_ = connectEnabled_ = false;
        connectText_ = QStringLiteral("Disconnect");
        // loginPending_ lets NtripSupervise close the page once the stream starts; reconnection
        // stays disarmed until that login succeeds or a run fails while the page is hidden.
        loginPending_ = true;
        autoReconnect_ = false;
        Note(QStringLiteral("connecting to %1:%2/%3 as %4")
                 .arg(address.trimmed(), port.trimmed(), mountPoint.trimmed(), userId.trimmed()));
    } else {
        // The run state is set to aborted before stopping, so NtripSupervise shows "connection was
        // abort !" instead of the login error.
        caster_.SetRunState(NsAborted);
        connectText_ = QStringLiteral("Connect");
        autoReconnect_ = false;
        caster_.Stop();
    }
    emit Changed();
}

void NtripClient::ExitPressed() {
    autoReconnect_ = false;
    if (host_.closeWindow) host_.closeWindow();
}

void NtripClient::SetRecording(bool ticked) {
    if (ticked) {
        const QString folder = QCoreApplication::applicationDirPath();
        const QString path = prompts_.AskSaveFileName(
            QStringLiteral("Log RTCM"), QStringLiteral("RTCM raw data (*.bin);;Other type (*.* )"),
            QDir(folder).filePath(
                CorrectionInjection::DefaultFileName(QDateTime::currentDateTime())));
        // An empty path means the dialog was cancelled; Changed lets the view read Recording()
        // again and untick the box.
        if (path.isEmpty()) {
            emit Changed();  // cancelled: the box is unticked again
            return;
        }
        QString error;
        if (!injection_.StartRecording(path, &error))
            prompts_.ShowError(QStringLiteral("Can not create %1 !").arg(path));
    } else if (injection_.IsRecording()) {
        const QString name = injection_.StopRecording();
        prompts_.ShowInformation(QStringLiteral("%1 saved !").arg(name));
    }
    emit Changed();
}

void NtripClient::CloseRecording() {
    injection_.StopRecording();
}

void NtripClient::NtripSupervise() {
    const uint32_t second = Second();
    // 1: the reconnection, 10 s after a failure while the window was hidden.
    if (autoReconnect_ && reconnectSecond_ != 0 && second >= reconnectSecond_) {
        reconnectSecond_ = 0;
        // ConnectPressed on a running caster would disconnect instead, so a reconnect is counted
        // only when it took the caster from idle to running.
        const bool wasIdle = !caster_.IsRunning();
        ConnectPressed();
        if (wasIdle && caster_.IsRunning()) {
            ++reconnects_;
            Note(QStringLiteral("reconnecting"));
        }
        // Cleared so a reconnected stream does not close the page on its own.
        loginPending_ = false;
    }
    const int state = caster_.RunState();
    if (!caster_.IsRunning()) {
        // 2: the run has ended.
        if (caster_.RunCounter() != lastNotedRun_) {
            lastNotedRun_ = caster_.RunCounter();
            const QString error = caster_.LastError();
            if (!error.isEmpty()) Note(error);
        }
        if (caster_.RunMode() == RmReloadSourceTable) {
            // These range checks depend on the order of the run states in their enum.
            if (state >= NsConnecting && state <= NsNoEnd) {
                caster_.SetLinkState(LinkFailed);
                caster_.SetRunState(NsCreate);
                if (Showing())
                    prompts_.ShowError(
                        QStringLiteral("can not get the valid source table from the Caster !"));
            } else if (state == NsValidEnd) {
                mountPoints_ = caster_.MountPoints();
                // The first listed mount point becomes the selection; an empty list leaves the
                // field as it was.
                if (!mountPoints_.isEmpty()) mountPoint = mountPoints_.first();
                caster_.SetRunState(NsMountPointUpdated);
                caster_.SetLinkState(LinkConnected);
                emit MountPointsUpdated();
            }
            SetButtons(true);
        } else if (caster_.RunMode() == RmReceiveRtcm) {
            const bool failed = state == NsConnecting || state == NsConnected ||
                                (state >= NsLogIn && state <= NsAborted);
            // A failure seen while the page is on screen only shows the error; while hidden it
            // arms auto-reconnect, and reconnectSecond_ is set either way but acted on only when
            // armed.
            if (failed) {
                caster_.SetLinkState(LinkFailed);
                if (Showing()) {
                    prompts_.ShowError(state == NsAborted
                                           ? QStringLiteral("connection was abort !")
                                           : QStringLiteral("invalid address/port or ID/password "
                                                            "or mount point !"));
                } else {
                    autoReconnect_ = true;
                }
                // Resetting the run state keeps the next ticks from handling the same failure
                // again.
                caster_.SetRunState(NsCreate);
                reconnectSecond_ = second + uint32_t(reconnectDelay_);
                connectText_ = QStringLiteral("Connect");
            }
            if (failed || state == NsExit) connectText_ = QStringLiteral("Connect");
            SetButtons(true);
        }
    } else if (caster_.RunMode() == RmReceiveRtcm && state == NsFoundIcy) {
        // 3: streaming.
        connectEnabled_ = exitEnabled_ = true;
        reconnectSecond_ = 0;
        // Only the first tick of a stream that was started by a button press, with the page
        // showing, closes it and arms reconnection.
        if (loginPending_ && Showing()) {
            loginPending_ = false;
            autoReconnect_ = true;
            if (host_.closeWindow) host_.closeWindow();
        }
    }
    emit Changed();
}

void NtripClient::NtripReset() {
    // A receiver connect or disconnect disarms reconnection, shows the link idle and stops any
    // run.
    loginPending_ = false;
    autoReconnect_ = false;
    reconnectSecond_ = 0;
    caster_.SetLinkState(LinkIdle);
    if (caster_.IsRunning()) caster_.Stop();
    connectText_ = QStringLiteral("Connect");
    emit Changed();
}

void NtripClient::Shutdown(int waitMs) {
    autoReconnect_ = false;
    if (caster_.IsRunning()) {
        caster_.Stop();
        // Waits at most waitMs; the recording is closed even when the run has not yet ended.
        caster_.WaitIdle(waitMs);
    }
    injection_.StopRecording();
}

void NtripClient::OnGga(QByteArrayView line, bool fixValid) {
    int32_t quality = 0;
    // The quality field is parsed strictly; an unreadable one changes neither statistic. For
    // qualities 1, 5, 4, 5 the best goes 1, 5, 4 and then stays 4.
    if (StrToIntStrict(NmeaField(7, line, CommaDelims), quality)) {
        lastQuality_ = quality;
        if (bestQuality_ < 0 || FixQualityRank(quality) > FixQualityRank(bestQuality_))
            bestQuality_ = quality;
    }
    // Only lines with a valid fix replace the GGA sent to the caster.
    if (fixValid) caster_.SetLastGga(line.toByteArray());
}

QString NtripClient::StatusText(bool phase) const {
    const int link = caster_.LinkState();
    if (link == LinkIdle) return QString();
    const QString text = QStringLiteral("NTRIP ") + NtripLinkStateName(link);
    if (link != LinkReceiving) return text;
    // Alternating phase between ticks switches between a filled and an open triangle, so the mark
    // blinks while corrections arrive.
    return text + (phase ? QStringLiteral(" \u25B6") : QStringLiteral(" \u25B7"));
}
