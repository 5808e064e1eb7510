/*
 * Runs a series of restarts of one kind as a state machine. RunDue sends the restart once the host
 * reports the port open and the receiver identified, WaitingForFix waits for a matching
 * measurement result or a failure, Settling waits out the pause, and Done ends it. Tick,
 * finished-result and stop events all pass through Step, and every recorded run, success or
 * failure, moves the campaign on to Settling or Done.
 */
#include "control/TtffCampaign.h"

#include <algorithm>

#include "app/Clock.h"
#include "control/TtffRules.h"

TtffCampaign::TtffCampaign(TtffCampaignHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {}

bool TtffCampaign::Start(int kind, int count, int settleSeconds) {
    if (IsRunning()) return false;
    if (!IsTtffRestartKind(kind) || count < 1 || count > MaxRuns || settleSeconds < 0 ||
        settleSeconds > MaxSettleSeconds)
        return false;
    kind_ = kind;
    count_ = count;
    settleSeconds_ = settleSeconds;
    runs_.clear();
    longestTtffMs_ = 0;
    stopped_ = false;
    state_ = TtffCampaignState::RunDue;
    dueSince_ = Clock::Instance().TickMs();
    emit Changed();
    // The immediate tick sends the first restart now rather than at the next second, if the
    // receiver is ready.
    Step(Event::Tick);
    return true;
}

void TtffCampaign::Stop() {
    Step(Event::Stop);
}

void TtffCampaign::OnSecondTick() {
    Step(Event::Tick);
}

void TtffCampaign::OnMeasurementFinished(const TtffResult& result) {
    Step(Event::RunFinished, &result);
}

int TtffCampaign::RunTimeoutSeconds() const {
    // Four times the longest successful TTFF, rounded up to whole seconds and never below 120: a
    // longest of 45200 ms gives 181 s, and before any success the time-out is 120 s.
    const qint64 fourTimes = (longestTtffMs_ * RunTimeoutFactor + 999) / 1000;
    return int(std::max<qint64>(MinRunTimeoutSeconds, fourTimes));
}

QString TtffCampaign::NotReadyReason() const {
    if (host_.portOpen && !host_.portOpen()) return QStringLiteral("port closed");
    if (host_.identified && !host_.identified()) return QStringLiteral("receiver not identified");
    return QString();
}

void TtffCampaign::Step(Event event, const TtffResult* result) {
    if (!IsRunning()) return;
    const qint64 now = Clock::Instance().TickMs();
    // Stop ends at once and leaves the run in progress unrecorded.
    if (event == Event::Stop) {
        state_ = TtffCampaignState::Done;
        stopped_ = true;
        emit Changed();
        return;
    }
    switch (state_) {
        case TtffCampaignState::RunDue:
            if (event == Event::Tick) StepRunDue(now);
            break;
        case TtffCampaignState::WaitingForFix:
            if (event == Event::RunFinished) {
                // Only the fix of this run's restart: not one of an earlier restart, nor of
                // another kind the user started by hand meanwhile.
                if (result->kind != kind_ || result->sentTick < runStart_) break;
                TtffRun run;
                run.kind = kind_;
                run.ackAfterMs = result->ackAfterMs;
                run.ttffMs = result->ttffMs;
                run.msPrecision = result->msPrecision;
                run.satellitesUsed = result->satellitesUsed;
                run.hdop = result->hdop;
                run.ok = true;
                run.result = QStringLiteral("ok");
                longestTtffMs_ = std::max(longestTtffMs_, result->ttffMs);
                RecordRun(run, now);
            } else if (host_.portOpen && !host_.portOpen()) {
                FailRun(QStringLiteral("port closed"), now);
            } else if (now >= runDeadline_) {
                FailRun(QStringLiteral("no fix within %1 s").arg(runTimeout_), now);
            }
            break;
        case TtffCampaignState::Settling:
            if (event == Event::Tick && now >= settleUntil_) {
                state_ = TtffCampaignState::RunDue;
                dueSince_ = now;
                StepRunDue(now);
            }
            break;
        case TtffCampaignState::Idle:
        case TtffCampaignState::Done:
            break;
    }
}

void TtffCampaign::StepRunDue(qint64 now) {
    const QString notReady = NotReadyReason();
    if (!notReady.isEmpty()) {
        // A receiver that is not ready gets 30 s from dueSince_; then the run is recorded as
        // failed with the reason and the campaign moves on.
        if (now - dueSince_ >= qint64(ReceiverWaitSeconds) * 1000) FailRun(notReady, now);
        return;
    }
    // runStart_ is taken before the restart goes out so this restart's sentTick passes the check
    // in Step; the time-out is fixed here from the longest TTFF so far.
    runStart_ = now;
    runTimeout_ = RunTimeoutSeconds();
    runDeadline_ = now + qint64(runTimeout_) * 1000;
    state_ = TtffCampaignState::WaitingForFix;
    if (!host_.restart || !host_.restart(kind_)) {
        FailRun(QStringLiteral("restart not sent"), now);
        return;
    }
    emit Changed();
}

void TtffCampaign::FailRun(const QString& reason, qint64 now) {
    TtffRun run;
    run.kind = kind_;
    run.ok = false;
    run.result = reason;
    RecordRun(run, now);
}

void TtffCampaign::RecordRun(TtffRun run, qint64 now) {
    // Rows are numbered from 1; with a settle time of 0 the next restart goes out on the following
    // tick.
    run.index = int(runs_.size()) + 1;
    runs_.push_back(std::move(run));
    if (int(runs_.size()) >= count_) {
        state_ = TtffCampaignState::Done;
    } else {
        state_ = TtffCampaignState::Settling;
        settleUntil_ = now + qint64(settleSeconds_) * 1000;
    }
    emit Changed();
}
