/*
 * Runs HD AGPS for the HDB files. Fetch queues the selected GNSS and BeiDou files, FetchNext
 * downloads them one after another, and FetchDone uploads what arrived. Each frame waits for
 * OnAckFrame or the acknowledgement timer before the next one is sent, and a fetched BeiDou file
 * may follow the GNSS one. Every path ends in End, which fills the outcome, clears the per-run
 * state and hands the outcome to the host's report callback.
 */
#include "assist/HdAgpsUpload.h"

#include <QDir>
#include <QFile>
#include <QTimeZone>

#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "assist/AssistServers.h"
#include "assist/AssistSource.h"
#include "assist/InternetCheck.h"
#include "model/BinaryFrames.h"

namespace {

constexpr const char* kDoneResult = "Inject AGPS Data completely !";

QString Stamp(const QDateTime& when) {
    return when.isValid() ? when.toUTC().toString(QStringLiteral("yyyy-MM-dd_hh:mm:ss"))
                          : QString();
}

}  // namespace

HdAgpsUpload::HdAgpsUpload(UserPrompts& prompts, HdAgpsHost host, QObject* parent)
    : QObject(parent), prompts_(prompts), host_(std::move(host)) {
    ackTimer_.setSingleShot(true);
    // A frame left unanswered for ackTimeoutMs ends the whole upload; no frame is resent.
    connect(&ackTimer_, &QTimer::timeout, this, [this] {
        End(false, QStringLiteral("Inject AGPS Data stopped: no answer from the receiver !"));
    });
    // Progress moves a bar only while a numbered HDB file is fetched; a headless single-file
    // download (fetchingFile_ 0) has no bar.
    connect(&download_, &AssistDownload::Progress, this, [this](qint64 received, qint64 total) {
        if (fetchingFile_ == 0) return;
        HdbBar& bar = fetchingFile_ == 2 ? bdsBar_ : gnssBar_;
        if (total > 0) bar.max = int(total);
        bar.pos = int(received);
        emit Changed();
    });
    connect(&download_, &AssistDownload::Finished, this, &HdAgpsUpload::OnDownloadFinished);
}

void HdAgpsUpload::Reset() {
    ackTimer_.stop();
    inProgress_ = false;
}

void HdAgpsUpload::UpdateFromServer() {
    Fetch(After::UploadGnss, false);
}

void HdAgpsUpload::UpdateOnline(bool save) {
    Fetch(After::Online, save);
}

// Headless runs skip the message box but still record the text and end the run.
void HdAgpsUpload::Fail(const QString& text) {
    if (!headless_) prompts_.ShowError(text);
    errorLabel_ = text;
    End(false, text);
}

void HdAgpsUpload::Fetch(After after, bool save) {
    if (Busy()) return;
    outcome_ = AssistOutcome{};
    const QString base = host_.hdbBaseUrl ? host_.hdbBaseUrl() : QString();
    if (base.isEmpty()) {
        Fail(MissingServerText(QStringLiteral("HdbBaseUrl"), host_.settingsPath()));
        return;
    }
    if (!DownloadMayStart(QUrl(base))) {
        if (!headless_) prompts_.ShowInformation(QString::fromLatin1(kConnectToInternetText));
        End(false, QString::fromLatin1(kConnectToInternetText));
        return;
    }
    after_ = after;
    save_ = save;
    gnssBar_ = bdsBar_ = HdbBar{};
    toFetch_.clear();
    // File 1 is GNSS and 2 is BeiDou; with both options off the queue is empty, and FetchDone ends
    // the run with "No HDB file was downloaded".
    if (gps) toFetch_ << 1;
    if (bds) toFetch_ << 2;
    fetchedAny_ = false;
    fetching_ = true;
    FetchNext();
}

void HdAgpsUpload::FetchNext() {
    if (toFetch_.isEmpty()) {
        FetchDone();
        return;
    }
    // Set before the download starts, so the progress handler and OnDownloadFinished know which
    // bar and buffer the result belongs to.
    fetchingFile_ = toFetch_.takeFirst();
    const HdbGeometry& g = HdbGeometryOf(fetchingFile_ == 2 ? HdbKind::Bds : HdbKind::Gnss);
    (fetchingFile_ == 2 ? bdsBuffer_ : gnssBuffer_).clear();
    BarOf(g.kind) = HdbBar{};
    emit Changed();
    QString base = host_.hdbBaseUrl();
    while (base.endsWith('/')) base.chop(1);
    // headFirst makes the download read Last-Modified, which becomes the time stamp in the file's
    // label.
    download_.Start(QUrl(base + QStringLiteral("/HDAgps/") + QLatin1String(g.fileName)), true,
                    host_.downloadTimeoutMs);
}

void HdAgpsUpload::OnDownloadFinished(const DownloadResult& result) {
    const int file = fetchingFile_;
    fetchingFile_ = 0;
    // An abort ends the run at once; Abort has already emptied the queue, so no further file is
    // fetched.
    if (result.aborted) {
        fetching_ = false;
        End(false, QStringLiteral("Inject AGPS Data aborted !"));
        return;
    }
    // A failed file does not stop the queue: the other file is still fetched, and the last error
    // text stays in outcome_.result for FetchDone.
    if (!result.ok) {
        const QString box = DownloadErrorBoxText(result);
        if (!headless_) prompts_.ShowError(box);
        errorLabel_ = result.error;
        outcome_.result = box;
    }
    if (file == 0) {  // a single file (headless)
        fetching_ = false;
        if (!result.ok) {
            End(false, outcome_.result);
            return;
        }
        StartUpload(result.body, false);
        return;
    }
    if (result.ok && !result.body.isEmpty()) {
        const HdbGeometry& g = HdbGeometryOf(file == 2 ? HdbKind::Bds : HdbKind::Gnss);
        (file == 2 ? bdsBuffer_ : gnssBuffer_) = result.body;
        (file == 2 ? bdsLabel_ : gnssLabel_) =
            QStringLiteral("%1:%2 (%3)")
                .arg(QLatin1String(g.tag), Stamp(result.lastModified))
                .arg(result.body.size());
        fetchedAny_ = true;
    }
    emit Changed();
    FetchNext();
}

void HdAgpsUpload::FetchDone() {
    fetching_ = false;
    if (!fetchedAny_) {
        End(false, outcome_.result.isEmpty() ? QStringLiteral("No HDB file was downloaded")
                                             : outcome_.result);
        return;
    }
    // What was fetched goes in: the GNSS file first (the BeiDou one follows it), or the BeiDou
    // file alone when that is all there is.
    const bool gnss = gps && !gnssBuffer_.isEmpty();
    const QByteArray& data = gnss ? gnssBuffer_ : bdsBuffer_;
    // Only the file about to be uploaded is saved, into the current directory under its server
    // name; a failed save is only noted in the monitor and the upload goes ahead.
    if (after_ == After::Online && save_) {
        QFile f(QDir::current().filePath(
            QLatin1String(HdbGeometryOf(gnss ? HdbKind::Gnss : HdbKind::Bds).fileName)));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
            host_.monitor(("  < Could not save " + f.fileName() + " >").toLocal8Bit());
    }
    StartUpload(data, false);
}

bool HdAgpsUpload::Upload(const QByteArray& data) {
    if (inProgress_) return false;
    outcome_ = AssistOutcome{};
    after_ = After::Nothing;
    return StartUpload(data, false);
}

// `chained` keeps the start time and acknowledged count of the GNSS part so the BeiDou part adds
// to them; the HDB check runs before any state is changed.
bool HdAgpsUpload::StartUpload(const QByteArray& data, bool chained) {
    const QString problem = HdbFileProblem(data);
    if (!problem.isEmpty()) {
        Fail(problem);
        return false;
    }
    geometry_ = &HdbGeometryOf(HdbKindOf(data.size()));
    source_ = data;
    records_ = int(data.size() / geometry_->recordSize);
    HdbBar& bar = BarOf(geometry_->kind);
    bar.max = records_;
    bar.pos = 0;
    bar.colour =
        geometry_->kind == HdbKind::Bds ? HdbBarColour::LightPink : HdbBarColour::LightYellow;
    if (!chained) {
        startMs_ = Clock::Instance().TickMs();
        framesAcked_ = 0;
    }
    framesSent_ = 0;
    outcome_.bytes += data.size();
    inProgress_ = true;
    SendFrame();
    return true;
}

void HdAgpsUpload::SendFrame() {
    HdbBar& bar = BarOf(geometry_->kind);
    // The last frame carries only the records left: with 10 records and 4 per frame, the frames
    // take 4, 4 and 2.
    const int taken = qMin(geometry_->recordsPerFrame, bar.max - bar.pos);
    const QByteArray frame = HdbUploadFrame(source_, *geometry_, bar.pos, taken);
    bar.pos += taken;
    ++framesSent_;
    ++outcome_.packets;
    emit Changed();
    if (!host_.send(frame)) {
        End(false, QStringLiteral("Inject AGPS Data stopped: the port would not take frame %1 !")
                       .arg(framesSent_));
        return;
    }
    host_.openReplyWindow();
    ackTimer_.start(host_.ackTimeoutMs);
}

void HdAgpsUpload::OnAckFrame(const BinaryFrame& frame) {
    // Only class-05 frames whose payload names the HDB frame class and one of the two accepted ids
    // count; any other frame leaves the timer running.
    if (!inProgress_ || frame.cls != 0x05) return;
    const QByteArrayView payload = frame.Payload();
    if (payload.size() < 2 || uint8_t(payload[0]) != kHdbFrameClass ||
        (uint8_t(payload[1]) != 0x32 && uint8_t(payload[1]) != 0x33))
        return;
    ackTimer_.stop();
    // F1 D9 05 00 is the receiver's refusal: what follows would not be taken either.
    if (frame.id == 0x00) {
        End(false, QStringLiteral("Inject AGPS Data stopped: the receiver refused frame %1 !")
                       .arg(framesSent_));
        return;
    }
    ++framesAcked_;
    ++outcome_.acknowledged;
    const HdbBar& bar = BarOf(geometry_->kind);
    // Each acknowledgement sends the next frame, so at most one frame is waiting for an answer at
    // a time.
    if (bar.pos < bar.max) {
        SendFrame();
        return;
    }
    inProgress_ = false;
    host_.monitor(kDoneText);
    // After the GNSS file of a server update, the BeiDou buffer fetched in the same run follows
    // it; after_ is cleared first so the BeiDou upload does not chain again.
    if (geometry_->kind == HdbKind::Gnss && after_ != After::Nothing && bds &&
        !bdsBuffer_.isEmpty()) {
        after_ = After::Nothing;
        StartUpload(bdsBuffer_, true);
        return;
    }
    End(true, QString::fromLatin1(kDoneResult));
}

void HdAgpsUpload::End(bool ok, const QString& text) {
    ackTimer_.stop();
    // Only a failure while frames were going out is written to the monitor; failures during
    // fetching or checks are not.
    const bool wasRunning = inProgress_;
    inProgress_ = false;
    if (!ok && wasRunning) host_.monitor(("  < " + text + " >").toLocal8Bit());
    outcome_.kind = QStringLiteral("hd_agps");
    outcome_.ok = ok;
    outcome_.result = text;
    outcome_.seconds = startMs_ ? double(Clock::Instance().TickMs() - startMs_) / 1000.0 : 0;
    outcome_.finished = true;
    headless_ = false;
    after_ = After::Nothing;
    startMs_ = 0;
    emit Changed();
    // outcome_ is copied and reset before report runs, so a run started from the callback begins
    // with a clean outcome.
    const AssistOutcome outcome = outcome_;
    outcome_ = AssistOutcome{};
    if (host_.report) host_.report(outcome);
}

void HdAgpsUpload::Abort() {
    // While fetching, Abort empties the queue and stops the download; the run then ends in
    // OnDownloadFinished when the aborted result arrives.
    if (fetching_) {
        toFetch_.clear();
        download_.Abort();
        return;
    }
    if (inProgress_) End(false, QStringLiteral("Inject AGPS Data aborted !"));
}

void HdAgpsUpload::LoadFrom(const QString& source) {
    if (Busy()) return;
    headless_ = true;
    outcome_ = AssistOutcome{};
    after_ = After::Nothing;
    const AssistSource src{source};
    if (src.IsHttp()) {
        if (!DownloadMayStart(src.Url())) {
            End(false, QString::fromLatin1(kConnectToInternetText));
            return;
        }
        // fetchingFile_ 0 makes OnDownloadFinished upload the single body directly rather than
        // store it as a GNSS or BeiDou file.
        fetching_ = true;
        fetchingFile_ = 0;
        download_.Start(src.Url(), false, host_.downloadTimeoutMs);
        return;
    }
    QByteArray bytes;
    QString error;
    if (!ReadAssistFile(source, &bytes, &error)) {
        End(false, error);
        return;
    }
    StartUpload(bytes, false);
}

bool HdAgpsUpload::SendHexFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        host_.monitor(("  < " + path + " not found >").toLocal8Bit());
        return false;
    }
    int skipped = 0;
    // At most 1 MiB of the file is read; lines that are not hexadecimal are counted and reported,
    // not sent.
    const QList<HexFrameLine> lines = HexFrameLines(f.read(1024 * 1024), &skipped);
    for (const HexFrameLine& line : lines) {
        // Every line is echoed to the monitor even when the port refuses it; the reply window
        // opens only for lines that were sent.
        if (host_.send(line.bytes)) host_.openReplyWindow();
        host_.monitor("  <" + line.text + ">");
    }
    if (skipped > 0)
        host_.monitor("  < " + QByteArray::number(skipped) + " line(s) of " +
                      QFile::encodeName(path) + " are not hexadecimal: not sent >");
    return true;
}

void HdAgpsUpload::AfterRestart(int mode) {
    // Mode 1 uses the folder given to SetProgramFolder in preference to the host's program folder;
    // modes other than 1 and 2 do nothing.
    if (mode == 1) {
        const QString folder = programFolder_.isEmpty() ? host_.programFolder() : programFolder_;
        SendHexFile(QDir(folder).filePath(QLatin1String(kHexFileName)));
    } else if (mode == 2) {
        UpdateOnline(false);  // "Save HDB" is left out for this run
    }
}
