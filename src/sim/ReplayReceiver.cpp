#include "sim/ReplayReceiver.h"

#include <unistd.h>


namespace {
constexpr int kStepMs = 5;
// A recording without UTC times plays at the byte rate of a 115200-baud link.
constexpr qsizetype kFallbackBytesPerSecond = 11520;
}  // namespace

ReplayReceiver::ReplayReceiver(QByteArray recording, double speed, QObject* parent)
    : QObject(parent), recording_(std::move(recording)), speed_(speed > 0 ? speed : 1.0) {
    epochs_ = CutIntoEpochs(recording_, kFallbackBytesPerSecond);
    timer_.setInterval(kStepMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ReplayReceiver::Step);
}

ReplayReceiver::~ReplayReceiver() {
    CloseSimPty(pty_);
}

bool ReplayReceiver::Start(QString* error) {
    if (!OpenSimPty(pty_, 115200, error)) return false;
    sincePlay_.start();
    timer_.start();
    return true;
}

qint64 ReplayReceiver::PlayedMs() const {
    const qint64 running = paused_ || !sincePlay_.isValid() ? 0 : sincePlay_.elapsed();
    return playedBeforeMs_ + qint64(double(running) * speed_);
}

void ReplayReceiver::SetPaused(bool paused) {
    if (paused == paused_) return;
    if (paused) playedBeforeMs_ = PlayedMs();
    paused_ = paused;
    if (!paused) sincePlay_.restart();
}

void ReplayReceiver::Step() {
    if (pty_.masterFd < 0) return;
    // What the program writes (version queries and commands) goes nowhere.
    char drop[1024];
    while (read(pty_.masterFd, drop, sizeof drop) > 0) {
    }
    if (!paused_) {
        const qint64 now = PlayedMs();
        while (next_ < epochs_.size() && epochs_[next_].atMs <= now) {
            const qsizetype from = epochs_[next_].offset;
            const qsizetype to = next_ + 1 < epochs_.size() ? epochs_[next_ + 1].offset : recording_.size();
            pending_ += QByteArrayView(recording_).sliced(from, to - from);
            ++next_;
        }
    }
    Flush();
    if (IsFinished() && !finishedSignalled_) {
        finishedSignalled_ = true;
        emit Finished();
    }
}

void ReplayReceiver::Flush() {
    while (!pending_.isEmpty()) {
        const ssize_t n = write(pty_.masterFd, pending_.constData(), size_t(pending_.size()));
        if (n <= 0) return;  // the terminal is full: the rest goes with the next step
        sent_ += n;
        pending_.remove(0, n);
    }
}
