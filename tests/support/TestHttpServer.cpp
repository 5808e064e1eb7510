/*
 * Serves the routes a test sets from a worker object on a dedicated thread, so requests are
 * answered while the test thread blocks. TestHttpServer owns the thread, the route table and the
 * request log, with one mutex guarding the table and the log. The worker reads each request head,
 * records "METHOD path" through Record, fetches the route with RouteFor, and writes the answer for
 * its Mode before closing. The constructor returns only after the worker listens, so Port and Url
 * work at once.
 */
#include "TestHttpServer.h"

#include <QLocale>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

class HttpServerWorker : public QObject {
public:
    explicit HttpServerWorker(TestHttpServer& owner) : owner_(owner) {}

    quint16 Listen() {
        // Created inside Listen, which runs on the worker thread, so the server and its sockets
        // belong to that thread.
        server_ = new QTcpServer(this);
        if (!server_->listen(QHostAddress::LocalHost, 0)) return 0;
        connect(server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                // Sockets are parented to the worker, so any still open at shutdown go when the
                // worker is deleted.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnRead(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server_->serverPort();
    }

private:
    void OnRead(QTcpSocket* socket) {
        QByteArray& pending = buffers_[socket];
        pending += socket->readAll();
        // A request is answered once its header block is complete; any request body is not read.
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0) return;
        // words[1] is the path as sent, query included, and must match a route key exactly.
        const QList<QByteArray> words = pending.left(pending.indexOf("\r\n")).split(' ');
        buffers_.remove(socket);
        // A request line without a path aborts the connection, and nothing is recorded.
        if (words.size() < 2) {
            socket->abort();
            return;
        }
        const QByteArray method = words[0];
        const QString path = QString::fromLatin1(words[1]);
        owner_.Record(QString::fromLatin1(method) + ' ' + path);
        Answer(socket, method == "HEAD", owner_.RouteFor(path));
    }

    static QByteArray HttpDate(const QDateTime& when) {
        // The C locale keeps day and month names in English whatever the system locale.
        return QLocale::c()
            .toString(when.toUTC(), "ddd, dd MMM yyyy HH:mm:ss 'GMT'")
            .toLatin1();
    }

    void Answer(QTcpSocket* socket, bool head, const TestHttpServer::Route& route) {
        using Mode = TestHttpServer::Mode;
        // Stall writes nothing; the socket stays open until the client gives up.
        if (route.mode == Mode::Stall) return;
        QByteArray header;
        QByteArray body = route.body;
        if (route.mode == Mode::NotFound) {
            body = "not here\n";
            header = "HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(body.size()) +
                     "\r\n";
        } else {
            header = "HTTP/1.1 200 OK\r\n";
            // Without Content-Length the client can only see the end by the close; a 10-byte body
            // sends 5 bytes.
            if (route.mode != Mode::ShortBody)
                header += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
            if (route.lastModified.isValid())
                header += "Last-Modified: " + HttpDate(route.lastModified) + "\r\n";
            if (route.mode == Mode::ShortBody || route.mode == Mode::CloseMidBody)
                body = body.left(body.size() / 2);
        }
        header += "Content-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
        socket->write(header);
        // A HEAD answer carries the same header, length included, without the body.
        if (!head) socket->write(body);
        socket->flush();
        // CloseMidBody waits up to 1 s for the half body to leave, then aborts instead of closing
        // cleanly.
        if (route.mode == Mode::CloseMidBody && !head) {
            socket->waitForBytesWritten(1000);
            socket->abort();
        } else {
            socket->disconnectFromHost();
        }
    }

    TestHttpServer& owner_;
    QTcpServer* server_ = nullptr;
    QHash<QTcpSocket*, QByteArray> buffers_;
};

TestHttpServer::TestHttpServer() {
    worker_ = new HttpServerWorker(*this);
    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread once the thread's event loop ends.
    QObject::connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.start();
    // Blocks until Listen has run on the worker thread; port_ stays 0 if listening fails.
    QMetaObject::invokeMethod(worker_, [this] { port_ = worker_->Listen(); },
                              Qt::BlockingQueuedConnection);
}

TestHttpServer::~TestHttpServer() {
    thread_.quit();
    thread_.wait();
}

void TestHttpServer::SetRoute(const QString& path, const Route& route) {
    QMutexLocker lock(&mutex_);
    routes_[path] = route;
}

QUrl TestHttpServer::Url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

QStringList TestHttpServer::Requests() const {
    QMutexLocker lock(&mutex_);
    return requests_;
}

TestHttpServer::Route TestHttpServer::RouteFor(const QString& path) const {
    QMutexLocker lock(&mutex_);
    const auto it = routes_.find(path);
    // A path with no route answers 404.
    if (it == routes_.end()) return Route{Mode::NotFound, {}, {}};
    // A copy is returned, so the worker can use it after the lock is released.
    return it->second;
}

void TestHttpServer::Record(const QString& request) {
    QMutexLocker lock(&mutex_);
    requests_.append(request);
}
