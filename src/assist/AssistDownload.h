#pragma once
// One download of an assistance-data file over HTTP into memory, in the background (Qt's
// network access on the thread that owns the object), so the window stays responsive.
//
// - No cookies are loaded or stored.
// - The connection and each wait for more bytes are bounded by `timeoutMs` (15 s for every
//   assistance server); a server that stalls fails with "Time out: no answer from HOST".
// - A body shorter than the Content-Length the server announced fails, as does any HTTP or
//   socket error; the error text is Qt's, so a missing file says "... Not Found".
// - With `headFirst` a HEAD request reads the file's Last-Modified time before the GET.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

struct DownloadResult {
    QUrl url;
    bool ok = false;
    QByteArray body;
    QString error;            // empty when ok
    bool notFound = false;    // the server said the file does not exist (HTTP 404)
    bool timedOut = false;
    bool aborted = false;     // Abort() was called
    int httpStatus = 0;       // 0 when no HTTP answer came
    QDateTime lastModified;   // from HEAD (or the GET's own header); invalid when not given
};

// The error box text for a failed download: "The AGPS data is not available !" when the file
// is not on the server, else the error's own text.
QString DownloadErrorBoxText(const DownloadResult& result);

class AssistDownload : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 15000;

    explicit AssistDownload(QObject* parent = nullptr);
    ~AssistDownload() override;

    // Starts one download; a running one is aborted first (without its Finished signal).
    void Start(const QUrl& url, bool headFirst = false, int timeoutMs = kDefaultTimeoutMs);
    // Stops the running download; Finished follows with `aborted` set.
    void Abort();
    bool IsRunning() const { return !reply_.isNull(); }

    // Runs the event loop until the download finishes (or `limitMs` passes, which aborts it).
    // For headless use and tests; the window uses the signals.
    DownloadResult RunToEnd(const QUrl& url, bool headFirst = false,
                            int timeoutMs = kDefaultTimeoutMs, int limitMs = 120000);

signals:
    // Bytes received so far and the announced total (-1 when not announced).
    void Progress(qint64 received, qint64 total);
    void Finished(const DownloadResult& result);

private:
    void SendGet();
    void OnHeadFinished();
    void OnGetFinished();
    void OnStall();
    void Finish(DownloadResult result);

    QNetworkAccessManager* network_;
    QPointer<QNetworkReply> reply_;
    QTimer stall_;
    DownloadResult pending_;
    bool timedOut_ = false;
    bool aborted_ = false;
};
