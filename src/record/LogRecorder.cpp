/*
 * Records a session to disk: text lines are gathered in memory and handed in blocks to one writer
 * thread, while received bytes, when a raw capture runs, go the same way to a second writer. Both
 * write to temporary files, and StopLog drains both writers before renaming the files to their
 * final names. StartLog must come before StartRawCapture, and AddLogLine, CaptureRaw and
 * HandOverIfFull do their work only while logging. At quit the user either saves through StopLog,
 * keeps the temporary files, or, when draining fails, copies what was written plus what is still
 * held in memory to another file.
 */
#include "record/LogRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "pipeline/MonitorModel.h"
#include "record/LogFileNames.h"
#include "views/StatusBarModel.h"

namespace {
constexpr int kLogPanel = 8;

const QString kSaveCaption = QStringLiteral("Save As");
const QString kSaveElsewhereCaption = QStringLiteral("Save log data as");
const QString kStartHint = QStringLiteral("Start to Log data");
const QString kStopHint = QStringLiteral("Stop Log");
const QString kReadOnlyHint =
    QStringLiteral("The Log function was disabled when run the utility from CD-ROM !");
const QString kCreateFailed = QStringLiteral("Unable to create Log file.");
const QString kRawCreateFailed = QStringLiteral("Unable to create raw data file.");
const QString kQuitQuestion = QStringLiteral("Do you want to save log data before quit ? ");

QString OverwriteQuestion(const QString& name) {
    return QStringLiteral("[") + name + QStringLiteral("] exists !  overwrite it ?");
}

QString WriteErrorText(const QString& reason, const char* note) {
    return QStringLiteral("Unable to write Log file.\r\n\r\n") + reason +
           QStringLiteral("\r\n\r\n") + QLatin1String(note);
}

// Host callbacks may be left unset; the given fallback is used then.
template <typename T>
T Ask(const std::function<T()>& f, T otherwise) {
    return f ? f() : otherwise;
}

// Writes the first `written` bytes of `from` (what the writer put there) and then `rest` to `to`.
bool CopyLog(const QString& from, qint64 written, const QByteArray& rest, const QString& to) {
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (written > 0) {
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly)) return false;
        // Copies in parts of at most 1 MiB; a short or empty read means the temporary file holds
        // less than the writer reported, and the copy fails.
        while (written > 0) {
            const QByteArray part = in.read(qMin<qint64>(written, 1 << 20));
            if (part.isEmpty() || out.write(part) != part.size()) return false;
            written -= part.size();
        }
    }
    // The rest is the blocks the writer had not yet written, so it goes after the written bytes.
    return out.write(rest) == rest.size() && out.flush();
}

// Replaces `to` in one step, so there is never a moment without either file.
bool RenameReplacing(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}
}  // namespace

LogRecorder::LogRecorder(MonitorModel& monitor, StatusBarModel& status, UserPrompts& prompts,
                         LogRecorderHost host, QObject* parent)
    : QObject(parent),
      monitor_(monitor),
      status_(status),
      prompts_(prompts),
      host_(std::move(host)) {
    // Both writers share one failure handler; a recovery clears the shown flag so the next failure
    // gets a box again.
    for (TLogThread* writer : {&textWriter_, &rawWriter_}) {
        connect(writer, &TLogThread::WriteFailed, this, &LogRecorder::OnWriteFailed);
        connect(writer, &TLogThread::WriteRecovered, this, [this] { writeErrorShown_ = false; });
    }
}

LogRecorder::~LogRecorder() {
    // No questions here: what was recorded goes to the temporary files, which the writers
    // finish before their threads end.
    textWriter_.HandOver(std::move(current_));
    rawWriter_.HandOver(std::move(raw_));
}

// An unset read-only check counts as writable media.
bool LogRecorder::ButtonEnabled() const {
    return !Ask(host_.readOnlyMedia, false);
}

QString LogRecorder::ButtonHint() const {
    if (!ButtonEnabled()) return kReadOnlyHint;
    return logging_ ? kStopHint : kStartHint;
}

void LogRecorder::TBStartLogClick() {
    if (!ButtonEnabled()) return;
    if (logging_)
        StopLog(StopContext::Button);
    else
        StartLog();
}

void LogRecorder::SetLogging(bool on) {
    logging_ = on;
    if (host_.loggingChanged) host_.loggingChanged(on);
}

void LogRecorder::StartLog() {
    // The folder the user last chose wins over the host's default.
    const QString folder = dialogFolder_.isEmpty() ? host_.defaultFolder : dialogFolder_;
    const QString name =
        DefaultLogFileName(Ask(host_.portName, QString()), Ask(host_.portBaud, 0),
                           Ask(host_.connected, false), Clock::Instance().LocalNow());
    const QString proposed = folder.isEmpty() ? name : QDir(folder).filePath(name);
    QString chosen =
        prompts_.AskSaveFileName(kSaveCaption, QLatin1String(kLogFileFilter), proposed);
    if (chosen.isEmpty()) return;
    chosen = WithDefaultExtension(chosen);
    // The next log's dialog opens in this log's folder.
    dialogFolder_ = QFileInfo(chosen).absolutePath();

    const bool exists = QFileInfo::exists(chosen);
    if (exists && !prompts_.AskYesNo(OverwriteQuestion(chosen))) return;
    // A temporary file left by an earlier log (declined at quit) holds that log's lines.
    const QString temporary = TemporaryLogName(chosen);
    if (QFileInfo::exists(temporary) && !prompts_.AskYesNo(OverwriteQuestion(temporary))) return;
    // The temporary is opened before anything is removed, so a failure here leaves an existing
    // final file untouched.
    if (!textWriter_.Open(temporary)) {
        prompts_.ShowError(kCreateFailed);
        return;
    }
    // The old file goes only once the new log has its file.
    if (exists && !QFile::remove(chosen)) {
        textWriter_.Close();
        QFile::remove(temporary);
        prompts_.ShowError(kCreateFailed);
        return;
    }
    finalName_ = chosen;
    temporaryName_ = temporary;
    rawName_.clear();
    // Drops any lines left from an earlier log.
    current_ = LogBuffer();
    writeErrorShown_ = false;
    SetLogging(true);
    status_.SetPanel(kLogPanel, QStringLiteral("Start Log"));
    emit StateChanged();
}

void LogRecorder::StartRawCapture() {
    if (!logging_ || rawOn_) return;
    // Example: final "log.txt" gives capture "log.bin", streamed to "log.bin.tmp" until the log
    // ends.
    const QString rawName = RawCaptureName(finalName_);
    if (!rawWriter_.Open(RawCaptureTemporaryName(rawName))) {
        prompts_.ShowError(kRawCreateFailed);
        return;
    }
    rawName_ = rawName;
    raw_ = LogBuffer();
    // The header is written only for an identified receiver.
    if (Ask(host_.identified, false)) {
        raw_.AppendRaw(RawCaptureHeader(Ask(host_.portName, QString()), Ask(host_.portBaud, 0),
                                        Ask(host_.windowTitle, QString())));
    }
    rawOn_ = true;
    // The time-based hand-over is counted from here.
    lastRawHandOver_ = Clock::Instance().TickMs();
    emit StateChanged();
}

void LogRecorder::AddLogLine(QByteArrayView text) {
    // Lines that come while not logging are not kept.
    if (logging_) current_.AppendLine(text);
}

void LogRecorder::ShowAndLog(QByteArrayView text) {
    monitor_.AddToMonitor(text);
    AddLogLine(text);
}

void LogRecorder::HandOverIfFull() {
    if (!logging_) return;
    // Text goes to the writer in blocks of more than kHandOverAbove lines, but raw bytes are
    // handed over on every call that finds some.
    if (current_.lines > kHandOverAbove) {
        textWriter_.HandOver(std::move(current_));
        current_ = LogBuffer();
    }
    if (rawOn_ && !raw_.IsEmpty()) HandOverRaw();
}

void LogRecorder::CaptureRaw(QByteArrayView bytes) {
    if (!rawOn_ || bytes.isEmpty()) return;
    raw_.AppendRaw(bytes);
    // Whichever comes first, enough bytes or enough time since the last hand-over, sends the raw
    // block.
    if (raw_.bytes.size() >= kRawHandOverBytes ||
        Clock::Instance().TickMs() - lastRawHandOver_ >= kRawHandOverMs)
        HandOverRaw();
}

void LogRecorder::HandOverRaw() {
    rawWriter_.HandOver(std::move(raw_));
    raw_ = LogBuffer();
    lastRawHandOver_ = Clock::Instance().TickMs();
}

bool LogRecorder::DrainWriters(QString& error) {
    if (!textWriter_.Drain(&error)) return false;
    // The raw writer is drained only while a capture runs.
    return !rawOn_ || rawWriter_.Drain(&error);
}

bool LogRecorder::StopLog(StopContext context) {
    // Logging is switched off first, so AddLogLine adds nothing to the buffer that is about to be
    // handed over.
    SetLogging(false);
    // The rest goes behind every block handed over before, in order.
    textWriter_.HandOver(std::move(current_));
    current_ = LogBuffer();
    if (rawOn_) HandOverRaw();
    QString error;
    if (!DrainWriters(error)) {
        // Nothing is dropped: the unwritten blocks stay with the writers and the log goes on.
        SetLogging(true);
        // Set so that OnWriteFailed does not show a second box for the same failure.
        writeErrorShown_ = true;
        prompts_.ShowError(
            WriteErrorText(error, context == StopContext::Button
                                      ? "The log goes on: free some space and press Stop Log again."
                                      : "Choose another file for the log data."));
        return false;
    }
    // The text file is closed before it is renamed.
    textWriter_.Close();
    if (rawOn_) SaveRawCapture();
    // StartLog already removed any earlier file of the final name, so the rename has no target to
    // replace.
    if (QFile::rename(temporaryName_, finalName_))
        prompts_.ShowInformation(finalName_ + QStringLiteral(" was saved !"));
    else
        prompts_.ShowError(kCreateFailed);  // the temporary file keeps the log
    EndLog();
    return true;
}

void LogRecorder::SaveRawCapture() {
    HandOverRaw();
    QString error;
    const bool written = rawWriter_.Drain(&error);
    // Close gives back the blocks the writer did not write; any left means the capture is
    // incomplete.
    const LogBuffer rest = rawWriter_.Close();
    // Cleared before the rename, so the capture is over whether or not the rename works.
    rawOn_ = false;
    // The capture replaces an earlier one of the same name.
    if (!written || !rest.IsEmpty() ||
        !RenameReplacing(RawCaptureTemporaryName(rawName_), rawName_))
        prompts_.ShowError(kRawCreateFailed);
}

void LogRecorder::EndLog() {
    rawOn_ = false;
    writeErrorShown_ = false;
    status_.SetPanel(kLogPanel, QStringLiteral("Stop Log"));
    emit StateChanged();
}

void LogRecorder::OnQuit() {
    if (!logging_) return;
    // Yes saves through StopLog, turning to another file if that fails; No keeps the temporary
    // files as they are.
    if (prompts_.AskYesNo(kQuitQuestion)) {
        if (!StopLog(StopContext::Quit)) SaveElsewhereAtQuit();
    } else {
        LeaveTemporaryAtQuit();
    }
}

void LogRecorder::LeaveTemporaryAtQuit() {
    // The temporary file keeps every line recorded, not only the blocks handed over so far.
    SetLogging(false);
    // The lines still in memory go to the writer before it drains and closes.
    textWriter_.HandOver(std::move(current_));
    current_ = LogBuffer();
    textWriter_.Drain();
    textWriter_.Close();
    if (rawOn_) SaveRawCapture();
    EndLog();
}

void LogRecorder::SaveElsewhereAtQuit() {
    // The log cannot be finished where it is: what reached the temporary files and what is
    // still in memory go together to a file the user chooses.
    SetLogging(false);
    // Once the writer is closed, the returned rest and WrittenBytes together describe the whole
    // log: what reached the temporary file and what did not.
    const QByteArray textRest = textWriter_.Close().bytes;
    const qint64 textWritten = textWriter_.WrittenBytes();
    QByteArray rawRest;
    qint64 rawWritten = 0;
    if (rawOn_) {
        rawRest = rawWriter_.Close().bytes;
        rawWritten = rawWriter_.WrittenBytes();
    }
    QString proposed = finalName_;
    // Asks again until a copy succeeds or the user cancels; each answer becomes the next proposal.
    for (;;) {
        QString chosen = prompts_.AskSaveFileName(kSaveElsewhereCaption,
                                                  QLatin1String(kLogFileFilter), proposed);
        if (chosen.isEmpty()) break;
        chosen = WithDefaultExtension(chosen);
        proposed = chosen;
        // Declining to overwrite brings the dialog back instead of ending.
        if (QFileInfo::exists(chosen) && !prompts_.AskYesNo(OverwriteQuestion(chosen))) continue;
        bool saved = CopyLog(temporaryName_, textWritten, textRest, chosen);
        if (saved && rawOn_) {
            // The raw capture goes beside the chosen file, named as RawCaptureName derives it.
            saved = CopyLog(RawCaptureTemporaryName(rawName_), rawWritten, rawRest,
                            RawCaptureName(chosen));
        }
        if (saved) {
            prompts_.ShowInformation(chosen + QStringLiteral(" was saved !"));
            break;
        }
        prompts_.ShowError(kCreateFailed);
    }
    // After a cancel the temporary files remain on disk.
    EndLog();
}

void LogRecorder::OnWriteFailed(const QString& reason) {
    // One box per failure; a failure reported after the data was written meanwhile is stale.
    if (!logging_ || writeErrorShown_) return;
    // If neither writer is failing any more, the data was written meanwhile and the report is
    // stale.
    if (!textWriter_.Failed() && !rawWriter_.Failed()) return;
    writeErrorShown_ = true;
    prompts_.ShowError(WriteErrorText(
        reason, "The log lines are kept and written as soon as the disk takes them."));
}
