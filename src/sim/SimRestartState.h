#pragma once
#include <QByteArray>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <optional>
#include <random>

#include "sim/SimRestarts.h"

// How long the receiver needs for a fix after each kind of restart. Every restart draws its own
// time: the kind's time stretched or shrunk by up to `spread` (a fraction, uniform), from a
// generator seeded with `seed`, so a series of restarts shows a spread that is the same for the
// same seed.
struct SimTtffSettings {
    double hotSeconds = 1.0;
    double warmSeconds = 25.0;
    double coldSeconds = 30.0;
    double factorySeconds = 32.0;
    double spread = 0.2;
    uint32_t seed = 1;

    double SecondsFor(SimRestartKind kind) const;
};

// One restart as it happened.
struct SimRestartRecord {
    SimRestartKind kind = SimRestartKind::Cold;
    qint64 atMs = 0;         // UTC ms at which the receiver restarted (and sent its ack)
    double ttffSeconds = 0;  // drawn: the fix is valid again from atMs + ttffSeconds on
};

// What came due: a restart, or only commands that prepare one.
struct SimRestartOutcome {
    bool restarted = false;
    SimRestartKind kind = SimRestartKind::Cold;
    QByteArray ack;  // the acknowledgements of every command of the sequence, in order
};

// The receiver's fix over restarts: when it last (re)started and how long it needs for a fix.
// Commands that arrive while a restart is still pending join it (a factory reset sent as
// several commands is one restart, of the strongest kind among them); the restart happens
// after the last command's delay. Times are UTC milliseconds handed in by the caller.
class SimRestartState {
public:
    explicit SimRestartState(const SimTtffSettings& settings = {});

    void SetSettings(const SimTtffSettings& settings);  // also starts the draws over
    const SimTtffSettings& Settings() const { return settings_; }

    // Power on, or a start over: no fix for `ttffSeconds` from `nowMs`; not counted.
    void PowerOn(qint64 nowMs, double ttffSeconds);
    void OnCommand(const SimRestartRule& rule, qint64 nowMs);
    std::optional<qint64> DueAtMs() const;
    // The pending restart when it is due at `nowMs`; the fix is lost from then on.
    std::optional<SimRestartOutcome> TakeDue(qint64 nowMs);

    bool FixValidAt(qint64 ms) const;
    double SecondsSinceStart(qint64 ms) const { return double(ms - startMs_) / 1000.0; }
    double TtffSeconds() const { return ttffSeconds_; }
    std::optional<SimRestartRecord> LastRestart() const { return last_; }
    int Count(SimRestartKind kind) const;

private:
    struct Pending {
        qint64 dueMs = 0;
        SimRestartKind kind = SimRestartKind::Hot;
        bool restarts = false;
        QByteArray ack;
    };

    double Draw(SimRestartKind kind);

    SimTtffSettings settings_;
    std::mt19937 rng_;
    qint64 startMs_ = 0;
    double ttffSeconds_ = 0;
    std::optional<Pending> pending_;
    std::optional<SimRestartRecord> last_;
    std::array<int, kSimRestartKinds.size()> counts_{};
};
