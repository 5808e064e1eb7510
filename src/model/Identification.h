#pragma once
#include <QByteArray>
#include <cstdint>

class Session;

// Finds out which receiver is connected: sends the version query burst in every dialect on a
// schedule, and runs the chain of recognisers over the receive buffer until one matches.
class Identification {
public:
    explicit Identification(Session& session);

    // Back to unidentified (connection opened).
    void Reset();
    // NMEA was just recognised on the link: the first burst goes out.
    void OnNmeaRecognised();
    // Once per second while the stream is NMEA (after the TTFF timer).
    void ScheduleStep();
    // Duties of the one-second tick: the HED queries after a burst, reply-window deadlines.
    void SecondTickDuties();
    void SendVersionQueryBurst();
    // The chain over the whole receive buffer; true when a recogniser matched in this batch.
    bool RunIdentificationChain(QByteArray& buffer);

    // Seconds (SessionSecond) of the last burst; 0 when none.
    uint32_t lastBurstSecond = 0;

private:
    Session& s_;
};
