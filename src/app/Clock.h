#pragma once
#include <QDateTime>
#include <QtGlobal>

// The one source of time for the core: a millisecond tick, the local date-time and the
// time-zone bias. Tests install a ManualClock so deadlines and time-outs run without sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 TickMs() const = 0;
    virtual QDateTime LocalNow() const = 0;
    // Minutes to add to local time to get UTC (the system's bias, daylight bias included).
    virtual int UtcBiasMinutes() const = 0;

    QDateTime UtcNow() const { return LocalNow().addSecs(qint64(UtcBiasMinutes()) * 60); }

    static Clock& Instance();
    // Installs a clock (nullptr restores the system clock). The caller keeps ownership.
    static void Install(Clock* clock);
};

class SystemClock : public Clock {
public:
    qint64 TickMs() const override;
    QDateTime LocalNow() const override;
    int UtcBiasMinutes() const override;
};

class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime local = QDateTime(QDate(2026, 12, 12), QTime(12, 0, 0)),
                         int biasMinutes = 0)
        : local_(local), bias_(biasMinutes) {}
    qint64 TickMs() const override { return tick_; }
    QDateTime LocalNow() const override { return local_.addMSecs(tick_); }
    int UtcBiasMinutes() const override { return bias_; }
    void Advance(qint64 ms) { tick_ += ms; }
    void SetBias(int minutes) { bias_ = minutes; }

private:
    QDateTime local_;
    int bias_;
    qint64 tick_ = 1000;
};

// Installs a clock for the lifetime of a scope.
class ScopedClock {
public:
    explicit ScopedClock(Clock& clock) { Clock::Install(&clock); }
    ~ScopedClock() { Clock::Install(nullptr); }
};
