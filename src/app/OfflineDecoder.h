#pragma once
#include <QByteArrayView>

#include "app/Clock.h"
#include "app/OfflineFeeder.h"
#include "app/Session.h"
#include "app/UserPrompts.h"

// A session without a port on a simulated clock, fed recorded bytes the way a live link
// delivers them: what `gpswisp --decode`, the benchmark and the tests run.
class OfflineDecoder {
public:
    explicit OfflineDecoder(int chunkBytes = 4096, int drainMs = 35)
        : useClock(clock), session(prompts), feeder(session, clock, chunkBytes, drainMs) {
        session.BeginOfflineSession();
    }
    // The first block fed decides whether the text has bare LF line ends.
    void Feed(QByteArrayView bytes) {
        if (!started_) feeder.SetLfOnly(OfflineFeeder::LooksLfOnly(bytes.first(qMin<qsizetype>(bytes.size(), 65536))));
        started_ = true;
        feeder.Feed(bytes);
    }
    void Finish() { feeder.Finish(); }

    ManualClock clock{QDateTime::currentDateTime()};
    ScopedClock useClock;
    ScriptedPrompts prompts;
    Session session;
    OfflineFeeder feeder;

private:
    bool started_ = false;
};
