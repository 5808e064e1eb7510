/*
 * Implements the command-line modes that run without a window: decoding a saved file, running a
 * live session on a port, and fetching an NTRIP caster's source table. Each mode builds its own
 * objects and answers questions through ScriptedPrompts instead of dialogs. It prints one indented
 * JSON report to out, and problems go to err with return 2 for bad arguments or input, or 3 when a
 * port, log or caster fails. A live run opens the port, optionally scans or detects, optionally
 * starts a log, then polls in RunHeadlessSession. After that it drains, builds the report, closes
 * the port and stops the log.
 */
#include "app/HeadlessModes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <optional>

#include "app/Clock.h"
#include "app/DelayWithEvents.h"
#include "app/OfflineDecoder.h"
#include "app/Session.h"
#include "app/SessionReport.h"
#include "dr/DrReport.h"
#include "link/ReceiverPort.h"
#include "record/LogFileNames.h"
#include "rtk/NtripTarget.h"

namespace {

// The log's save dialog and its questions answered as the command line asked.
bool StartHeadlessLog(Session& session, ScriptedPrompts& prompts, const HeadlessOptions& options,
                      QTextStream& err) {
    // The dialog's answer is the given path made absolute, with the default extension added, so
    // the existence checks below test the same name.
    const QString chosen = WithDefaultExtension(QFileInfo(options.logPath).absoluteFilePath());
    prompts.saveFileNames = {chosen};
    // Overwriting was asked for by naming the file: yes to the file and to an old temporary.
    const int questions = int(QFileInfo::exists(chosen)) + int(QFileInfo::exists(TemporaryLogName(chosen)));
    for (int i = 0; i < questions; ++i) prompts.answers.prepend(true);
    // Only messages added by this start are scanned; an "error:" prefix is stripped with mid(6)
    // before printing.
    const qsizetype shownBefore = prompts.shown.size();
    LogRecorder& recorder = session.Recorder();
    recorder.TBStartLogClick();
    // Raw capture is started only once logging actually began.
    if (options.raw && recorder.Logging()) recorder.StartRawCapture();
    // Clearing the names keeps a later save dialog from getting this file name.
    prompts.saveFileNames.clear();
    for (qsizetype i = shownBefore; i < prompts.shown.size(); ++i)
        if (prompts.shown[i].startsWith(QLatin1String("error:")))
            err << "gpswisp: " << prompts.shown[i].mid(6) << Qt::endl;
    if (!recorder.Logging()) {
        err << "gpswisp: cannot record the log in " << chosen << Qt::endl;
        return false;
    }
    return true;
}

QJsonObject StopHeadlessLog(Session& session, ScriptedPrompts& prompts, QTextStream& err) {
    LogRecorder& recorder = session.Recorder();
    QJsonObject log;
    log["file"] = recorder.FinalName();
    if (recorder.RawCaptureOn()) log["raw"] = recorder.RawName();
    const qsizetype shownBefore = prompts.shown.size();
    // The same click that started the log stops it. The result counts as saved only if the
    // recorder stopped and no error message was shown.
    if (recorder.Logging()) recorder.TBStartLogClick();
    bool saved = !recorder.Logging();
    for (qsizetype i = shownBefore; i < prompts.shown.size(); ++i) {
        if (prompts.shown[i].startsWith(QLatin1String("error:"))) {
            err << "gpswisp: " << prompts.shown[i].mid(6) << Qt::endl;
            saved = false;
        }
    }
    if (recorder.Logging()) {
        // It could not be written out: the program's quit path keeps what it can.
        recorder.OnQuit();
        log["temporary"] = recorder.TemporaryName();
    }
    log["saved"] = saved;
    return log;
}

// The calibration starts once the receiver is known as a dead-reckoning one and its own
// calibrated status was waited for; the user's yes is given to its confirmation.
// Returns true when it is over and the session has run on after it.
bool HeadlessDrCalibration(Session& session, ScriptedPrompts& prompts, qint64 now,
                           std::optional<qint64>& startedAt, std::optional<qint64>& endedAt) {
    DrCalibration& dr = session.Dr();
    if (!startedAt) {
        // Nothing starts while the receiver is unknown or its status wait is open. The start time
        // is set only when StartCalibration succeeds, so a refused start is tried again on the
        // next pass.
        if (!dr.ReceiverIdentified() || dr.IdentificationWaitPending()) return false;
        prompts.answers.prepend(true);
        if (dr.StartCalibration()) startedAt = now;
        return false;
    }
    // The end is stamped on the first pass that finds it no longer running. The job counts as done
    // once kDrRunOnSeconds times 1000 ms have passed since then.
    if (!endedAt && !dr.Running()) endedAt = now;
    return endedAt && now - *endedAt >= kDrRunOnSeconds * 1000;
}

// The NTRIP page filled from the command line and "Connect" pressed; the window never shows,
// so the supervision reconnects after every failure.
void StartHeadlessCorrections(Session& session, ScriptedPrompts& prompts,
                              const HeadlessOptions& options) {
    QString error;
    const std::optional<NtripTarget> target = ParseNtripUrl(options.ntripUrl, &error);
    if (!target) return;  // checked on the command line
    NtripClient& ntrip = session.Ntrip();
    ntrip.address = target->host;
    ntrip.port = QString::number(target->port);
    ntrip.userId = target->user;
    ntrip.password = target->password;
    ntrip.mountPoint = target->mountPoint;
    // Any version other than 2 selects version 1.
    ntrip.version = options.ntripVersion == 2 ? NtripVersion::V2 : NtripVersion::V1;
    const qsizetype shownBefore = prompts.shown.size();
    ntrip.ConnectPressed();
    // Messages shown by the connect attempt go to the monitor as markers, since no window displays
    // them.
    for (qsizetype i = shownBefore; i < prompts.shown.size(); ++i)
        session.Monitor().AddMarkerToMonitor(prompts.shown[i].toLatin1());
}

// Runs the session for its seconds, or until the jobs asked for (assistance transfer, restarts,
// calibration) are all done.
void RunHeadlessSession(Session& session, ScriptedPrompts& prompts,
                        const HeadlessOptions& options) {
    // A step that was not asked for starts as done, so the checks below treat it as finished.
    bool ntripStarted = options.ntripUrl.isEmpty();
    const qint64 start = Clock::Instance().TickMs();
    const qint64 end = start + qint64(options.seconds * 1000);
    bool sent = options.sends.isEmpty();
    bool campaignStarted = false;
    bool assistStarted = false;
    std::optional<qint64> drStartedAt, drEndedAt;
    // Without jobs the loop runs for the full time. With jobs it ends as soon as each job that was
    // asked for reports done.
    const bool jobs =
        options.restartKind != 0 || !options.assistSource.isEmpty() || options.drCalibrate;
    for (;;) {
        const qint64 now = Clock::Instance().TickMs();
        if (now >= end || !session.IsConnected()) break;
        const bool drDone = !options.drCalibrate ||
                            HeadlessDrCalibration(session, prompts, now, drStartedAt, drEndedAt);
        const bool identified = session.Model().identity.identified;
        // Commands, corrections and assistance wait for identification, but at most
        // kSendWaitSeconds, so an unidentified receiver still gets them.
        if (!sent && (identified || now - start >= kSendWaitSeconds * 1000)) {
            CommandConsole& console = session.Console();
            for (const QString& text : options.sends) {
                console.SetText(text);
                console.SendConsoleCommand();
                DelayWithEvents(100);  // one after another, as typed
            }
            sent = true;
        }
        if (!ntripStarted && (identified || now - start >= kSendWaitSeconds * 1000)) {
            StartHeadlessCorrections(session, prompts, options);
            ntripStarted = true;
        }
        // The assistance transfer starts only after the commands were sent.
        if (sent && !assistStarted && !options.assistSource.isEmpty() &&
            (identified || now - start >= kSendWaitSeconds * 1000)) {
            session.Assist().UpdateAssistDataFrom(options.assistSource);
            assistStarted = true;
        }
        const bool assistDone = options.assistSource.isEmpty() ||
                                (assistStarted && session.Assist().Outcome().finished);
        // The restart campaign begins only after the commands were sent and any assistance
        // transfer finished.
        if (sent && assistDone && options.restartKind != 0 && !campaignStarted) {
            session.Campaign().Start(options.restartKind, options.repeat, options.settleSeconds);
            campaignStarted = true;
        }
        const bool campaignDone =
            options.restartKind == 0 || (campaignStarted && !session.Campaign().IsRunning());
        if (jobs && drDone && assistDone && campaignDone) break;
        // Waits at most 100 ms and never past the end while events keep running; for example, 40
        // ms before the end it waits 40.
        DelayWithEvents(int(std::min<qint64>(100, end - now)));
    }
}

}  // namespace

int RunDecode(const QString& path, QTextStream& out, QTextStream& err) {
    const QFileInfo info(path);
    QFile file(path);
    QString problem;
    // The checks run in this order so the message says why: the file is missing, it is a
    // directory, or it failed to open.
    if (!info.exists())
        problem = QStringLiteral("no such file");
    else if (info.isDir())
        problem = QStringLiteral("it is a directory");
    else if (!file.open(QIODevice::ReadOnly))
        problem = file.errorString();
    if (!problem.isEmpty()) {
        err << "gpswisp: cannot read " << path << ": " << problem << Qt::endl;
        return 2;
    }
    OfflineDecoder decoder(kDecodeChunkBytes, kDecodeDrainMs);
    // One 64 KiB buffer is reused for every read; only the n bytes just read are fed.
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    qint64 fileBytes = 0;
    for (;;) {
        const qint64 n = file.read(chunk.data(), chunk.size());
        if (n < 0) {
            err << "gpswisp: read error in " << path << ": " << file.errorString() << Qt::endl;
            return 2;
        }
        if (n == 0) break;
        fileBytes += n;
        decoder.Feed(QByteArrayView(chunk.constData(), n));
    }
    // Finish runs once, after the last block has been fed.
    decoder.Finish();
    QJsonObject report = SessionReport(decoder.session);
    // The pipeline also counts the CRs given back to a log saved with bare LF line ends.
    report["bytes"] = double(fileBytes);
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    return 0;
}

int RunHeadless(const HeadlessOptions& options, QTextStream& out, QTextStream& err) {
    // The negated form also rejects a value for which both comparisons are false, such as NaN.
    if (!(options.seconds >= 0 && options.seconds <= kMaxHeadlessSeconds)) {
        err << "gpswisp: --seconds must be from 0 to " << kMaxHeadlessSeconds << Qt::endl;
        return 2;
    }
    if (!IsUsablePortBaud(options.baud)) {
        err << "gpswisp: --baud must be from " << kMinPortBaud << " to " << kMaxPortBaud
            << Qt::endl;
        return 2;
    }
    // Only the port's existence as a path is checked here; opening it is tried below.
    if (!QFileInfo::exists(options.port)) {
        err << "gpswisp: no such port: " << options.port << Qt::endl;
        return 2;
    }
    ScriptedPrompts prompts;
    prompts.defaultAnswer = options.answerYes;
    Session session(prompts);
    session.SetStDrMode(options.stDrMode);
    session.SelectPort(options.port, session.SelectedBaud());
    session.SelectBaud(options.baud);
    session.ToggleConnection();
    if (!session.IsConnected()) {
        err << "gpswisp: cannot open " << options.port << " at " << options.baud << " baud"
            << Qt::endl;
        return 3;
    }
    if (options.start == HeadlessOptions::Start::Scan) {
        // The scan judges what arrives at each rate it sets: nothing received before it
        // started may decide it.
        session.Port().PurgeInput();
        session.Pipeline().rxTextBuffer.clear();
        session.Pipeline().StartBaudScan();
    }
    if (options.start == HeadlessOptions::Start::Detect) session.Pipeline().StartAutoDetect();
    // A log that cannot start closes the connection and ends the run with 3.
    if (!options.logPath.isEmpty() && !StartHeadlessLog(session, prompts, options, err)) {
        session.ToggleConnection();
        return 3;
    }
    RunHeadlessSession(session, prompts, options);
    // Drain what is still waiting so the report holds everything received.
    if (session.IsConnected()) session.Pipeline().DrainStep();
    QJsonObject report = SessionReport(session);
    if (options.drCalibrate) report["dr"] = DrCalibrationJson(session.Dr());
    if (options.restartKind != 0) {
        report["ttff_runs"] = session.Campaign().RunsJson();
        report["ttff_summary"] = session.Campaign().SummaryJson();
    }
    if (!options.assistSource.isEmpty()) {
        AssistOutcome outcome = session.Assist().Outcome();
        // A transfer still running is reported with this text in place of its result.
        if (!outcome.finished)
            outcome.result = QStringLiteral("The session ended before the transfer did");
        report["assist"] = outcome.ToJson();
    }
    if (session.IsConnected()) session.ToggleConnection();
    // The log is stopped after the port is closed.
    if (!options.logPath.isEmpty()) report["log"] = StopHeadlessLog(session, prompts, err);
    // After closing, so messages still waiting then count among the failures.
    report["bytes_sent"] = double(session.Port().BytesSent());
    report["write_failures"] = double(session.Port().WriteFailures());
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    return 0;
}

int RunNtripSources(const QString& caster, int version, QTextStream& out, QTextStream& err) {
    QString error;
    const std::optional<NtripTarget> target = ParseCasterAddress(caster, &error);
    if (!target) {
        err << "gpswisp: --ntrip-sources " << error << Qt::endl;
        return 2;
    }
    TCasterThread thread;
    CasterJob job;
    // The job only reloads the source table from the caster.
    job.runMode = RmReloadSourceTable;
    job.address = target->host;
    job.port = target->port;
    job.version = version == 2 ? NtripVersion::V2 : NtripVersion::V1;
    thread.Resume(job);
    // Connection and answer time-outs bound the run; this only guards against a stuck thread.
    thread.WaitIdle(job.connectTimeoutMs + job.replyTimeoutMs + 2000);
    // The run fails when the thread is still running after the wait or ended in any state other
    // than NsValidEnd. LastError is appended when it is not empty.
    if (thread.IsRunning() || thread.RunState() != NsValidEnd) {
        const QString why = thread.LastError();
        err << "gpswisp: can not get the valid source table from " << target->host << ':'
            << target->port << (why.isEmpty() ? QString() : QStringLiteral(": ") + why) << Qt::endl;
        return 3;
    }
    QJsonObject report;
    // The caster is reported as host:port, for example "example:2101".
    report["caster"] = target->host + u':' + QString::number(target->port);
    report["mount_points"] = QJsonArray::fromStringList(thread.MountPoints());
    out << QJsonDocument(report).toJson(QJsonDocument::Indented);
    out.flush();
    return 0;
}
