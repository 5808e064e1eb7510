#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <vector>

#include <functional>

#include "pipeline/ArrivalTimes.h"
#include "pipeline/ProtocolState.h"

class LineConsumer;
class ReceiverPort;
class StatusBarModel;
class UserPrompts;

// What the pipeline asks of the session that owns it. Every member is set by the owner; the
// pipeline never holds the session itself.
struct PipelineHost {
    std::function<bool()> connected;              // the session's port-open flag
    std::function<void()> startSecondTick;        // start the one-second tick if it is stopped
    std::function<void()> stopPeriodicTimers;     // the one-second tick, blink and drain timers
    std::function<void()> startPeriodicTimers;
    std::function<void()> closeConnection;        // the connect/disconnect action, when connected
    std::function<void()> nmeaStateStep;          // the one-second work in the NMEA state
    std::function<void()> nmeaRecognised;         // NMEA first seen: the identification query
    std::function<void(int rate)> rateSelected;   // a detected rate goes to the baud list
    std::function<bool()> receiverIsUblox;        // the baud-detection button's u-blox rule
    std::function<int()> selectedRate;            // the rate chosen in the baud list
};

// A row of the signature table: byte patterns that NMEA or SiRF binary sent at the true rate
// produce when received at the probe rate.
struct SignatureRow {
    QByteArray nmea;
    QByteArray sirf;
    int trueRate;
};
// The rows for a probe rate (19200 or 115200), in the order they are tried.
const std::vector<SignatureRow>& SignatureTable(int probeRate);
// First row (in order) matching the buffer: sets the protocol (PsNmea or PsSirf) and the rate.
bool MatchSignature(int probeRate, QByteArrayView buffer, ProtocolState& protocol, int& rate);

// Rates the baud scan tries, index 1..6.
inline constexpr int BaudScanTable[7] = {0, 9600, 38400, 19200, 57600, 4800, 115200};

// Turns the receiver port's byte stream into lines: the receive ring filled by the port
// notification, the 35 ms drain step, stream recognition, the baud scan and the signature
// detection, and the line cutting that hands each line to the dispatcher.
class ReceivePipeline : public QObject {
    Q_OBJECT
public:
    static constexpr int RingSize = 10240;

    ReceivePipeline(ReceiverPort& port, StatusBarModel& status, UserPrompts& prompts,
                    PipelineHost host);
    // Where cut lines go (the dispatcher); set once by the owner before data flows.
    void SetLineConsumer(LineConsumer* consumer) { lines_ = consumer; }

    // Receive ring (indices 1-based, equal when empty).
    void ResetRing();
    void OnPortData(qint64 count);
    void PushToRing(QByteArrayView bytes);
    // The tick at which the line being dispatched had arrived from the port (its last byte's
    // read); 0 when that is not known.
    qint64 LineArrivalTick() const;
    bool RingEmpty() const { return writeIndex_ == readIndex_; }
    // For transfers that read the receiver's answers themselves while the drain timer rests:
    // the bytes not yet read (they still go to the raw capture), and dropping them unread.
    QByteArray TakeRingBytes();
    void DiscardRingBytes() { readIndex_ = writeIndex_; }

    void DrainStep();
    void ExtractSentences();
    void ProtocolStateStep();

    void StartBaudScan();
    void BaudScanStep();
    void StopBaudScan();
    void StartAutoDetect();
    void AutoDetectStep();
    // The baud-rate detection button: "$ZUVE,NMEA,ON" to a receiver in $EPEP mode, the u-blox
    // rate text, or the signature detection.
    void BaudDetectionButton();

    ProtocolState State() const { return state_; }
    void SetProtocolState(ProtocolState state);  // also shows its name in status panel 3

    // Restart commands end in state 1 with the scan armed from the drain step.
    void ArmScanAfterRestart();
    // A restart acknowledged in NMEA: the stream is NMEA again and the scan is disarmed.
    void AcceptNmeaAfterRestart();
    void ClearBuffers();

    QTimer& TimerC() { return timerC_; }

    // Data of the pipeline read by other parts.
    QByteArray rxTextBuffer;
    // Every chunk the drain step takes, before anything looks at it (the raw capture).
    std::function<void(QByteArrayView)> captureRaw;
    bool receiveSuspend = false;  // set while a log file is being opened
    bool receiveHandlingSuspended = false;  // binary exchanges read the port themselves
    bool offline = false;  // decoding a file: there is no connection to close
    bool powerModeQuerySent = false;  // "$ZUVE,200,0" goes once per program run
    bool appendCrLf = true;           // ck_CRLF

    quint64 reentryCount = 0;
    quint64 overrunCount = 0;
    quint64 bytesThisSecond = 0;
    quint64 totalBytes = 0;
    quint64 drainCount = 0;
    int idleTicks = 0;
    bool dataArrived = false;
    quint64 longLineCount = 0;
    quint64 lineCount = 0;
    qint64 nmeaSince = 0;  // tick when NMEA was recognised

    // Baud scan.
    bool scanActive = false;
    qint64 scanStart = 0;
    int scanIndex = 0;
    int scanPasses = 0;
    // Signature detection.
    int probeRate = 19200;
    int detectedRate = 0;
    int detectTries = 0;
    bool detectSkip = false;
    bool autoSyncPressed = false;  // TBAutoSync pressed (and disabled)

private:
    bool FindValidSentence();
    void RecogniseNmea();
    void AfterSignatureMatch();
    void SirfPrompt();
    QByteArray TakeRingChunk();
    // The scan's and the detection's change of rate, leaving nothing from the old rate behind.
    void ProbeRate(int rate);

    ReceiverPort& port_;
    StatusBarModel& status_;
    UserPrompts& prompts_;
    PipelineHost host_;
    LineConsumer* lines_ = nullptr;
    ProtocolState state_ = PsUnknown;
    std::vector<uint8_t> ring_;
    int writeIndex_ = 1;
    int readIndex_ = 1;
    bool busy_ = false;
    QTimer timerC_;
    ArrivalTimes arrivals_;
    quint64 textEnd_ = 0;           // stream position just after rxTextBuffer's last byte
    quint64 lineLast_ = 0;          // stream position of the dispatched line's LF
    bool lineLastKnown_ = false;
};
