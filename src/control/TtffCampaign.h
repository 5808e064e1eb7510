#pragma once
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

#include "control/TtffReport.h"
#include "control/TtffResult.h"

// What a campaign asks of the session that owns it.
struct TtffCampaignHost {
    // Sends the restart command (which arms the TTFF measurement); true when it went out.
    std::function<bool(int kind)> restart;
    std::function<bool()> portOpen;
    std::function<bool()> identified;  // the receiver's family is known
};

enum class TtffCampaignState : uint8_t {
    Idle,           // never started
    RunDue,         // the next restart goes out once the receiver is ready
    WaitingForFix,  // restarted; the measurement's result is awaited
    Settling,       // the receiver runs on with its fix before the next restart
    Done,           // every run made, or stopped
};

// N restarts of one kind in a row, each timed by the TTFF measurement, with a row per run and
// statistics over the successful ones. Driven by the one-second tick and by the measurement's
// finished callback; the restart itself always goes out from the tick, never from inside the
// sentence handling that reported the fix.
class TtffCampaign : public QObject {
    Q_OBJECT
public:
    static constexpr int MinRunTimeoutSeconds = 120;  // a run without a fix fails after this...
    static constexpr int RunTimeoutFactor = 4;        // ...or this many times the longest TTFF
    static constexpr int ReceiverWaitSeconds = 30;    // a due run waits this long for the receiver
    static constexpr int MaxRuns = 1000;
    static constexpr int MaxSettleSeconds = 3600;

    explicit TtffCampaign(TtffCampaignHost host, QObject* parent = nullptr);

    // False (and nothing happens) for an unknown kind, a count outside 1..MaxRuns or a settle
    // time outside 0..MaxSettleSeconds. The first restart goes out at once when ready.
    bool Start(int kind, int count, int settleSeconds);
    // Aborts; the run in progress is left out of the rows.
    void Stop();
    void OnSecondTick();
    void OnMeasurementFinished(const TtffResult& result);

    TtffCampaignState State() const { return state_; }
    bool IsRunning() const {
        return state_ != TtffCampaignState::Idle && state_ != TtffCampaignState::Done;
    }
    bool WasStopped() const { return stopped_; }
    int Kind() const { return kind_; }
    int Count() const { return count_; }
    int CurrentRun() const { return int(runs_.size()) + 1; }  // while running
    // The time-out of the run now in progress (or the next one).
    int RunTimeoutSeconds() const;

    const std::vector<TtffRun>& Runs() const { return runs_; }
    TtffSummary Summary() const { return SummariseRuns(runs_); }
    QString Csv() const { return TtffCsv(runs_); }
    QJsonArray RunsJson() const { return TtffRunsJson(runs_); }
    QJsonObject SummaryJson() const { return TtffSummaryJson(Summary()); }

signals:
    void Changed();

private:
    enum class Event : uint8_t { Tick, RunFinished, Stop };
    void Step(Event event, const TtffResult* result = nullptr);
    void StepRunDue(qint64 now);
    void RecordRun(TtffRun run, qint64 now);
    void FailRun(const QString& reason, qint64 now);
    QString NotReadyReason() const;

    TtffCampaignHost host_;
    TtffCampaignState state_ = TtffCampaignState::Idle;
    bool stopped_ = false;
    int kind_ = 0;
    int count_ = 0;
    int settleSeconds_ = 0;
    qint64 dueSince_ = 0;  // the run became due (waiting for the receiver from here)
    qint64 runStart_ = 0;  // the restart of the run in progress was asked for
    qint64 runDeadline_ = 0;
    int runTimeout_ = 0;
    qint64 settleUntil_ = 0;
    qint64 longestTtffMs_ = 0;
    std::vector<TtffRun> runs_;
};
