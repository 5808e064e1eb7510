#pragma once
// The "AGPS Data Update" window of MediaTek receivers as a model: the receiver's EPO status
// and validity, the download of a fresh EPO file (or a file from disk), its transfer, and
// the EASY switch. The widget paints what this holds and forwards its buttons here.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

#include "assist/AssistDownload.h"
#include "assist/AssistOutcome.h"
#include "assist/AssistServers.h"
#include "assist/AssistTime.h"
#include "assist/EpoFile.h"
#include "assist/EpoStatus.h"
#include "assist/MtkEpoTransfer.h"

class UserPrompts;

struct MtkEpoHost {
    std::function<bool(const QByteArray&)> send;
    std::function<int()> epoDays;  // the receiver's EPO span (7 or 14 days)
    std::function<AssistServers()> servers;
    std::function<QString()> settingsPath;
    ReceiverUtcSource receiverUtc;
    std::function<void()> scheduleEasyQuery;  // "$PMTK869,0*29" two seconds from now
    std::function<void(const AssistOutcome&)> report;
};

enum class ProgressColour { Green, LightYellow };

class MtkEpoUpdate : public QObject {
    Q_OBJECT
public:
    // How long the reply to the status query is waited for around a transfer.
    static constexpr int kStatusWaitMs = 3000;
    static constexpr int kButtonPollMs = 200;
    static constexpr int kSuccessBoxDelayMs = 300;

    MtkEpoUpdate(UserPrompts& prompts, MtkEpoHost host, MtkEpoTransferHost transferHost,
                 QObject* parent = nullptr);

    // The window opens: the status is asked for; "Update" waits for the answer.
    void Open();
    // "Update": download the file for the receiver's EPO span and transfer it.
    void Update();
    // A file from disk instead of the server (type checked the same way).
    void UpdateFromFile(const QString& path);
    // Without windows or questions: SOURCE is a path or an http(s):// address.
    void UpdateFrom(const QString& source);
    // Stops a running download or transfer; the receiver goes back to NMEA.
    void Abort();
    // "Close"; refused while a download or transfer runs.
    void Close();
    // "off": the EASY feature off, then its status asked for again.
    void TurnOffEasy();
    void SetEpo1Ticked(bool on);  // "EPO" (for MTK-3329 use only)
    void SetVisible(bool visible) { visible_ = visible; }
    bool IsVisible() const { return visible_; }

    // From the dispatcher: "$PMTK707" while the status query is pending (nothing otherwise);
    // the EASY state.
    std::optional<bool> OnStatusReply(QByteArrayView line);
    void OnEasyStatus(bool on);

    // What the window shows.
    const EpoStatus& Status() const { return status_; }
    QString ValidityText() const;  // lblEPOddhh
    QString EasyText() const { return easyText_; }
    QString StatusSentence() const { return statusSentence_; }  // lblEPO_707
    QString NeedText() const { return needText_; }              // lblEPOfn
    QString SecondsText() const { return secondsText_; }        // lblEPOSec
    const QStringList& Diagnostics() const { return diagnostics_; }
    int ProgressMaximum() const { return progressMax_; }
    int ProgressValue() const { return progressValue_; }
    ProgressColour Colour() const { return colour_; }
    bool UpdateEnabled() const { return buttonsEnabled_ && updateUnlocked_ && !IsBusy(); }
    bool CloseEnabled() const { return buttonsEnabled_ && !IsBusy(); }
    bool LoadFileEnabled() const { return buttonsEnabled_ && !IsBusy(); }
    bool Epo1Ticked() const { return epo1Ticked_; }
    bool IsBusy() const;
    QString LastResult() const { return lastResult_; }

    // The connection and stall time-out of downloads (15 s).
    void SetDownloadTimeoutMs(int ms) { downloadTimeoutMs_ = ms; }

    MtkEpoTransfer& Transfer() { return transfer_; }
    AssistDownload& Download() { return download_; }

signals:
    void Changed();
    void CloseRequested();

private:
    struct DownloadChoice {
        QString key;
        QString url;
        uint32_t expected = 0;
    };
    DownloadChoice ChooseDownload() const;
    void StartDownload(const QUrl& url, uint32_t expectedSize);
    void OnDownloaded(const DownloadResult& result);
    bool StartTransferOf(const QByteArray& data);
    void OnTransferFinished(const MtkEpoTransferResult& result);
    void QueryStatus();
    void AfterStatus(std::function<void()> next);
    void EndWith(const QString& result, bool ok, bool showAsError);
    void Diagnostic(const QString& line);
    void SetButtonsEnabled(bool on);

    UserPrompts& prompts_;
    MtkEpoHost host_;
    MtkEpoTransfer transfer_;
    AssistDownload download_;
    EpoStatus status_;
    QTimer buttonPoll_;  // TmCkEPOUpdate
    QTimer statusWait_;  // bounds the wait for "$PMTK707" around a transfer
    std::function<void()> afterStatus_;
    bool visible_ = false;
    bool epo1Ticked_ = false;
    bool buttonsEnabled_ = true;
    bool updateUnlocked_ = false;
    bool downloading_ = false;
    bool finishing_ = false;     // the transfer ended; its closing status query is awaited
    uint32_t expectedSize_ = 0;  // 0: any size the type check accepts
    QString easyText_ = QStringLiteral("EASY : ");
    QString statusSentence_, needText_, secondsText_, lastResult_;
    QStringList diagnostics_;
    int progressMax_ = 0, progressValue_ = 0;
    ProgressColour colour_ = ProgressColour::Green;
    AssistOutcome outcome_;
    int downloadTimeoutMs_ = AssistDownload::kDefaultTimeoutMs;
};
