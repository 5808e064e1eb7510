/*
 * Acts as the model for the receiver's EPO page. It sends status queries one by one, paced by
 * `queryStep_`, and `OnEpoReply` parses the answers into the validity grid. `WebUpdate`,
 * `UploadFromFile` and `UpdateFrom` each lead to `StartUpload`, which hands the bytes to the
 * upload worker. `OnUploadFinished` then asks the receiver for its status once more before
 * `Finish` sends the outcome to `host_.report`. `IsBusy` keeps these flows from overlapping, and
 * every visible change is followed by `Changed` so the page can repaint.
 */
#include "assist/AirohaEpoUpdate.h"

#include <QFileInfo>

#include "app/Clock.h"
#include "app/UserPrompts.h"
#include "assist/AirohaEpoStatus.h"
#include "assist/AssistSource.h"
#include "assist/InternetCheck.h"
#include "nmea/NmeaText.h"

namespace {
const QByteArray kSettingsQuery("$PAIR867,0,0*33\r\n");
const QByteArray kErase("$PAIR472*3B\r\n");
const QByteArray kEasyOn("$PAIR490,1*2A\r\n");
const QByteArray kEasyOff("$PAIR490,0*2B\r\n");
// One query per constellation, indexed like `validity_` and `querySet_`: `QueryNext` sends entry i
// for row i.
const QByteArray kStatusQueries[kAgConstellations] = {"$PAIR470,0*25\r\n", "$PAIR470,1*24\r\n",
                                                      "$PAIR470,2*27\r\n", "$PAIR470,3*26\r\n"};
// Wait after the erase acknowledgement before the first row alone is queried again.
constexpr int kEraseRequeryMs = 2000;

// Milliseconds from the application clock; the difference from `uploadStartMs_` gives the elapsed
// time shown on the page.
qint64 NowMs() {
    return Clock::Instance().TickMs();
}
}  // namespace

AirohaEpoUpdate::AirohaEpoUpdate(UserPrompts& prompts, AirohaEpoHost host, QObject* parent)
    : QObject(parent),
      prompts_(prompts),
      host_(std::move(host)),
      download_(this),
      upload_(host_.send, this) {
    // Every 200 ms the gauge copies the worker's record counter, which is atomic, into the
    // progress value.
    gauge_.setInterval(kGaugeMs);
    connect(&gauge_, &QTimer::timeout, this, [this] {
        progressValue_ = upload_.RecordsWritten();
        // Stops once the counter reaches the total, so the last shown seconds come from this tick
        // or from `OnUploadFinished`. For example, 1500 records at 10 ms each run about 75 ticks.
        if (progressMax_ < 0 || progressValue_ >= progressMax_)
            gauge_.stop();
        else
            secondsText_ = QString::asprintf("%.2f s", double(NowMs() - uploadStartMs_) / 1000.0);
        emit Changed();
    });
    // Single-shot, because each `QueryNext` decides for itself how long to wait before the next
    // step.
    queryStep_.setSingleShot(true);
    connect(&queryStep_, &QTimer::timeout, this, &AirohaEpoUpdate::QueryNext);
    connect(&download_, &AssistDownload::Progress, this, [this](qint64 received, qint64) {
        // Clamped to the expected file size, so a file larger than expected leaves the bar full
        // instead of past its maximum.
        progressValue_ = int(qMin<qint64>(received, progressMax_));
        emit Changed();
    });
    connect(&download_, &AssistDownload::Finished, this, &AirohaEpoUpdate::OnDownloaded);
    connect(&upload_, &AirohaEpoUpload::Finished, this, &AirohaEpoUpdate::OnUploadFinished);
}

QString AirohaEpoUpdate::GridName(int row) const {
    return QStringLiteral("  ") + QLatin1String(AgConstellationName(row));
}

// Keeps at most 500 lines; the 501st line pushes out the oldest one.
void AirohaEpoUpdate::AddLog(const QString& line) {
    log_ << line;
    if (log_.size() > 500) log_.removeFirst();
}

void AirohaEpoUpdate::SetButtons(bool on) {
    buttonsEnabled_ = on;
    emit Changed();
}

// All four rows are cleared and queried, so the grid stays blank until each reply arrives.
void AirohaEpoUpdate::Open() {
    host_.send(kSettingsQuery);
    querySet_ = {true, true, true, true};
    for (QString& v : validity_) v.clear();
    RunStatusQuery();
}

// Stores the continuation to run when the round ends; a second call replaces a stored one without
// running it. The first query goes out after one 100 ms gap.
void AirohaEpoUpdate::RunStatusQuery(std::function<void()> then) {
    afterQuery_ = std::move(then);
    queryActive_ = true;
    queryIndex_ = 0;
    queryStep_.start(kQueryGapMs);
    emit Changed();
}

// Rows left out of `querySet_` are skipped. After each query the next one follows in 100 ms; after
// the last one the timer waits 1000 ms, so its reply still finds `queryActive_` true. With {true,
// false, false, false}: row 0 is sent, the next index runs past 3, the tail is 1000 ms, and the
// following call ends the round.
void AirohaEpoUpdate::QueryNext() {
    while (queryIndex_ < kAgConstellations && !querySet_[size_t(queryIndex_)]) ++queryIndex_;
    if (queryIndex_ >= kAgConstellations) {
        // The tail after the last query has passed: later replies are not used.
        queryActive_ = false;
        AddLog(QStringLiteral("  ...AG_EPO_Query_Thread_Suspend : True"));
        emit Changed();
        // `std::exchange` empties `afterQuery_` before the call, so a continuation that starts
        // another round can store its own.
        if (auto then = std::exchange(afterQuery_, nullptr)) then();
        return;
    }
    const int i = queryIndex_++;
    validity_[size_t(i)].clear();
    // A failed write ends the round early, but the continuation still runs so a waiting update
    // goes on.
    if (!host_.send(kStatusQueries[i])) {
        queryActive_ = false;
        emit Changed();
        if (auto then = std::exchange(afterQuery_, nullptr)) then();
        return;
    }
    int next = queryIndex_;
    while (next < kAgConstellations && !querySet_[size_t(next)]) ++next;
    queryStep_.start(next < kAgConstellations ? kQueryGapMs : kQueryTailMs);
}

void AirohaEpoUpdate::OnEpoReply(QByteArrayView line) {
    // The erase acknowledgement is handled even outside a query round; two seconds later only the
    // first row is asked for again.
    if (erasePending_ && line.contains("$PAIR001,472,0*3A")) {
        erasePending_ = false;
        needUpdate_ = true;
        QTimer::singleShot(kEraseRequeryMs, this, [this] {
            querySet_ = {true, false, false, false};
            RunStatusQuery();
        });
        return;
    }
    // Any `$PAIR470` reply outside a query round is ignored.
    if (!queryActive_ || !line.contains("$PAIR470,")) return;
    const QString sentence = QString::fromLatin1(line.data(), line.size());
    AddLog(QStringLiteral("--") + sentence);
    statusSentence_ = sentence;
    if (const std::optional<Pair470Fields> f = ParsePair470(line)) {
        const UtcSample now = CurrentUtc(host_.receiverUtc);
        // The update is needed when the days from the data start to now exceed `kEpoRefreshDays`.
        // A difference of 3.25 days ends the text in "--- (3.250)".
        needUpdate_ = now.days - f->dataStart > kEpoRefreshDays;
        needText_ = now.Tag() +
                    (needUpdate_ ? QStringLiteral("Need") : QStringLiteral("not Need")) +
                    QString::asprintf("--- (%4.3f)", now.days - f->dataStart);
        const QString text = AirohaValidityLine(*f, now.days);
        AddLog(QLatin1String(AgConstellationName(f->constellation)) + QLatin1Char(':') + text);
        // The row comes from the constellation field of the reply, not from `queryIndex_`, so a
        // late reply lands in its own row.
        validity_[size_t(f->constellation)] = text;
    }
    emit Changed();
}

// Only the first reply after `EasyOn` or `EasyOff` counts. Field 2 equal to "0" means off. A field
// 3 that is neither empty nor "0" is shown as the day count, so fields "1" and "7" give "EASY :
// On(7)". Anything else shows "On(NA)".
void AirohaEpoUpdate::OnEasyReply(QByteArrayView line) {
    if (!easyAwaited_) return;
    easyAwaited_ = false;
    const QByteArrayView sentence = line.sliced(line.indexOf("$PAIR491,"));
    const QByteArrayView on = NmeaField(2, sentence, StarCommaDelims);
    const QByteArrayView days = NmeaField(3, sentence, StarCommaDelims);
    if (on == QByteArrayView("0"))
        easyText_ = QStringLiteral("EASY : Off");
    else if (days != QByteArrayView("0") && !days.isEmpty())
        easyText_ = QStringLiteral("EASY : On(%1)").arg(QString::fromLatin1(days.toByteArray()));
    else
        easyText_ = QStringLiteral("EASY : On(NA)");
    if (host_.setEasyPanel) host_.setEasyPanel(easyText_);
    emit Changed();
}

void AirohaEpoUpdate::EasyOn() {
    // The answer comes back through `OnEasyReply` once the host's scheduled query is answered.
    host_.send(kEasyOn);
    easyAwaited_ = true;
    if (host_.scheduleEasyQuery) host_.scheduleEasyQuery();
}

void AirohaEpoUpdate::EasyOff() {
    host_.send(kEasyOff);
    easyAwaited_ = true;
    if (host_.scheduleEasyQuery) host_.scheduleEasyQuery();
}

// Ignored while busy. After 100 ms all four rows are cleared and queried; the acknowledgement
// handled in `OnEpoReply` later adds a first-row-only round.
void AirohaEpoUpdate::Erase() {
    if (IsBusy()) return;
    erasePending_ = true;
    host_.send(kErase);
    QTimer::singleShot(100, this, [this] {
        querySet_ = {true, true, true, true};
        for (QString& v : validity_) v.clear();
        RunStatusQuery();
    });
    nameText_ = QStringLiteral("Erase EPO");
    emit Changed();
}

// Joins one entry per row in the set, with "; " between them. A row without an answer reads
// "<name>: no answer".
QString AirohaEpoUpdate::ValidityOf(const EpoQuerySet& set) const {
    QStringList parts;
    for (int i = 0; i < kAgConstellations; ++i)
        if (set[size_t(i)])
            parts << QLatin1String(AgConstellationName(i)) + QLatin1Char(':') +
                         (validity_[size_t(i)].isEmpty() ? QStringLiteral(" no answer")
                                                         : validity_[size_t(i)]);
    return parts.join(QStringLiteral("; "));
}

// The grid as it stands is saved as `validityBefore` before anything is sent. A missing server
// base or a failed internet check ends in `Finish` without any download.
void AirohaEpoUpdate::WebUpdate(EpoKind kind) {
    if (IsBusy() || kind == EpoKindUnknown) return;
    const EpoKindInfo& info = EpoKindOf(kind);
    nameText_ = QString::fromLatin1(info.caption);
    kind_ = kind;
    querySet_ = info.queried;
    outcome_ = AssistOutcome{};
    outcome_.kind = QStringLiteral("airoha_epo");
    outcome_.validityBefore = ValidityOf(querySet_);
    SetButtons(false);
    const AssistServers servers = host_.servers ? host_.servers() : AssistServers{};
    // A `baseUrl` of 1 picks the first server entry; any other value picks the second.
    const QString key =
        info.baseUrl == 1 ? QStringLiteral("AirohaEpoBase1") : QStringLiteral("AirohaEpoBase2");
    const QString base =
        (info.baseUrl == 1 ? servers.airohaEpoBase1 : servers.airohaEpoBase2).trimmed();
    if (base.isEmpty()) {
        const QString text =
            MissingServerText(key, host_.settingsPath ? host_.settingsPath() : QString());
        prompts_.ShowError(text);
        Finish(text, false);
        return;
    }
    // The file name is appended with no separator, so the base must carry its own trailing slash.
    const QUrl url(base + QLatin1String(info.webFile));
    if (!DownloadMayStart(url)) {
        prompts_.ShowInformation(QString::fromLatin1(kConnectToInternetText));
        Finish(QString::fromLatin1(kConnectToInternetText), false);
        return;
    }
    progressMax_ = int(info.expectedSize);
    progressValue_ = 0;
    downloading_ = true;
    emit Changed();
    download_.Start(url, false, downloadTimeoutMs_);
}

// An aborted download ends without an error box. When `kind_` is `EpoKindUnknown` (an http source
// from `UpdateFrom`), any detected kind is accepted. An undetected one then fails in `StartUpload`
// with "Nothing to send".
void AirohaEpoUpdate::OnDownloaded(const DownloadResult& result) {
    downloading_ = false;
    AddLog(QStringLiteral("%1 [%2] bytes").arg(result.url.toString()).arg(result.body.size()));
    if (!result.ok) {
        AddLog(QStringLiteral("Fail : can not get the EPO file from KORVANE server"));
        const QString text =
            result.aborted ? QStringLiteral("Download aborted") : DownloadErrorBoxText(result);
        if (!result.aborted) prompts_.ShowError(text);
        Finish(text, false);
        return;
    }
    // The file is checked as a file from disk would be: a wrong or broken one is never sent.
    const EpoKind detected = DetectAirohaEpoKind(result.body);
    if (kind_ != EpoKindUnknown && detected != kind_) {
        const QString text =
            QStringLiteral("  [%1] is not a valid EPO file !").arg(result.url.fileName());
        AddLog(text);
        prompts_.ShowError(text);
        Finish(text, false);
        return;
    }
    StartUpload(detected, result.body);
}

void AirohaEpoUpdate::UploadFromFile(const QString& path) {
    if (IsBusy()) return;
    // A fresh outcome, so `validityBefore` is always empty here and is filled from the grid once
    // the kind is known.
    outcome_ = AssistOutcome{};
    outcome_.kind = QStringLiteral("airoha_epo");
    SetButtons(false);
    const QString name = QFileInfo(path).fileName();
    nameText_ = name;
    QByteArray data;
    QString error;
    if (!ReadAssistFile(path, &data, &error)) {
        prompts_.ShowError(error);
        Finish(error, false);
        return;
    }
    const EpoKind kind = DetectAirohaEpoKind(data);
    if (kind == EpoKindUnknown) {
        const QString text = QStringLiteral("  [%1] is not a valid EPO file !").arg(name);
        AddLog(text);
        prompts_.ShowError(text);
        Finish(text, false);
        return;
    }
    querySet_ = EpoKindOf(kind).queried;
    if (outcome_.validityBefore.isEmpty()) outcome_.validityBefore = ValidityOf(querySet_);
    AddLog(QStringLiteral("  [%1]:(%2), [%3]")
               .arg(name, QLatin1String(EpoKindOf(kind).name))
               .arg(data.size()));
    StartUpload(kind, data);
}

// While busy, the refusal goes straight to `host_.report` with no window. Otherwise `reporting_`
// marks the app as busy during the initial status round, so no other update starts before the
// continuation runs.
void AirohaEpoUpdate::UpdateFrom(const QString& source) {
    if (IsBusy()) {
        AssistOutcome busy;
        busy.kind = QStringLiteral("airoha_epo");
        busy.result = QStringLiteral("An EPO update is already running");
        if (host_.report) host_.report(busy);
        return;
    }
    reporting_ = true;
    querySet_ = {true, true, true, true};
    RunStatusQuery([this, source] {
        reporting_ = false;
        const AssistSource src{source};
        if (!src.IsHttp()) {
            UploadFromFile(source);
            return;
        }
        outcome_ = AssistOutcome{};
        outcome_.kind = QStringLiteral("airoha_epo");
        kind_ = EpoKindUnknown;  // any kind the file turns out to be
        SetButtons(false);
        nameText_ = src.Url().fileName();
        progressMax_ = 0;
        downloading_ = true;
        download_.Start(src.Url(), false, downloadTimeoutMs_);
    });
}

// The queried rows follow the uploaded kind, so `Finish` reports validity only for the
// constellations that were written.
void AirohaEpoUpdate::StartUpload(EpoKind kind, const QByteArray& data) {
    kind_ = kind;
    querySet_ = EpoKindOf(kind).queried;
    if (outcome_.validityBefore.isEmpty()) outcome_.validityBefore = ValidityOf(querySet_);
    outcome_.bytes = data.size();
    errTxText_.clear();
    // `Start` refuses an unknown kind, a GR file that does not split, a file with no whole record,
    // and a call while an upload is still running.
    if (!upload_.Start(kind, data)) {
        if (kind == EpoKindGr) AddLog(QStringLiteral(" gen_GPS_GL_by_GRStrm(..) .. >0"));
        const QString text = QStringLiteral("Nothing to send in %1 bytes").arg(data.size());
        prompts_.ShowError(text);
        Finish(text, false);
        return;
    }
    progressMax_ = upload_.RecordsTotal();
    progressValue_ = 0;
    uploadStartMs_ = NowMs();
    gauge_.start();
    AddLog(QStringLiteral(".........  MyEPO_Thread.Resume  ......."));
    emit Changed();
}

// The final counts come from the worker's result, not from the last gauge tick.
void AirohaEpoUpdate::OnUploadFinished(const AirohaUploadResult& r) {
    gauge_.stop();
    secondsText_ = QString::asprintf("%.2f s", r.seconds);
    progressValue_ = r.records;
    errTxText_ = QString::number(r.writeFailures);
    outcome_.packets = r.packets;
    outcome_.seconds = r.seconds;
    AddLog(r.text);
    // The buttons come back at once, but `reporting_` keeps `IsBusy` true until the follow-up
    // status round has run `Finish`.
    if (r.ok) {
        // The receiver's own word on what it now holds.
        reporting_ = true;
        SetButtons(true);
        RunStatusQuery([this, text = r.text] {
            reporting_ = false;
            Finish(text, true);
        });
        return;
    }
    // An abort shows no box; its text still goes into the outcome.
    if (!r.aborted) prompts_.ShowError(r.text);
    Finish(r.text, false);
}

// `validityAfter` is read from the grid as it is now; after a successful upload this is after the
// follow-up round.
void AirohaEpoUpdate::Finish(const QString& result, bool ok) {
    downloading_ = false;
    outcome_.kind = QStringLiteral("airoha_epo");
    outcome_.result = result;
    outcome_.ok = ok;
    outcome_.validityAfter = ValidityOf(querySet_);
    outcome_.finished = true;
    SetButtons(true);
    if (host_.report) host_.report(outcome_);
}

// Only stops what is running. The results still arrive through `OnDownloaded` or
// `OnUploadFinished`, which end in `Finish`.
void AirohaEpoUpdate::Abort() {
    if (downloading_) download_.Abort();
    if (upload_.IsRunning()) upload_.Abort();
}
