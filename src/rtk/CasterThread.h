#pragma once
// The caster thread: all network input and output with the NTRIP caster. One run per Resume():
// it connects, then either fetches the source table or logs in to a mount point and streams the
// corrections until it is stopped, the caster drops the link or the stream stalls. The window
// thread reads its state, counters and mount points; corrections go straight from this thread
// to the chunk sink, which must be safe to call from it.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <functional>
#include <mutex>

#include "rtk/NtripProtocol.h"
#include "rtk/NtripStates.h"
#include "rtk/Rtcm3Frame.h"

class CasterWorker;

struct CasterJob {
    int runMode = RmNone;
    QString address;
    quint16 port = 0;
    QString user;
    QString password;
    QString mountPoint;
    NtripVersion version = NtripVersion::V1;
    int connectTimeoutMs = 2000;
    int replyTimeoutMs = 3000;  // the source table or the login answer
    int ggaIntervalMs = 10000;  // the receiver's GGA goes to the caster this often
    int stallMs = 10000;        // no byte for this long ends the stream
};

class TCasterThread : public QObject {
    Q_OBJECT
public:
    explicit TCasterThread(QObject* parent = nullptr);
    ~TCasterThread() override;

    // Starts a run (the thread must be idle). Returns false while a run is going on.
    bool Resume(const CasterJob& job);
    // The stop flag: a stream ends normally ("exit Ntrip"), a run still connecting ends too.
    void Stop();
    // Blocks until the run has ended or the time passed; true when idle.
    bool WaitIdle(int timeoutMs);

    bool IsRunning() const { return running_; }
    int RunMode() const { return runMode_; }
    int RunState() const { return runState_; }
    void SetRunState(int state) { runState_ = state; }
    int RunCounter() const { return runCounter_; }
    int LinkState() const { return linkState_; }
    void SetLinkState(int state) { linkState_ = state; }
    QStringList MountPoints() const;
    QString LastError() const;  // why the last run failed, for the monitor (no password in it)

    // The receiver's last GGA (without line end); sent to the caster while streaming.
    void SetLastGga(const QByteArray& gga);
    // Called on the caster thread with every piece of the correction stream, as received.
    void SetChunkSink(std::function<void(const QByteArray&)> sink);

    quint64 BytesReceived() const { return bytes_; }
    quint64 GgaSent() const { return ggaSent_; }
    RtcmMonitor MonitorSnapshot() const;
    void ResetCounters();

signals:
    // Emitted on the caster thread; connect with a queued connection.
    void RunEnded();
    void StreamStarted();

private:
    friend class CasterWorker;
    QThread thread_;
    CasterWorker* worker_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopFlag_{true};
    std::atomic<int> runMode_{RmNone};
    std::atomic<int> runState_{NsCreate};
    std::atomic<int> runCounter_{0};
    std::atomic<int> linkState_{LinkIdle};
    std::atomic<quint64> bytes_{0};
    std::atomic<quint64> ggaSent_{0};
    mutable std::mutex mutex_;  // guards what follows
    QStringList mountPoints_;
    QString lastError_;
    QByteArray lastGga_;
    std::function<void(const QByteArray&)> sink_;
    RtcmMonitor monitor_;
};
