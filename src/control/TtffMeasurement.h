#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <functional>
#include <optional>

#include "control/TtffResult.h"
#include "control/TtffRules.h"

class StatusBarModel;
class TwsNMEA;
struct ReceiverModel;

// What the TTFF measurement asks of the session that owns it.
struct TtffHost {
    // A trace line for the NMEA monitor and, while logging, the log.
    std::function<void(const QByteArray&)> showAndLog;
    // A fix ended a measurement (called once the fix's GGA was read, or at the next tick).
    std::function<void(const TtffResult&)> finished;
    // Seconds the baud-rate check after a factory reset spent searching (empty: 0).
    std::function<int()> factoryBaudSearchSeconds;
    // While that check runs the timer shows nothing and does not stop (empty: never).
    std::function<bool()> factoryBaudCheckPending;
    // A restart is timed only while the port is open (empty: open).
    std::function<bool()> connectionOpen;
    // When the sentence being handled arrived from the port (0 or empty: not known, now).
    std::function<qint64()> lineArrivalTick;
};

// The measurement's state, field by field.
struct TtffState {
    bool armed = false;              // a fix will end the measurement
    bool timerRunning = false;       // the per-second timer counts
    bool waitingForFixLoss = false;  // the fix from before the restart may still be reported
    uint8_t restartType = 0;         // 1 hot, 2 warm, 4 cold, 8 factory
    QString restartTag;              // "(H)", "(W)", "(C)", "(F)"
    qint64 sentTick = 0;
    QDateTime sentTime;
    int minWait = 0;            // seconds: 3 for a hot start, 15 otherwise
    uint32_t holdOffUntil = 0;  // session second before which other kinds ignore fixes
    qint64 t0 = 0;              // the restart acknowledge tick (0: none)
    bool t0FromTick = false;    // t0 was taken at the first tick (family without acknowledge)
    QDateTime t1Time;           // when the fix was accepted
    int elapsed = 0;            // seconds counted by the tick since the restart
    int baudSearchSeconds = 0;  // baud search after the restart, added to elapsed
    int traceMode = 0;          // 0 off, 1 "TD(H)", 4 "TD(C)", 8 "TD(F)"
};

// Times the first fix after every restart command and shows the running and the final time in
// status panel 5. The restart command arms it just before it sends; the dispatcher hands it
// every typed sentence and the restart acknowledge; the one-second tick counts.
class TtffMeasurement {
public:
    static constexpr int StatusPanel = 5;
    static constexpr int TracePanel = 17;
    static constexpr int HotMinWaitSeconds = 3;
    static constexpr int OtherMinWaitSeconds = 15;
    static constexpr uint32_t HedShortestTtffMs = 300;

    TtffMeasurement(ReceiverModel& model, const TwsNMEA& nmea, StatusBarModel& status,
                    TtffHost host);

    // Just before a restart command goes out (kind 1, 2, 4 or 8; an empty tag: the kind's).
    // Also arms the dispatcher's restart acknowledge capture.
    void ArmTtff(int kind, const QString& tag = {});
    // Every typed sentence, after it was parsed.
    void OnTtffSentence(int type);
    // The one-second tick while the stream is NMEA.
    void OnTtffTick();
    // The dispatcher captured the restart acknowledge (the receiver model holds its time).
    void OnRestartAcknowledged();
    // Connect or disconnect: nothing is being measured any more.
    void Disarm();
    // Ctrl-click on status panel 17: off, "TD(H)", "TD(C)", "TD(F)", off.
    void CycleTraceMode();
    // Seconds an automatic baud search took after the restart; they count towards the TTFF.
    void AddBaudSearchSeconds(int seconds);

    TtffOptions options;

    const TtffState& State() const { return s_; }
    // Lines for the TTFF report (the tick wrap notes).
    const QStringList& ReportLines() const { return report_; }
    // The result of the last measurement a fix ended.
    const std::optional<TtffResult>& LastResult() const { return last_; }

private:
    void SetArmed(bool armed);
    bool CriterionHolds() const;
    void AcceptFix(int type);
    void PublishPending(bool fromGga);
    int FactorySeconds() const;
    void ShowPanel(const QString& text);

    ReceiverModel& model_;
    const TwsNMEA& nmea_;
    StatusBarModel& status_;
    TtffHost host_;
    TtffState s_;
    QStringList report_;
    std::optional<TtffResult> pending_;  // fix accepted, satellites and HDOP not read yet
    int pendingTicks_ = 0;               // ticks that found it pending
    std::optional<TtffResult> last_;
};
