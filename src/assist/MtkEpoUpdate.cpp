/*
 * Drives the EPO update dialog's work. It asks the receiver for its EPO status, picks and
 * downloads an EPO file or reads one from disk, hands the file's packets to MtkEpoTransfer, then
 * asks for the status again and reports an AssistOutcome. Status queries are matched to $PMTK707
 * replies in OnStatusReply, and AfterStatus chains the next step to the reply or to a timeout,
 * whichever comes first. downloading_, the transfer's running state and finishing_ together make
 * up IsBusy, which guards the update entry points and Close against overlapping runs.
 */
#include "assist/MtkEpoUpdate.h"

#include "app/UserPrompts.h"
#include "assist/AssistSource.h"
#include "assist/InternetCheck.h"

namespace {
const QString kDataError = QStringLiteral("Data error !");
const QString kUpdateSuccess = QStringLiteral("Update success !");
const QString kNoNeed = QStringLiteral("AGPS data does not need to update !");
const QByteArray kEasyOff("$PMTK869,1,0*34\r\n");
}  // namespace

MtkEpoUpdate::MtkEpoUpdate(UserPrompts& prompts, MtkEpoHost host, MtkEpoTransferHost transferHost,
                           QObject* parent)
    : QObject(parent),
      prompts_(prompts),
      host_(std::move(host)),
      transfer_([this, transferHost]() mutable {
          // The transfer's diagnostic lines go into this object's bounded diagnostic list,
          // whatever the caller supplied.
          MtkEpoTransferHost h = std::move(transferHost);
          h.diagnostic = [this](const QString& line) { Diagnostic(line); };
          return h;
      }()),
      download_(this) {
    buttonPoll_.setInterval(kButtonPollMs);
    // Keeps the update locked until the status query opened by Open is no longer pending, that is,
    // until OnStatusReply or the status timeout clears it.
    connect(&buttonPoll_, &QTimer::timeout, this, [this] {
        if (status_.statusQueryPending) return;
        buttonPoll_.stop();
        updateUnlocked_ = true;
        emit Changed();
    });
    statusWait_.setSingleShot(true);
    statusWait_.setInterval(kStatusWaitMs);
    connect(&statusWait_, &QTimer::timeout, this, [this] {
        // No answer: the status stays as it was and the work goes on.
        status_.statusQueryPending = false;
        // exchange clears afterStatus_ first, so the step runs only once, whichever path reaches
        // it.
        if (auto next = std::exchange(afterStatus_, nullptr)) next();
    });
    connect(&download_, &AssistDownload::Progress, this, [this](qint64 received, qint64) {
        // With no known size, progressMax_ is 0 and the bar follows the received bytes directly;
        // otherwise the value is capped at the expected size.
        progressValue_ = int(qMin<qint64>(received, progressMax_ > 0 ? progressMax_ : received));
        emit Changed();
    });
    connect(&download_, &AssistDownload::Finished, this, &MtkEpoUpdate::OnDownloaded);
    connect(&transfer_, &MtkEpoTransfer::Progress, this, [this](int acknowledged, int last) {
        progressMax_ = last;
        progressValue_ = acknowledged;
        secondsText_ = QString::asprintf("%4.1f Sec", transfer_.ElapsedSeconds());
        needText_ = QString::asprintf("gPKNo/gPKCnt = %.3d/%.3d", transfer_.PacketNumber(), last);
        emit Changed();
    });
    connect(&transfer_, &MtkEpoTransfer::Finished, this, &MtkEpoUpdate::OnTransferFinished);
}

bool MtkEpoUpdate::IsBusy() const {
    // finishing_ covers the status queries before and after a transfer, when neither the download
    // nor the transfer is active.
    return downloading_ || transfer_.IsRunning() || finishing_;
}

QString MtkEpoUpdate::ValidityText() const {
    return EpoValidityText(status_.dataStart, status_.dataEnd, CurrentUtc(host_.receiverUtc).days);
}

void MtkEpoUpdate::Diagnostic(const QString& line) {
    diagnostics_ << line;
    // Only the newest 200 lines are kept.
    if (diagnostics_.size() > 200) diagnostics_.removeFirst();
}

void MtkEpoUpdate::SetButtonsEnabled(bool on) {
    buttonsEnabled_ = on;
    emit Changed();
}

void MtkEpoUpdate::QueryStatus() {
    status_.statusQueryPending = true;
    host_.send(QByteArray(kMtkEpoStatusQuery));
}

void MtkEpoUpdate::AfterStatus(std::function<void()> next) {
    afterStatus_ = std::move(next);
    QueryStatus();
    statusWait_.start();
}

void MtkEpoUpdate::Open() {
    QueryStatus();
    updateUnlocked_ = false;
    buttonPoll_.start();
    emit Changed();
}

std::optional<bool> MtkEpoUpdate::OnStatusReply(QByteArrayView line) {
    // Returns nullopt when no query is pending or the line is not a $PMTK707 reply. Returns true
    // when the reply was taken, even if its fields do not parse; the status then keeps its old
    // values.
    if (!status_.statusQueryPending || !line.contains("$PMTK707")) return std::nullopt;
    statusSentence_ = QString::fromLatin1(line.data(), line.size());
    if (const std::optional<Pmtk707Fields> f = ParsePmtk707(line)) {
        // sets / 4 is integer division, so 28 sets give 7 - 0.25 = 6.75 days.
        status_.validDays = double(f->sets / 4) - 0.25;
        status_.dataStart = f->dataStart;
        status_.dataEnd = f->dataEnd;
        const UtcSample now = CurrentUtc(host_.receiverUtc);
        const double age = now.days - status_.dataStart;
        status_.needUpdate = age > kEpoRefreshDays;
        needText_ = now.Tag() +
                    (status_.needUpdate ? QStringLiteral("Need") : QStringLiteral("not Need")) +
                    QString::asprintf("--- (%4.3f)", age);
    }
    status_.statusQueryPending = false;
    emit Changed();
    if (afterStatus_) {
        statusWait_.stop();
        // Not from inside the line cutter: what follows may pause the timers that run it.
        QTimer::singleShot(0, this, std::exchange(afterStatus_, nullptr));
    }
    return true;
}

void MtkEpoUpdate::OnEasyStatus(bool on) {
    if (!visible_) return;
    easyText_ = on ? QStringLiteral("EASY : On") : QStringLiteral("EASY : Off");
    emit Changed();
}

void MtkEpoUpdate::TurnOffEasy() {
    // The EASY state is queried again only when the off command was written.
    if (host_.send(kEasyOff) && host_.scheduleEasyQuery) host_.scheduleEasyQuery();
}

void MtkEpoUpdate::SetEpo1Ticked(bool on) {
    epo1Ticked_ = on;
    emit Changed();
}

void MtkEpoUpdate::Close() {
    if (IsBusy()) return;
    buttonPoll_.stop();
    emit CloseRequested();
}

void MtkEpoUpdate::Abort() {
    if (downloading_)
        download_.Abort();
    else if (transfer_.IsRunning())
        transfer_.Abort(QStringLiteral("EPO Aborted !"));
}

MtkEpoUpdate::DownloadChoice MtkEpoUpdate::ChooseDownload() const {
    // Without the servers or days callbacks, the choice falls to the default EPO address with days
    // 0.
    const AssistServers servers = host_.servers ? host_.servers() : AssistServers{};
    const int days = host_.epoDays ? host_.epoDays() : 0;
    const uint32_t expected = ExpectedEpoDownloadSize(days, epo1Ticked_);
    // Only 7 days with EPO_1 ticked uses the EPO_1 address. 14 days uses its own address whatever
    // the tick, and any other count uses the default.
    if (days == 7 && epo1Ticked_) return {"MtkEpo7Epo1Url", servers.mtkEpo7Epo1Url, expected};
    if (days == 14) return {"MtkEpo14Url", servers.mtkEpo14Url, expected};
    return {"MtkEpoUrl", servers.mtkEpoUrl, expected};
}

void MtkEpoUpdate::Update() {
    if (IsBusy()) return;
    const UtcSample now = CurrentUtc(host_.receiverUtc);
    // A skipped update only shows the no-need box: the outcome is left untouched and nothing is
    // reported.
    if (status_.validDays > 0 && now.days - status_.dataStart < kEpoRefreshDays) {
        prompts_.ShowInformation(kNoNeed);
        return;
    }
    outcome_ = AssistOutcome{};
    outcome_.kind = QStringLiteral("mtk_epo");
    outcome_.validityBefore = ValidityText();
    const DownloadChoice choice = ChooseDownload();
    if (choice.url.trimmed().isEmpty()) {
        EndWith(
            MissingServerText(choice.key, host_.settingsPath ? host_.settingsPath() : QString()),
            false, true);
        return;
    }
    const QUrl url(choice.url.trimmed());
    // An offline machine gets the connect prompt and then a data-error ending, without a download
    // being tried.
    if (!DownloadMayStart(url)) {
        prompts_.ShowInformation(QString::fromLatin1(kConnectToInternetText));
        EndWith(kDataError, false, true);
        return;
    }
    StartDownload(url, choice.expected);
}

void MtkEpoUpdate::UpdateFromFile(const QString& path) {
    if (IsBusy()) return;
    outcome_ = AssistOutcome{};
    outcome_.kind = QStringLiteral("mtk_epo");
    outcome_.validityBefore = ValidityText();
    QByteArray data;
    QString error;
    if (!ReadAssistFile(path, &data, &error)) {
        EndWith(error, false, true);
        return;
    }
    Diagnostic(QStringLiteral("%1 [%2] bytes").arg(path).arg(data.size()));
    // Clears a size left by an earlier download.
    expectedSize_ = 0;
    if (!StartTransferOf(data)) EndWith(kDataError, false, true);
}

void MtkEpoUpdate::UpdateFrom(const QString& source) {
    if (IsBusy()) {
        AssistOutcome busy;
        busy.kind = QStringLiteral("mtk_epo");
        busy.result = QStringLiteral("An EPO update is already running");
        if (host_.report) host_.report(busy);
        return;
    }
    SetButtonsEnabled(false);
    finishing_ = true;  // busy while the status before is asked for
    AfterStatus([this, source] {
        // finishing_ must be cleared before UpdateFromFile or StartDownload runs, because both
        // refuse to start while IsBusy holds.
        finishing_ = false;
        const AssistSource src{source};
        // Any source that AssistSource does not count as HTTP is read as a file path.
        if (!src.IsHttp()) {
            UpdateFromFile(source);
            return;
        }
        outcome_ = AssistOutcome{};
        outcome_.kind = QStringLiteral("mtk_epo");
        outcome_.validityBefore = ValidityText();
        const QUrl url = src.Url();
        if (!url.isValid()) {
            EndWith(QStringLiteral("Not a valid address: %1").arg(source), false, true);
            return;
        }
        // An explicit address has no expected size, so the size check after the download is
        // skipped.
        StartDownload(url, 0);
    });
}

void MtkEpoUpdate::StartDownload(const QUrl& url, uint32_t expectedSize) {
    SetButtonsEnabled(false);
    expectedSize_ = expectedSize;
    progressMax_ = int(expectedSize);
    progressValue_ = 0;
    colour_ = ProgressColour::Green;
    downloading_ = true;
    emit Changed();
    download_.Start(url, false, downloadTimeoutMs_);
}

void MtkEpoUpdate::OnDownloaded(const DownloadResult& result) {
    downloading_ = false;
    // An aborted download ends quietly, with no error box.
    if (result.aborted) {
        EndWith(QStringLiteral("Download aborted"), false, false);
        return;
    }
    if (!result.ok) {
        // A failed download shows two boxes: first the download's own error, then the data error
        // after the outcome is reported.
        const QString text = DownloadErrorBoxText(result);
        prompts_.ShowError(text);
        EndWith(text, false, false);
        prompts_.ShowError(kDataError);
        return;
    }
    Diagnostic(QStringLiteral("%1 [%2] bytes").arg(result.url.toString()).arg(result.body.size()));
    // The check applies only to the server choice, whose expected size comes from the days and
    // EPO_1 settings.
    if (expectedSize_ != 0 && uint32_t(result.body.size()) != expectedSize_) {
        EndWith(QStringLiteral("%1 (%2 bytes, %3 expected)")
                    .arg(kDataError)
                    .arg(result.body.size())
                    .arg(expectedSize_),
                false, false);
        prompts_.ShowError(kDataError);
        return;
    }
    // Also false when the transfer refuses to start, for example when the packet block does not
    // match the geometry.
    if (!StartTransferOf(result.body)) EndWith(kDataError, false, true);
}

bool MtkEpoUpdate::StartTransferOf(const QByteArray& data) {
    const EpoGeometry g = DetectEpoType(data);
    if (!g.IsValid()) return false;
    const QByteArray packets = PrepareEpoPackets(data, g);
    Diagnostic(
        QStringLiteral("StrmPacket:[%1], iPKCnt:[%2]").arg(packets.size()).arg(g.packageCnt));
    outcome_.bytes = data.size();
    // Takes the file as covering dayCnt days, less the same quarter day that OnStatusReply
    // subtracts.
    status_.validDays = g.dayCnt - 0.25;
    progressMax_ = g.packageCnt - 1;
    progressValue_ = 0;
    colour_ = ProgressColour::LightYellow;
    SetButtonsEnabled(false);
    return transfer_.Start(packets, g);
}

void MtkEpoUpdate::OnTransferFinished(const MtkEpoTransferResult& r) {
    outcome_.packets = r.packetsSent;
    outcome_.acknowledged = r.acknowledged;
    outcome_.seconds = r.seconds;
    outcome_.ok = r.ok;
    secondsText_ = QString::asprintf("%4.1f Sec", r.seconds);
    // Stays busy until the status after the transfer has been read, so no new run can start in
    // between.
    finishing_ = true;
    if (r.ok) {
        lastResult_ = kUpdateSuccess;
        outcome_.result = kUpdateSuccess;
        SetButtonsEnabled(true);
        QTimer::singleShot(kSuccessBoxDelayMs, this, [this] {
            // The delayed box appears only if the transfer still sits in Done, so a run started
            // during the delay suppresses it.
            if (transfer_.CurrentState() == MtkEpoTransfer::State::Done)
                prompts_.ShowInformation(kUpdateSuccess);
        });
    } else {
        const QString text =
            QString::asprintf("---- [%s] at EPO Pkt :%.3d", qPrintable(r.reason), r.failedPacket);
        lastResult_ = text;
        outcome_.result = text;
        prompts_.ShowError(text);
        SetButtonsEnabled(true);
    }
    // The receiver's own word on what it now holds.
    AfterStatus([this, ok = r.ok] {
        finishing_ = false;
        outcome_.validityAfter = ValidityText();
        outcome_.finished = true;
        emit Changed();
        if (host_.report) host_.report(outcome_);
        // A failed update closes the dialog. finishing_ was cleared above, so Close is not refused
        // as busy.
        if (!ok) Close();
    });
}

// Ends a run that never reached the transfer. showAsError decides whether the result also appears
// as an error box, and the validity after comes from the status already held, since the receiver
// is not asked again.
void MtkEpoUpdate::EndWith(const QString& result, bool ok, bool showAsError) {
    downloading_ = false;
    lastResult_ = result;
    if (showAsError) prompts_.ShowError(result);
    SetButtonsEnabled(true);
    outcome_.kind = QStringLiteral("mtk_epo");
    outcome_.result = result;
    outcome_.ok = ok;
    outcome_.validityAfter = ValidityText();
    outcome_.finished = true;
    if (host_.report) host_.report(outcome_);
}
