#pragma once
// HD AGPS for HED receivers: the two HDB files downloaded from the configured server (with
// their time stamps), their upload one frame per acknowledgement, the prepared hex frame file,
// and the upload after a cold or warm start given with Ctrl or Alt held.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "assist/AssistDownload.h"
#include "assist/AssistOutcome.h"
#include "assist/HdbFile.h"

class UserPrompts;
struct BinaryFrame;

struct HdAgpsHost {
    std::function<bool(const QByteArray&)> send;     // the port's one writer
    std::function<void()> openReplyWindow;           // F1 D9 answers are read for the next 2 s
    std::function<void(const QByteArray&)> monitor;  // a line in the monitor
    std::function<QString()> hdbBaseUrl;             // [AGPS] HdbBaseUrl
    std::function<QString()> settingsPath;
    std::function<QString()> programFolder;            // where "HED_AGPS.hex" is looked for
    std::function<void(const AssistOutcome&)> report;  // every upload's end, either way
    int downloadTimeoutMs = AssistDownload::kDefaultTimeoutMs;
    int ackTimeoutMs = 3000;  // no answer to a frame for this long ends the upload
};

enum class HdbBarColour { LightBlue, LightYellow, LightPink };

struct HdbBar {
    int max = 0;
    int pos = 0;
    HdbBarColour colour = HdbBarColour::LightBlue;
};

class HdAgpsUpload : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kHexFileName = "HED_AGPS.hex";
    static constexpr const char* kDoneText = "  < Inject AGPS Data completely ! >";

    HdAgpsUpload(UserPrompts& prompts, HdAgpsHost host, QObject* parent = nullptr);

    // The options of the page: which files, and whether downloads are saved.
    bool gps = true;
    bool bds = true;
    bool saveHdb = false;

    // Toolbar "update AGPS data": fetch the selected files, then upload the GNSS file (and the
    // BeiDou file after it).
    void UpdateFromServer();
    // "Update HDB on Line" (Alt held on a restart): as above; saves when `save`.
    void UpdateOnline(bool save);
    // Headless: one HDB file, from a path or an http(s):// address.
    void LoadFrom(const QString& source);
    // Uploads a buffer; false (and a message) when it is not an HDB file.
    bool Upload(const QByteArray& data);
    // The prepared frame file: every line goes out as it is.
    bool SendHexFile(const QString& path);
    // After a restart with a modifier: 1 the hex frame file, 2 "Update HDB on Line".
    void AfterRestart(int mode);
    void Abort();
    // A new connection: no upload is waiting for an answer any more.
    void Reset();
    // Where "HED_AGPS.hex" is looked for instead of the program's folder.
    void SetProgramFolder(const QString& folder) { programFolder_ = folder; }

    // F1 D9 class 05 frames from the dispatcher.
    void OnAckFrame(const BinaryFrame& frame);

    bool InProgress() const { return inProgress_; }
    bool Busy() const { return inProgress_ || fetching_; }
    int FramesSent() const { return framesSent_; }
    const HdbBar& GnssBar() const { return gnssBar_; }
    const HdbBar& BdsBar() const { return bdsBar_; }
    const QString& GnssLabel() const { return gnssLabel_; }
    const QString& BdsLabel() const { return bdsLabel_; }
    const QString& ErrorLabel() const { return errorLabel_; }  // lblHDB_Tm
    const QByteArray& GnssBuffer() const { return gnssBuffer_; }
    const QByteArray& BdsBuffer() const { return bdsBuffer_; }

signals:
    void Changed();

private:
    enum class After { Nothing, UploadGnss, Online };
    void Fetch(After after, bool save);
    void FetchNext();
    void OnDownloadFinished(const DownloadResult& result);
    void FetchDone();
    bool StartUpload(const QByteArray& data, bool chained);
    void SendFrame();
    void End(bool ok, const QString& text);
    void Fail(const QString& text);
    HdbBar& BarOf(HdbKind kind) { return kind == HdbKind::Bds ? bdsBar_ : gnssBar_; }

    UserPrompts& prompts_;
    HdAgpsHost host_;
    AssistDownload download_;
    QTimer ackTimer_;
    // Fetching: the files still to get, what follows.
    QList<int> toFetch_;
    int fetchingFile_ = 0;  // 1 GNSS, 2 BeiDou
    bool fetchedAny_ = false;
    bool fetching_ = false;
    After after_ = After::Nothing;
    bool save_ = false;
    bool headless_ = false;
    QByteArray gnssBuffer_, bdsBuffer_;
    QString gnssLabel_, bdsLabel_, errorLabel_;
    HdbBar gnssBar_, bdsBar_;
    // The upload.
    QByteArray source_;
    const HdbGeometry* geometry_ = nullptr;
    bool inProgress_ = false;
    int records_ = 0;
    int framesSent_ = 0;
    int framesAcked_ = 0;
    qint64 startMs_ = 0;
    AssistOutcome outcome_;
    QString programFolder_;
};
