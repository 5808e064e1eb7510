#pragma once
// The EPO page of the Airoha window as a model: the per-constellation validity grid filled by
// "$PAIR470" queries, the download of an EPO file (or one from disk), its upload, erase, and
// the EASY switch. The page widget paints this and forwards its buttons here.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <array>
#include <functional>

#include "assist/AirohaEpoFile.h"
#include "assist/AirohaEpoUpload.h"
#include "assist/AssistDownload.h"
#include "assist/AssistOutcome.h"
#include "assist/AssistServers.h"
#include "assist/AssistTime.h"

class UserPrompts;

struct AirohaEpoHost {
    std::function<bool(const QByteArray&)> send;  // safe from any thread
    std::function<AssistServers()> servers;
    std::function<QString()> settingsPath;
    ReceiverUtcSource receiverUtc;
    std::function<void()> scheduleEasyQuery;           // "$PAIR491*36" two seconds from now
    std::function<void(const QString&)> setEasyPanel;  // status bar panel 11
    std::function<void(const AssistOutcome&)> report;
};

class AirohaEpoUpdate : public QObject {
    Q_OBJECT
public:
    static constexpr int kQueryGapMs = 100;
    static constexpr int kQueryTailMs = 1000;
    static constexpr int kGaugeMs = 200;

    AirohaEpoUpdate(UserPrompts& prompts, AirohaEpoHost host, QObject* parent = nullptr);

    // The page opens: the receiver's settings query, then the status of all four.
    void Open();
    // "GPS_EPO", "GR_EPO", "GA_EPO", "BDS_EPO": download that kind and upload it.
    void WebUpdate(EpoKind kind);
    // "EPO Upload from file".
    void UploadFromFile(const QString& path);
    // Without windows or questions: SOURCE is a path or an http(s):// address.
    void UpdateFrom(const QString& source);
    void Erase();    // "Erase EPO"
    void EasyOn();   // "EASY ON"
    void EasyOff();  // "EASY OFF"
    void Abort();    // stops a running download or upload
    void SetDownloadTimeoutMs(int ms) { downloadTimeoutMs_ = ms; }

    // From the dispatcher.
    void OnEpoReply(QByteArrayView line);   // "$PAIR470,..." and "$PAIR001,472,0*3A"
    void OnEasyReply(QByteArrayView line);  // "$PAIR491,..."

    // What the page shows.
    QString GridName(int row) const;  // "  GPS", "  GLONASS", "  GALILEO", "  BDS"
    QString GridValidity(int row) const { return validity_[size_t(row)]; }
    QString NameText() const { return nameText_; }        // lbl_AG_EPO_Name
    QString SecondsText() const { return secondsText_; }  // lblEPOSec
    QString ErrTxText() const { return errTxText_; }      // lbl_Err_Tx
    QString EasyText() const { return easyText_; }
    QString StatusSentence() const { return statusSentence_; }  // lblEPO_707
    QString NeedText() const { return needText_; }              // lblEPOfn
    const QStringList& Log() const { return log_; }
    int ProgressMaximum() const { return progressMax_; }
    int ProgressValue() const { return progressValue_; }
    bool ButtonsEnabled() const { return buttonsEnabled_; }
    bool QueryActive() const { return queryActive_; }
    bool IsBusy() const { return downloading_ || upload_.IsRunning() || reporting_; }

    AirohaEpoUpload& Upload() { return upload_; }

signals:
    void Changed();

private:
    void SetButtons(bool on);
    void RunStatusQuery(std::function<void()> then = nullptr);
    void QueryNext();
    void StartUpload(EpoKind kind, const QByteArray& data);
    void OnDownloaded(const DownloadResult& result);
    void OnUploadFinished(const AirohaUploadResult& result);
    void Finish(const QString& result, bool ok);
    QString ValidityOf(const EpoQuerySet& set) const;
    void AddLog(const QString& line);

    UserPrompts& prompts_;
    AirohaEpoHost host_;
    AssistDownload download_;
    AirohaEpoUpload upload_;
    QTimer gauge_;      // tmEPO_Gauge
    QTimer queryStep_;  // paces the status queries
    EpoQuerySet querySet_{true, true, true, true};
    int queryIndex_ = 0;
    bool queryActive_ = false;
    std::function<void()> afterQuery_;
    bool erasePending_ = false;
    bool easyAwaited_ = false;
    bool needUpdate_ = false;
    EpoKind kind_ = EpoKindUnknown;
    bool downloading_ = false;
    bool reporting_ = false;  // the status after an upload is being asked for
    std::array<QString, kAgConstellations> validity_;
    QString nameText_, secondsText_, errTxText_, statusSentence_, needText_;
    QString easyText_ = QStringLiteral("EASY :");
    QStringList log_;
    int progressMax_ = 0, progressValue_ = 0;
    bool buttonsEnabled_ = true;
    qint64 uploadStartMs_ = 0;
    AssistOutcome outcome_;
    int downloadTimeoutMs_ = AssistDownload::kDefaultTimeoutMs;
};
