#include "app/DelayWithEvents.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

void DelayWithEvents(int ms) {
    if (ms <= 0) {
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
        return;
    }
    QDeadlineTimer deadline(ms);
    if (!QCoreApplication::instance()) {
        QThread::msleep(ms);
        return;
    }
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMax<qint64>(1, deadline.remainingTime())));
        if (!deadline.hasExpired()) QThread::msleep(1);
    }
}
