/*
 * Tracks when the simulated receiver last started and the drawn time until its fix, merging
 * restart commands that arrive before a pending restart is due. OnCommand opens or widens the
 * pending restart, and the caller polls DueAtMs and TakeDue with its own clock. TakeDue then draws
 * a new fix time from the seeded generator and counts the restart by kind.
 */
#include "sim/SimRestartState.h"

#include <algorithm>

double SimTtffSettings::SecondsFor(SimRestartKind kind) const {
    switch (kind) {
        case SimRestartKind::Hot:
            return hotSeconds;
        case SimRestartKind::Warm:
            return warmSeconds;
        case SimRestartKind::Cold:
            return coldSeconds;
        case SimRestartKind::Factory:
            return factorySeconds;
    }
    // Reached only for a value outside the four named kinds.
    return coldSeconds;
}

SimRestartState::SimRestartState(const SimTtffSettings& settings) {
    SetSettings(settings);
}

void SimRestartState::SetSettings(const SimTtffSettings& settings) {
    settings_ = settings;
    rng_.seed(settings.seed);
}

void SimRestartState::PowerOn(qint64 nowMs, double ttffSeconds) {
    // Any pending restart is dropped, and neither the per-kind counts nor the last restart record
    // change.
    pending_.reset();
    startMs_ = nowMs;
    ttffSeconds_ = std::max(0.0, ttffSeconds);
}

void SimRestartState::OnCommand(const SimRestartRule& rule, qint64 nowMs) {
    const qint64 due = nowMs + std::max(0, rule.delayMs);
    if (!pending_) {
        pending_ = Pending{due, rule.kind, rule.restarts, rule.ack};
        return;
    }
    Pending& p = *pending_;
    // Joining takes the later due time and the larger kind value, so a factory step sent alongside
    // a cold start raises it to Factory.
    p.dueMs = std::max(p.dueMs, due);
    p.kind = std::max(p.kind, rule.kind);
    p.restarts = p.restarts || rule.restarts;
    // The containment test keeps an acknowledgement shared by several commands from being sent
    // twice; an empty one is never added.
    if (!p.ack.contains(rule.ack)) p.ack += rule.ack;
}

std::optional<qint64> SimRestartState::DueAtMs() const {
    if (!pending_) return std::nullopt;
    return pending_->dueMs;
}

std::optional<SimRestartOutcome> SimRestartState::TakeDue(qint64 nowMs) {
    if (!pending_ || nowMs < pending_->dueMs) return std::nullopt;
    const Pending p = *pending_;
    pending_.reset();
    if (p.restarts) {
        // The new start is the due time, not nowMs, so a late poll does not push the fix out.
        startMs_ = p.dueMs;
        ttffSeconds_ = Draw(p.kind);
        last_ = SimRestartRecord{p.kind, startMs_, ttffSeconds_};
        const auto at = std::find(kSimRestartKinds.begin(), kSimRestartKinds.end(), p.kind);
        ++counts_[size_t(at - kSimRestartKinds.begin())];
    }
    return SimRestartOutcome{p.restarts, p.kind, p.ack};
}

bool SimRestartState::FixValidAt(qint64 ms) const {
    return SecondsSinceStart(ms) >= ttffSeconds_;
}

int SimRestartState::Count(SimRestartKind kind) const {
    const auto at = std::find(kSimRestartKinds.begin(), kSimRestartKinds.end(), kind);
    return at == kSimRestartKinds.end() ? 0 : counts_[size_t(at - kSimRestartKinds.begin())];
}

double SimRestartState::Draw(SimRestartKind kind) {
    // The generator's raw output, not a standard distribution, so a seed gives the same times
    // with every standard library.
    const double unit = double(rng_()) / 4294967296.0;  // [0, 1)
    const double spread = std::clamp(settings_.spread, 0.0, 1.0);
    // With hot at 1.0 s, spread 0.2 and unit 0.75 this gives 1.0 * (1 + 0.2 * 0.5) = 1.1 s; the
    // whole range is the kind's time plus or minus 20%.
    const double seconds = settings_.SecondsFor(kind) * (1.0 + spread * (2.0 * unit - 1.0));
    return std::max(0.0, seconds);
}
