#include "app/DelayWithEvents.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void DelayWithEvents(int ms) {
    if (!QCoreApplication::instance()) {
        if (ms > 0) QThread::msleep(ms);
        return;
    }
    if (ms <= 0) {
        QCoreApplication::processEvents();
        return;
    }
    // A local event loop sleeps until the next event or the deadline, so a long wait costs
    // no processor time while receive notifications and timers keep running.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}
