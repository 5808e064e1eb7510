#pragma once
// The "SiRF AGPS Process" window's model: the receiver's SGEE status, the download of a fresh
// file (or one loaded from disk), and the transfer with its progress and result. The window
// paints this; headless runs drive the same object without a window.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

#include "assist/AssistDownload.h"
#include "assist/AssistOutcome.h"
#include "assist/SgeeTransfer.h"

class UserPrompts;

struct SgeeUpdateHost {
    SgeeTransferHost transfer;
    std::function<uint32_t()> sessionSecond;
    std::function<bool()> sirf5;                       // the receiver's family is "SiRF5"
    std::function<bool()> highSpeed;                   // its SiRF firmware carries "_SDK"
    std::function<QString()> sgeeUrl;                  // [AGPS] SgeeUrl
    std::function<QString()> settingsPath;             // named when the address is missing
    std::function<void(const AssistOutcome&)> report;  // every transfer's end, either way
    int downloadTimeoutMs = AssistDownload::kDefaultTimeoutMs;
};

enum class SgeeBarColour { Green, LightYellow };

class SgeeUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr int kStatusSeconds = 4;  // the status reply is awaited this long
    static constexpr int kMaxLogLines = 2000;

    SgeeUpdate(UserPrompts& prompts, SgeeUpdateHost host, QObject* parent = nullptr);

    // Opening the window: the status query goes out.
    void Open();
    void QueryStatus();
    // "Update": download the file from the configured address and transfer it.
    void Update();
    // A file from disk, transferred without download.
    void LoadFile(const QString& path);
    // Headless: SOURCE (a path or an http(s):// address) after the status query is answered;
    // the outcome goes to the host's report.
    void LoadFrom(const QString& source);
    void Abort();

    // The dispatcher's "$PSRF156" lines and the one-second tick.
    void OnStatusReply(QByteArrayView line);
    void OnSecondTick();

    // What the window shows.
    const QString& StatusText() const { return statusText_; }
    const QString& UtcLabel() const { return utcLabel_; }
    const QString& ElapsedText() const { return elapsedText_; }
    bool UpdateEnabled() const { return updateEnabled_ && !Busy(); }
    bool CloseEnabled() const { return !downloading_; }
    bool ProgressVisible() const { return progressVisible_; }
    int ProgressMax() const { return progressMax_; }
    int ProgressPos() const { return progressPos_; }
    SgeeBarColour BarColour() const { return barColour_; }
    const QStringList& Log() const { return log_; }
    bool Busy() const { return downloading_ || transfer_.IsRunning(); }
    bool StatusPending() const { return statusPending_; }
    int StatusResult() const { return statusResult_; }
    qint64 ValidSeconds() const { return validSeconds_; }
    const SgeeTransfer& Transfer() const { return transfer_; }

signals:
    void Changed();

private:
    void AddLog(const QString& text);
    void StartDownload(const QUrl& url);
    void OnDownloadFinished(const DownloadResult& result);
    void StartTransfer(const QByteArray& data, const QString& fileName);
    void OnTransferFinished(const SgeeTransferResult& result);
    void Fail(const QString& text, bool error);
    void ReportOutcome();
    void StatusSettled();

    UserPrompts& prompts_;
    SgeeUpdateHost host_;
    SgeeTransfer transfer_;
    AssistDownload download_;
    SgeeInfo info_;
    QString statusText_, utcLabel_, elapsedText_;
    bool updateEnabled_ = false;
    bool progressVisible_ = false;
    int progressMax_ = 0, progressPos_ = 0;
    SgeeBarColour barColour_ = SgeeBarColour::Green;
    QStringList log_;
    bool downloading_ = false;
    bool statusPending_ = false;
    uint32_t statusDeadline_ = 0;
    int statusResult_ = 0;
    qint64 validSeconds_ = -99;
    // Headless: the source waiting for the first status, and the outcome waiting for the last.
    QString pendingSource_;
    bool headless_ = false;
    bool outcomeWaitsForStatus_ = false;
    AssistOutcome outcome_;
};
