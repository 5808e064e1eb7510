#pragma once
#include <QString>

// What the caster thread is asked to do on its next run.
enum NtripRunMode : int { RmNone = 0, RmReloadSourceTable = 1, RmReceiveRtcm = 2 };

// Where a run of the caster thread has got to; the supervision reads it once a second.
enum NtripRunState : int {
    NsCreate = 0,
    NsConnecting = 1,
    NsConnected = 2,
    NsQuerySourceTable = 3,
    NsReceiveSourceTable = 4,
    NsFoundEnd = 5,
    NsNoEnd = 6,
    NsValidEnd = 7,
    NsMountPointUpdated = 8,
    NsLogIn = 9,
    NsWaitIcy = 10,
    NsFoundIcy = 11,
    NsNoIcy = 12,
    NsAborted = 13,
    NsExit = 14,
    NsNone = 15,
};
QString NtripRunModeName(int mode);    // "None", "Reload Source Table", "Receiver RTCM"
QString NtripRunStateName(int state);  // "Create" .. "None"

// The correction link icon of status panel 12.
enum NtripLinkState : int {
    LinkIdle = 0,
    LinkFailed = 1,
    LinkConnected = 2,
    LinkConnecting = 3,
    LinkReceiving = 4,
    LinkReadFailure = 5,
};
QString NtripLinkStateName(int state);  // "idle", "failed", ... for the JSON and the tool tip
