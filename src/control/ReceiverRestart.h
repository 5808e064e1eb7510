#pragma once
// The restart buttons (hot, warm, cold, factory default) for whatever receiver is connected,
// and the SiRF output switch.
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>

#include "control/RestartCommands.h"

class CommandSender;
class StatusBarModel;
struct ReceiverModel;

// The last restart that went out, for the navigation display and the TTFF measurement.
struct RestartRecord {
    bool pending = false;  // a restart went out; whoever times it clears this
    RestartKind kind = RestartKind::Hot;
    QString tag;      // "(H)", "(W)", "(C)", "(F)"
    qint64 tick = 0;  // millisecond tick and local time of the restart
    QDateTime when;
    int settleSeconds = 0;  // 3 after a hot start, 15 otherwise
    uint32_t second = 0;    // SessionSecond + 1 at the restart
};

// Keys held while a restart button was clicked or released.
struct RestartModifiers {
    bool ctrl = false;
    bool alt = false;
};

// What the restart asks of its owner; any hook may be empty.
struct ReceiverRestartHost {
    std::function<bool()> portOpen;  // the connection is open (default: the port is open)
    std::function<void(const QString& text)> warning;  // a warning box
    // The TTFF measurement: called immediately before the restart command goes out.
    std::function<void(RestartKind kind, const QString& tag)> armTtff;
    std::function<void()> pauseLiveTimers;
    std::function<void()> resumeLiveTimers;
    std::function<void()> clearRxText;  // the receive text buffer
    // The protocol state back to "UNKNOW" with the detection started over (after a factory
    // restart, the receiver comes back at its defaults).
    std::function<void()> restartProtocolDetection;
    // ST: the display reset that the one-second tick performs 2 s after a restart.
    std::function<void()> armStRestartCleanup;
    // The dead-reckoning 3D window closes at this session second.
    std::function<void(uint32_t second)> setDrWindowCloseAt;
    // The waits between the commands of a sequence (default: DelayWithEvents).
    std::function<void(int ms)> delay;
};

class ReceiverRestart {
public:
    ReceiverRestart(ReceiverModel& model, StatusBarModel& status,
                    CommandSender& sender, ReceiverRestartHost host);

    // The restart of the kind in the connected receiver's dialect. `modifiers` are the keys
    // held on the button: Ctrl on factory sends "$PMTK120*31" first to a MediaTek receiver in
    // the FM/TMC layout; on cold or warm of a HED receiver Ctrl (1) or Alt (2) choose the HD
    // AGPS upload that follows the restart's acknowledgement. True when the command went out.
    bool RestartReceiver(RestartKind kind, RestartModifiers modifiers = {});

    // SiRF: the six standard sentences on (once a second) or off.
    void SetSirfNmeaOutput(bool on);

    const RestartRecord& LastRestart() const { return record_; }
    RestartRecord& LastRestart() { return record_; }

private:
    bool PortOpen() const;
    void Warn(const QString& text);
    void Delay(int ms);
    void ApplyModifiers(RestartKind kind, RestartModifiers modifiers);
    void Record(RestartKind kind);
    void ExpectAcknowledgement();
    bool SendCommand(const RestartCommand& command);
    // False when the connection closed during the sequence.
    bool RunFactoryContinuation();

    ReceiverModel& model_;
    StatusBarModel& status_;
    CommandSender& sender_;
    ReceiverRestartHost host_;
    RestartRecord record_;
};
