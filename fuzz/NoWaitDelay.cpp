// DelayWithEvents for the fuzz targets. Decoding offline, no receiver waits for a command to
// leave or to answer, so the waits pass no time: otherwise every input that identifies a
// receiver whose commands are spaced by a wait would cost that wait (100 ms and more) in real
// time. Posted events still run.
#include <QCoreApplication>

#include "app/DelayWithEvents.h"

void DelayWithEvents(int /*ms*/) {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}
