/*
 * Drives the SiRF update window and headless runs alike. A status query goes out on opening,
 * before a headless run, and after any successful transfer; OnStatusReply, or the one-second tick
 * at the deadline, settles it. The file then comes from a download or from disk, passes the size
 * check, and goes to SgeeTransfer, whose progress, elapsed time and log this object mirrors. A
 * successful transfer queries the status again before the outcome is reported, while a failure
 * reports at once. Fail shows a message box only when a window drives the run.
 */
#include "assist/SgeeUpdate.h"

#include <QFileInfo>

#include "app/UserPrompts.h"
#include "assist/AssistServers.h"
#include "assist/AssistSource.h"
#include "assist/InternetCheck.h"
#include "assist/SgeeStatus.h"

namespace {
constexpr const char* kNotAvailable = "The AGPS data is not available !";

// Returns a copy of the transfer host with only its log replaced.
SgeeTransferHost WithLog(SgeeTransferHost host, std::function<void(const QString&)> log) {
    host.log = std::move(log);
    return host;
}
}  // namespace

SgeeUpdate::SgeeUpdate(UserPrompts& prompts, SgeeUpdateHost host, QObject* parent)
    : QObject(parent),
      prompts_(prompts),
      host_(std::move(host)),
      // The transfer's log goes to this window's log.
      transfer_(WithLog(host_.transfer, [this](const QString& text) { AddLog(text); })) {
    connect(&transfer_, &SgeeTransfer::Progress, this, [this](int pos, int max) {
        progressVisible_ = true;
        barColour_ = SgeeBarColour::LightYellow;
        progressMax_ = max;
        progressPos_ = pos;
        emit Changed();
    });
    connect(&transfer_, &SgeeTransfer::Elapsed, this,
            [this](const QString& text) { elapsedText_ = text; });
    connect(&transfer_, &SgeeTransfer::Finished, this, &SgeeUpdate::OnTransferFinished);
    connect(&download_, &AssistDownload::Progress, this, [this](qint64 received, qint64) {
        // progressMax_ stays at the minimum SGEE size during a download, so the bar stops full
        // there even for a larger file.
        progressPos_ = int(qMin<qint64>(received, progressMax_));
        emit Changed();
    });
    connect(&download_, &AssistDownload::Finished, this, &SgeeUpdate::OnDownloadFinished);
}

void SgeeUpdate::AddLog(const QString& text) {
    log_ << text;
    // Keeps the newest 2000 lines: at 2005 lines, the first five are removed.
    if (log_.size() > kMaxLogLines) log_.remove(0, log_.size() - kMaxLogLines);
}

void SgeeUpdate::Open() {
    // While a file goes in, a status query would land between its pieces: the window just
    // shows the transfer.
    if (!Busy()) QueryStatus();
}

void SgeeUpdate::QueryStatus() {
    statusPending_ = true;
    // The deadline is in session seconds: a query sent at second 10 is given up at the tick that
    // reads 14.
    statusDeadline_ = host_.sessionSecond() + kStatusSeconds;
    host_.transfer.send(QByteArray(kSgeeStatusQuery) + "\r\n");
    statusResult_ = 0;
    validSeconds_ = -99;
    emit Changed();
}

void SgeeUpdate::OnSecondTick() {
    if (statusPending_ && host_.sessionSecond() >= statusDeadline_) {
        statusPending_ = false;
        StatusSettled();
    }
}

void SgeeUpdate::OnStatusReply(QByteArrayView line) {
    // A reply after the deadline, or with no query out, is dropped; a line that is not a status
    // reply leaves the query pending.
    if (!statusPending_ || host_.sessionSecond() > statusDeadline_) return;
    const std::optional<SgeeStatusView> view = SgeeStatusReply(line, host_.sirf5());
    if (!view) return;
    statusPending_ = false;
    // The sentence itself, without whatever shared its line before it.
    const QByteArrayView sentence = line.sliced(qMax<qsizetype>(0, line.indexOf("$PSRF156")));
    AddLog(QStringLiteral("   CkSGEEStatus : [") + QString::fromLatin1(sentence) + ']');
    statusResult_ = view->result;
    // Only a received status or the no-GPS-time case sets the span; otherwise it stays at the -99
    // that QueryStatus set.
    if (view->result == 2 || view->validSeconds == -1) validSeconds_ = view->validSeconds;
    statusText_ = view->text;
    if (!view->utcLabel.isEmpty()) utcLabel_ = view->utcLabel;
    if (view->changesUpdate) updateEnabled_ = view->updateEnabled;
    emit Changed();
    StatusSettled();
}

void SgeeUpdate::StatusSettled() {
    // Headless: the status before the transfer is known (or did not come); now the file.
    if (!pendingSource_.isEmpty()) {
        const QString source = pendingSource_;
        pendingSource_.clear();
        // No reply (result 0) leaves the before-validity empty rather than filling it with a stale
        // text.
        outcome_.validityBefore = statusResult_ == 0 ? QString() : statusText_;
        // The reply came through the receive pipeline's drain step: the transfer, which takes
        // the receive path over, starts once that step is done.
        QMetaObject::invokeMethod(
            this,
            [this, source] {
                // The queued call runs after the reply's handling returns; a source that is not an
                // http(s) address is read as a path.
                const AssistSource src{source};
                if (src.IsHttp()) {
                    StartDownload(src.Url());
                } else {
                    LoadFile(source);
                }
            },
            Qt::QueuedConnection);
        return;
    }
    // Reached only after the status query that follows a successful transfer, whether it got a
    // reply or timed out.
    if (outcomeWaitsForStatus_) {
        outcomeWaitsForStatus_ = false;
        outcome_.validityAfter = statusResult_ == 0 ? QString() : statusText_;
        ReportOutcome();
    }
}

void SgeeUpdate::Update() {
    if (Busy()) return;  // one transfer at a time
    // A host with no sgeeUrl counts as a missing address.
    const QString url = host_.sgeeUrl ? host_.sgeeUrl() : QString();
    if (url.isEmpty()) {
        Fail(MissingServerText(QStringLiteral("SgeeUrl"), host_.settingsPath()), true);
        return;
    }
    StartDownload(QUrl(url));
}

void SgeeUpdate::StartDownload(const QUrl& url) {
    // Without a connection no download starts; only a headless run reports this, while a window
    // run just gets the message box.
    if (!DownloadMayStart(url)) {
        if (!headless_) prompts_.ShowInformation(QString::fromLatin1(kConnectToInternetText));
        outcome_.result = QString::fromLatin1(kConnectToInternetText);
        if (headless_) ReportOutcome();
        return;
    }
    downloading_ = true;
    progressVisible_ = true;
    barColour_ = SgeeBarColour::Green;
    progressMax_ = int(kSgeeMinSize);
    progressPos_ = 0;
    emit Changed();
    download_.Start(url, false, host_.downloadTimeoutMs);
}

void SgeeUpdate::OnDownloadFinished(const DownloadResult& result) {
    downloading_ = false;
    if (!result.ok) {
        Fail(DownloadErrorBoxText(result), true);
        return;
    }
    // A successful download shorter than kSgeeMinSize is refused before the transfer, with the
    // not-available text.
    if (result.body.size() < kSgeeMinSize) {
        Fail(QString::fromLatin1(kNotAvailable), true);
        return;
    }
    StartTransfer(result.body, QString());
}

void SgeeUpdate::LoadFile(const QString& path) {
    if (Busy()) return;
    QByteArray bytes;
    QString error;
    if (!ReadAssistFile(path, &bytes, &error)) {
        Fail(error, true);
        return;
    }
    if (bytes.size() < kSgeeMinSize) {
        Fail(QStringLiteral("%1 is not SGEE data: %2 bytes, at least %3 expected")
                 .arg(QFileInfo(path).fileName())
                 .arg(bytes.size())
                 .arg(kSgeeMinSize),
             true);
        return;
    }
    StartTransfer(bytes, path);
}

void SgeeUpdate::LoadFrom(const QString& source) {
    if (Busy() || !pendingSource_.isEmpty()) {
        AssistOutcome busy;
        busy.kind = QStringLiteral("sirf_sgee");
        busy.result = QStringLiteral("A transfer is running already");
        busy.finished = true;
        if (host_.report) host_.report(busy);
        return;
    }
    headless_ = true;
    outcome_ = AssistOutcome{};
    outcome_.kind = QStringLiteral("sirf_sgee");
    // An empty source becomes a single space, so pendingSource_ still marks a headless run as
    // waiting.
    pendingSource_ = source.isEmpty() ? QStringLiteral(" ") : source;
    QueryStatus();
}

void SgeeUpdate::Abort() {
    if (downloading_) download_.Abort();
    transfer_.Abort();
}

void SgeeUpdate::StartTransfer(const QByteArray& data, const QString& fileName) {
    info_ = SgeeInfoOf(data.size(), host_.sirf5());
    info_.fn = fileName;
    outcome_.kind = QStringLiteral("sirf_sgee");
    outcome_.bytes = data.size();
    // A before-validity from the headless status query wins; a window run takes the current status
    // text if one was received.
    if (outcome_.validityBefore.isEmpty() && statusResult_ != 0)
        outcome_.validityBefore = statusText_;
    if (!transfer_.Start(data, host_.sirf5(), host_.highSpeed())) {
        // Start also refuses when a transfer is already running; this is shown as information, not
        // as an error.
        Fail(QStringLiteral("A transfer is running already"), false);
        return;
    }
    emit Changed();
}

void SgeeUpdate::OnTransferFinished(const SgeeTransferResult& result) {
    statusText_ = result.text;
    if (result.ok) progressPos_ = progressMax_;
    outcome_.packets = result.packetsSent;
    outcome_.acknowledged = result.acknowledged;
    outcome_.seconds = result.seconds;
    outcome_.result = result.text;
    outcome_.ok = result.ok;
    emit Changed();
    if (result.ok) {
        // The receiver is back at its own rate: its answer to the new status is not lost in
        // the rate switch.
        outcomeWaitsForStatus_ = true;
        QueryStatus();
        return;
    }
    // A failed or aborted transfer reports without a second status query.
    ReportOutcome();
}

void SgeeUpdate::Fail(const QString& text, bool error) {
    statusText_ = text;
    emit Changed();
    if (!headless_) {
        if (error)
            prompts_.ShowError(text);
        else
            prompts_.ShowInformation(text);
    }
    outcome_.result = text;
    outcome_.ok = false;
    // Every failure ends the run with a report, whether window-driven or headless.
    ReportOutcome();
}

void SgeeUpdate::ReportOutcome() {
    AssistOutcome outcome = outcome_;
    outcome.kind = QStringLiteral("sirf_sgee");
    outcome.finished = true;
    // State is reset before the report call, so a run started from inside it keeps its own
    // headless flag and outcome.
    headless_ = false;
    outcome_ = AssistOutcome{};
    if (host_.report) host_.report(outcome);
}
