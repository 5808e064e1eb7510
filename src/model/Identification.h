#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class CaptionModel;
class MonitorModel;
class ReceiverPort;
class StatusBarModel;
class TwsNMEA;
class UserPrompts;
struct DispatcherHooks;
struct FirmwareIdentity;
struct ReceiverModel;
struct RecogniserResult;

// What identification asks of the session that owns it.
struct IdentificationHost {
    std::function<bool()> secondTickRunning;  // bursts go out only once the tick runs
    // The SiRF binary poll reads the port itself: the pipeline leaves the bytes alone meanwhile.
    std::function<void(bool suspended)> suspendReceiveHandling;
};

// Finds out which receiver is connected: sends the version query burst in every dialect on a
// schedule, and runs the chain of recognisers over the receive buffer until one matches.
class Identification {
public:
    Identification(ReceiverModel& model, TwsNMEA& nmea, ReceiverPort& port, StatusBarModel& status,
                   MonitorModel& monitor, UserPrompts& prompts, CaptionModel& caption,
                   const DispatcherHooks& hooks, IdentificationHost host);

    // Back to unidentified (connection opened).
    void Reset();
    // NMEA was just recognised on the link: the first burst goes out (or, while the one-second
    // tick is not running yet, on the first tick in the NMEA state).
    void OnNmeaRecognised();
    // Once per second while the stream is NMEA (after the TTFF timer).
    void ScheduleStep();
    // Duties of the one-second tick, each run at its place in the tick's order:
    // the Airoha EASY status query scheduled after a match;
    void AirohaQueryDeadlines();
    // the dead-reckoning engine's reply window;
    void ReplyDeadlines();
    // the HED queries one and two seconds after a burst, and a scheduled F1 D9 06 43;
    void HedQueries();
    // the MediaTek EASY status query scheduled after a match.
    void EasyQuery();
    void SendVersionQueryBurst();
    // The chain over the whole receive buffer; true when a recogniser matched in this batch.
    bool RunIdentificationChain(QByteArray& buffer);

    // Settings the recognisers read; the parts that own them set these.
    bool stDrMode = false;  // ST receivers run as dead-reckoning receivers
    bool stDrOdometerOption = false;
    int antennaDistance = 0;  // RTK_DF antenna distance to set (0: none)
    bool sirfBinaryPollEnabled = true;
    bool offline = false;  // decoding a file: replies in it identify, nothing is sent

    // Session second of the last burst; -1 when none went out on this connection.
    int64_t lastBurstSecond = -1;
    int burstCount = 0;  // bursts of this connection (offline: armings)
    int sirfPollAttempts = 0;
    bool completed = false;  // the completion after a match has run
    QByteArray matchedBy;    // name of the recogniser that matched

private:
    bool Send(const QByteArray& bytes);
    bool SendF1D9(const QByteArray& frame);
    void Apply(const RecogniserResult& r);
    void Complete();
    std::optional<QByteArray> SirfBinaryVersionPoll(QByteArray& buffer);

    ReceiverModel& model_;
    TwsNMEA& nmea_;
    ReceiverPort& port_;
    StatusBarModel& status_;
    MonitorModel& monitor_;
    UserPrompts& prompts_;
    CaptionModel& caption_;
    const DispatcherHooks& hooks_;
    IdentificationHost host_;
    bool burstRunning_ = false;
    bool chainRunning_ = false;
    bool pollRunning_ = false;
};

// The caption after the version text changed: the product title and, in brackets, the version.
void ShowVersionCaption(const FirmwareIdentity& identity, CaptionModel& caption);

// The system's user-interface language is Chinese (Simplified 2052 or Traditional 1028).
bool SystemLanguageIsGb5();
