#include "link/PortWriter.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace {

// However slow the line, a message is given up after this long.
constexpr qint64 kLongestWriteMs = 10 * 60 * 1000;

qint64 LineTimeMs(qint64 bytes, qint32 baud) {
    // 10 bits a byte on an 8N1 line.
    return baud > 0 ? bytes * 10 * 1000 / baud : 0;
}

int DriverOutputQueue(int fd) {
    int pending = 0;
    return ::ioctl(fd, TIOCOUTQ, &pending) == 0 ? pending : 0;
}

}  // namespace

PortWriter::PortWriter(Report report) : report_(std::move(report)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    thread_ = std::thread([this] { Run(); });
}

PortWriter::~PortWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        abort_ = true;
    }
    work_.notify_all();
    Wake();
    thread_.join();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void PortWriter::Attach(int fd, qint32 baud) {
    // The thread waits for the line with poll(): a write must never block it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    baud_ = baud;
    std::lock_guard lock(mutex_);
    fd_ = fd;
}

void PortWriter::Detach(int graceMs) {
    const QDeadlineTimer grace(graceMs);
    int fd;
    bool drained;
    {
        std::unique_lock lock(mutex_);
        fd = fd_;
        if (fd < 0) return;
        drained = idle_.wait_for(lock, std::chrono::milliseconds(graceMs),
                                 [this] { return IdleLocked(); });
    }
    // Then what the driver holds, while the line still moves.
    while (drained && DriverOutputQueue(fd) > 0 && !grace.hasExpired()) ::usleep(2000);

    std::deque<Job> dropped;
    {
        std::unique_lock lock(mutex_);
        fd_ = -1;
        abort_ = true;
        dropped.swap(queue_);
        Wake();
        // Prompt: the thread waits for the line together with the wake-up descriptor.
        idle_.wait(lock, [this] { return !busy_; });
        abort_ = false;
        queuedBytes_ = 0;
    }
    // A stuck line would hold the closing of the tty for as long as the driver's drain wait.
    if (DriverOutputQueue(fd) > 0) ::tcflush(fd, TCOFLUSH);
    for (const Job& job : dropped) {
        Outcome outcome;
        outcome.size = job.data.size();
        outcome.reason = QStringLiteral("the port closed before the bytes were sent");
        report_(outcome);
    }
}

PortWriter::Queued PortWriter::Enqueue(const QByteArray& data) {
    {
        std::lock_guard lock(mutex_);
        if (fd_ < 0) return Queued::NotOpen;
        if (queuedBytes_ > 0 && queuedBytes_ + data.size() > kMaxQueuedBytes) return Queued::Full;
        // The deadline counts from now and covers the line time of the bytes ahead, so on a
        // stuck port every message fails within its own bound instead of one after another.
        queuedBytes_ += data.size();
        const qint64 ms = kWriteSlackMs + LineTimeMs(queuedBytes_, baud_);
        queue_.push_back({data, QDeadlineTimer(std::min(ms, kLongestWriteMs))});
    }
    work_.notify_one();
    return Queued::Ok;
}

bool PortWriter::WaitUntilIdle(int ms) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return IdleLocked(); });
}

void PortWriter::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PortWriter::TakeWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &count, sizeof count);
}

void PortWriter::Run() {
    for (;;) {
        Job job;
        int fd;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stop_ || (!queue_.empty() && fd_ >= 0); });
            if (stop_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            fd = fd_;
            busy_ = true;
        }
        const Outcome outcome = WriteOne(fd, job);
        report_(outcome);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            queuedBytes_ = std::max<qsizetype>(0, queuedBytes_ - job.data.size());
        }
        idle_.notify_all();
    }
}

PortWriter::Outcome PortWriter::WriteOne(int fd, const Job& job) {
    Outcome out;
    out.size = job.data.size();
    const char* bytes = job.data.constData();
    bool hungUp = false;
    while (out.written < out.size) {
        if (abort_) {
            out.reason = QStringLiteral("the port closed before the bytes were sent");
            break;
        }
        const ssize_t n = ::write(fd, bytes + out.written, size_t(out.size - out.written));
        if (n > 0) {
            out.written += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            out.reason =
                QStringLiteral("write error: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            out.deviceError = true;
            break;
        }
        if (hungUp) {
            out.reason = QStringLiteral("the device stopped taking bytes");
            out.deviceError = true;
            break;
        }
        if (job.deadline.hasExpired()) {
            out.reason = QStringLiteral("the port took %1 of %2 bytes before the write time-out")
                             .arg(out.written)
                             .arg(out.size);
            break;
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd_, POLLIN, 0}};
        const qint64 wait = std::clamp<qint64>(job.deadline.remainingTime(), 1, INT_MAX);
        if (::poll(fds, 2, int(wait)) < 0 && errno != EINTR) {
            out.reason =
                QStringLiteral("poll error: %1").arg(QString::fromLocal8Bit(strerror(errno)));
            out.deviceError = true;
            break;
        }
        if (fds[1].revents & POLLIN) TakeWake();
        // Try once more: the write then tells what went wrong with the device.
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) hungUp = true;
    }
    out.ok = out.written == out.size;
    // The unsent rest of a message must not trail into the next one.
    if (!out.ok && out.written > 0) ::tcflush(fd, TCOFLUSH);
    return out;
}
