#pragma once
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The write side of the receiver port: a thread of its own writes queued messages to the open
// tty, one after another and each one whole, so a caller never waits for the line. A port whose
// output is suspended (XOFF seen by the adapter, a stuck driver, a peer that stops reading)
// costs the callers nothing: their messages fail at their deadline and are reported then.
class PortWriter {
public:
    struct Outcome {
        bool ok = false;
        qsizetype size = 0;        // bytes of the message
        qsizetype written = 0;     // bytes the driver took before the failure
        bool deviceError = false;  // the device refused them, rather than not taking them in time
        QString reason;            // why it failed
    };
    // Called on the writer thread for each finished message, and on the closing thread for
    // messages dropped when the port closes.
    using Report = std::function<void(const Outcome&)>;

    enum class Queued { Ok, NotOpen, Full };

    // Above this many waiting bytes a new message is refused (one message alone always fits).
    static constexpr qsizetype kMaxQueuedBytes = 256 * 1024;
    // A message may take this long beyond the line time of itself and the bytes ahead of it.
    static constexpr int kWriteSlackMs = 2000;

    explicit PortWriter(Report report);
    ~PortWriter();
    PortWriter(const PortWriter&) = delete;
    PortWriter& operator=(const PortWriter&) = delete;

    // The port was opened on this descriptor; writes go to it until Detach.
    void Attach(int fd, qint32 baud);
    // Before the descriptor is closed: gives what is queued, and what the driver still holds,
    // up to graceMs to leave, then drops the rest (reported as failed) and lets go of the
    // descriptor. Returns at once when nothing is pending.
    void Detach(int graceMs);
    // The line rate, for the deadlines of messages queued from now on.
    void SetBaud(qint32 baud) { baud_ = baud; }

    // Any thread. Ok when the message is queued behind the ones before it.
    Queued Enqueue(const QByteArray& data);
    // Waits up to ms for every queued message to be handed to the driver.
    bool WaitUntilIdle(int ms);

private:
    struct Job {
        QByteArray data;
        QDeadlineTimer deadline;
    };
    void Run();
    Outcome WriteOne(int fd, const Job& job);
    void Wake();
    void TakeWake();
    bool IdleLocked() const { return queue_.empty() && !busy_; }

    Report report_;
    mutable std::mutex mutex_;
    std::condition_variable work_;  // the thread waits for a message
    std::condition_variable idle_;  // Detach and WaitUntilIdle wait for the thread
    std::deque<Job> queue_;
    qsizetype queuedBytes_ = 0;  // queued and in progress
    int fd_ = -1;
    bool busy_ = false;  // the thread holds a message and uses the descriptor
    bool stop_ = false;
    std::atomic<bool> abort_{false};  // give up the message in progress
    int wakeFd_ = -1;                 // wakes the thread from its wait for the line
    std::atomic<qint32> baud_{9600};
    std::thread thread_;
};
