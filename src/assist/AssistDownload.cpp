/*
 * Fetches one http or https file with `QNetworkAccessManager`, optionally after a HEAD request.
 * The `stall_` timer is restarted on every progress report and aborts the reply after `timeoutMs`
 * of silence. Each `Start` ends in exactly one `Finished` emitted from the event loop. `RunToEnd`
 * wraps this in a local event loop with an overall time limit.
 */
#include "assist/AssistDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

QNetworkRequest RequestFor(const QUrl& url) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Redirects are followed except those to a less safe scheme, such as https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("GPSWisp"));
    return request;
}

QString HostOf(const QUrl& url) {
    // An explicit port is shown, as in "host:8080"; without one only the host is shown.
    return url.port() > 0 ? QStringLiteral("%1:%2").arg(url.host()).arg(url.port()) : url.host();
}

}  // namespace

QString DownloadErrorBoxText(const DownloadResult& result) {
    // A 404, or an error text saying "Not Found", is shown as the fixed message; any other error
    // is shown as its own text.
    if (result.notFound || result.error.contains(QLatin1String("Not Found")))
        return QStringLiteral("The AGPS data is not available !");
    return result.error;
}

AssistDownload::AssistDownload(QObject* parent)
    : QObject(parent), network_(new QNetworkAccessManager(this)) {
    network_->setCookieJar(nullptr);
    stall_.setSingleShot(true);
    connect(&stall_, &QTimer::timeout, this, &AssistDownload::OnStall);
}

AssistDownload::~AssistDownload() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

// An earlier reply is disconnected before it is aborted, so its `finished` does not report into
// the new request.
void AssistDownload::Start(const QUrl& url, bool headFirst, int timeoutMs) {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
    pending_ = DownloadResult{};
    pending_.url = url;
    timedOut_ = false;
    aborted_ = false;
    stall_.setInterval(timeoutMs);
    if (!url.isValid() || (url.scheme() != QLatin1String("http") &&
                           url.scheme() != QLatin1String("https"))) {
        DownloadResult result = pending_;
        result.error = QStringLiteral("Not an http:// address: %1").arg(url.toString());
        // Reported from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(this, [this, result] { emit Finished(result); },
                                  Qt::QueuedConnection);
        return;
    }
    // During the HEAD the stall timer runs once and is not restarted, so `timeoutMs` bounds the
    // HEAD as a whole.
    if (headFirst) {
        reply_ = network_->head(RequestFor(url));
        connect(reply_, &QNetworkReply::finished, this, &AssistDownload::OnHeadFinished);
        stall_.start();
    } else {
        SendGet();
    }
}

void AssistDownload::SendGet() {
    reply_ = network_->get(RequestFor(pending_.url));
    // Each chunk restarts the stall timer. With 10 s, a download that sends a chunk every 5 s
    // never times out.
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        stall_.start();
        emit Progress(received, total);
    });
    connect(reply_, &QNetworkReply::finished, this, &AssistDownload::OnGetFinished);
    stall_.start();
}

void AssistDownload::OnHeadFinished() {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    stall_.stop();
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        // The GET says the same more fully when the HEAD was refused for its own sake.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A refused HEAD with any other HTTP status, for example 405, falls through to the GET.
        // Status 0 means no HTTP answer came at all.
        if (timedOut_ || aborted_ || status == 404 || status == 0) {
            DownloadResult result = pending_;
            result.httpStatus = status;
            result.notFound = status == 404;
            result.timedOut = timedOut_;
            result.aborted = aborted_;
            result.error = timedOut_ ? QStringLiteral("Time out: no answer from %1")
                                           .arg(HostOf(pending_.url))
                                     : reply->errorString();
            Finish(result);
            return;
        }
    }
    // The Last-Modified header from the HEAD is kept; the GET only fills it in when the HEAD gave
    // none.
    pending_.lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    SendGet();
}

void AssistDownload::OnGetFinished() {
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    stall_.stop();
    reply->deleteLater();
    DownloadResult result = pending_;
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // An aborted reply is closed and has nothing left to read.
    if (reply->isOpen()) result.body = reply->readAll();
    if (!result.lastModified.isValid())
        result.lastModified = reply->header(QNetworkRequest::LastModifiedHeader).toDateTime();
    result.timedOut = timedOut_;
    result.aborted = aborted_;
    if (timedOut_) {
        result.error = QStringLiteral("Time out: no answer from %1").arg(HostOf(result.url));
    } else if (reply->error() != QNetworkReply::NoError) {
        result.error = reply->errorString();
        result.notFound = result.httpStatus == 404;
    } else {
        // With a known Content-Length, 600 of 1000 bytes gives "The server sent 600 of 1000
        // bytes".
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        bool known = false;
        const qint64 length = announced.toLongLong(&known);
        if (known && announced.isValid() && length != result.body.size()) {
            result.error = QStringLiteral("The server sent %1 of %2 bytes")
                               .arg(result.body.size())
                               .arg(length);
        }
    }
    // No body is passed on with an error, so a partial file is never handed on.
    if (!result.error.isEmpty()) result.body.clear();
    result.ok = result.error.isEmpty();
    Finish(result);
}

void AssistDownload::OnStall() {
    if (!reply_) return;
    // Set before the abort, so the `finished` that follows reports a time-out instead of a plain
    // abort.
    timedOut_ = true;
    reply_->abort();  // finished follows, reporting the time-out
}

void AssistDownload::Abort() {
    if (!reply_) return;
    aborted_ = true;
    reply_->abort();
}

void AssistDownload::Finish(DownloadResult result) {
    // An abort always carries error text, so `ok` is false for it.
    if (result.aborted && result.error.isEmpty()) result.error = QStringLiteral("Aborted");
    result.ok = result.error.isEmpty();
    emit Finished(result);
}

DownloadResult AssistDownload::RunToEnd(const QUrl& url, bool headFirst, int timeoutMs,
                                        int limitMs) {
    DownloadResult out;
    bool done = false;
    // `exec` is skipped if `Finished` already came during `Start`.
    QEventLoop loop;
    const auto connection = connect(this, &AssistDownload::Finished, &loop,
                                    [&](const DownloadResult& result) {
                                        out = result;
                                        done = true;
                                        loop.quit();
                                    });
    QTimer limit;
    limit.setSingleShot(true);
    // Aborts after `limitMs` of total time, however steadily the data arrives.
    connect(&limit, &QTimer::timeout, this, [this] { Abort(); });
    Start(url, headFirst, timeoutMs);
    limit.start(limitMs);
    if (!done) loop.exec();
    // Disconnecting keeps a later `Finished` from writing into this call's locals after it has
    // returned.
    disconnect(connection);
    return out;
}
