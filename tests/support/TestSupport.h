#pragma once
#include <QByteArray>
#include <QString>
#include <functional>

// A QCoreApplication for the whole test program (created on first use).
void EnsureApplication();

// Runs the event loop until the predicate holds or the time-out passes; returns the predicate.
bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs);
// Runs the event loop for the given time.
void RunEventsFor(int ms);

// A capture from tests/data/captures with its leading '#' comment lines removed.
QByteArray ReadCapture(const QString& name);
QString CapturePath(const QString& name);
QByteArray ReadTestData(const QString& name);
QString BuildPath(const QString& relative);  // a file in the build directory

#include "app/OfflineDecoder.h"

// A session without a port, fed from memory the way `gpswisp --decode` feeds a file.
struct OfflineSession : OfflineDecoder {
    explicit OfflineSession(int chunkBytes = 4096) : OfflineDecoder(chunkBytes) { EnsureApplication(); }
};
