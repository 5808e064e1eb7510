#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the download tests. It runs on its own thread, so it
// answers while a test blocks (waiting for a child process, say). Each path has a behaviour:
// serve a file, say 404, send a short body, stall, or close in the middle of the body.
#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <map>

class TestHttpServer {
public:
    enum class Mode {
        Serve,         // 200 with Content-Length and the whole body
        NotFound,      // 404
        ShortBody,     // 200 without Content-Length: half the body, then a clean close
        Stall,         // the request is read and never answered
        CloseMidBody,  // 200 announcing the whole length: half the body, then the line drops
    };
    struct Route {
        Mode mode = Mode::Serve;
        QByteArray body;
        QDateTime lastModified;  // sent as Last-Modified when valid
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    void SetRoute(const QString& path, const Route& route);
    quint16 Port() const { return port_; }
    QUrl Url(const QString& path) const;
    // "GET /path" and "HEAD /path", in the order they came.
    QStringList Requests() const;

    // Used by the server thread.
    Route RouteFor(const QString& path) const;
    void Record(const QString& request);

private:
    QThread thread_;
    class HttpServerWorker* worker_ = nullptr;
    quint16 port_ = 0;
    mutable QMutex mutex_;
    std::map<QString, Route> routes_;
    QStringList requests_;
};
