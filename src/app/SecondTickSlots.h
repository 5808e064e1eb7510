#pragma once
#include <functional>

// The duties of the one-second tick that belong to the features built on the session, in the
// order the tick runs them between its own duties. A feature fills its slot when it is composed
// into the session; an empty slot is skipped.
struct SecondTickSlots {
    // 2: completion of the Airoha EPO and assistance-data download threads.
    std::function<void()> assistanceDownloads;
    // 3: NTRIP caster thread states, the reconnection after 10 s.
    std::function<void()> ntripCaster;
    // 4: Airoha receivers: query deadlines, the baud change after "$PAIR023*3B", the EPO status.
    std::function<void()> airohaDeadlines;
    // 5: the DGPS label turns inactive when no GGA arrived for more than 2 s.
    std::function<void()> dgpsLabelTimeout;
    // 7: dead-reckoning deadlines and label time-outs.
    std::function<void()> deadReckoningDeadlines;
    // 9: dead-reckoning calibration supervision.
    std::function<void()> deadReckoningCalibration;
    // 11: raw log mode; returns true when it took over the second (the rest is skipped).
    std::function<bool()> rawLogMode;
    // 12: the satellite grid's column reset, the pending Airoha command, the ST restart clean-up.
    std::function<void()> satelliteGridColumns;
    std::function<void()> airohaPendingCommand;
    std::function<void()> stRestartCleanup;
    // The NMEA-state step: the navigation refresh, the log flush, the TTFF timer.
    std::function<void()> refreshNavigation;
    std::function<void()> logFlush;
    std::function<void()> ttffTimer;
};
