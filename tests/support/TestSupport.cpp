#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

void EnsureApplication() {
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "gpswisp-tests";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs) {
    EnsureApplication();
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) return predicate();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void RunEventsFor(int ms) {
    WaitUntil([] { return false; }, ms);
}

QString CapturePath(const QString& name) {
    return QStringLiteral(GPSWISP_CAPTURES_DIR) + "/" + name;
}

QByteArray ReadCapture(const QString& name) {
    QFile f(CapturePath(name));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray out;
    bool header = true;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        if (header && line.startsWith('#')) continue;
        header = false;
        out += line;
    }
    return out;
}

QByteArray ReadTestData(const QString& name) {
    QFile f(QStringLiteral(GPSWISP_TEST_DATA_DIR) + "/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString BuildPath(const QString& relative) {
    return QStringLiteral(GPSWISP_BINARY_DIR) + "/" + relative;
}
