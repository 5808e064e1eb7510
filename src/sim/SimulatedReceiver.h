#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/SimFraming.h"
#include "sim/SimQueries.h"
#include "sim/SimTty.h"

struct SimProfile;

struct SimOptions {
    QString family = "generic";
    int baud = 9600;      // the receiver's own UART rate
    double rateHz = 1.0;  // epochs per second (1 or 10)
    QString link;         // when set, a symlink to the pty slave is made here
    bool sirfBinary = false;
    int ttffSeconds = 5;
};

// A GNSS receiver on the far end of a pseudo-terminal. The host opens SlavePath() like any
// serial port; the receiver reads the rate the host set on the tty and, when it differs from
// its own, the host gets what a mismatched UART would deliver (and the receiver hears the
// host's commands the same way). A worker thread sends one burst per epoch and answers
// commands as the family profile says.
class SimulatedReceiver {
public:
    explicit SimulatedReceiver(SimOptions options);
    ~SimulatedReceiver();
    SimulatedReceiver(const SimulatedReceiver&) = delete;
    SimulatedReceiver& operator=(const SimulatedReceiver&) = delete;

    // Opens the pty and starts the worker; returns at once.
    bool Start(QString* error = nullptr);
    void Stop();
    bool IsRunning() const { return worker_.joinable(); }

    QString SlavePath() const;  // the link path when one was asked for, else the pty itself
    QString PtyPath() const;

    int DeviceBaud() const;
    int HostBaud() const;  // the rate the host last set on the tty, as the receiver saw it
    bool InSirfBinary() const;
    QString Family() const;
    qint64 EpochCount() const { return epochs_; }

    QByteArray ReceivedFromHost() const;  // everything the host wrote, as written
    QByteArray HeardFromHost() const;     // the same as the receiver's UART decoded it
    void ClearReceivedFromHost();
    int BadChecksumFrames() const { return badChecksumFrames_; }

    bool SetFamily(const QString& family);  // false for an unknown family
    void SetDeviceBaud(int baud);
    void SetSirfBinary(bool on);
    void SetRateHz(double rateHz);
    void SetTtffSeconds(int seconds);
    // Starts over: no fix for the next ttffSeconds.
    void Restart();
    // The receiver sends these bytes as one burst of its own (replies of tests' own making).
    void SendBurst(const QByteArray& bytes);

private:
    using SystemClock = std::chrono::system_clock;

    void Run();
    void EmitEpoch(qint64 epochMs);
    void ReadHost();
    void HandleMessage(const SimHostMessage& message);
    void WriteBurst(const QByteArray& bytes);
    void DropStaleInput(SystemClock::time_point now);
    void TrackHostOpens();
    void Wake();

    SimOptions options_;
    SimPty pty_;
    int wakePipe_[2] = {-1, -1};
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> epochs_{0};
    std::atomic<int> hostBaud_{0};
    std::atomic<int> badChecksumFrames_{0};

    mutable std::mutex mutex_;  // guards what follows
    const SimProfile* profile_ = nullptr;
    int deviceBaud_ = 9600;
    bool sirfBinary_ = false;
    double rateHz_ = 1.0;
    int ttffSeconds_ = 5;
    qint64 startMs_ = 0;  // UTC ms of the last (re)start
    QByteArray receivedFromHost_;
    QByteArray heardFromHost_;
    QList<QByteArray> outbox_;  // bursts handed over by other threads

    // Worker-only state.
    SimHostInput input_;
    SimQueryResponder queries_;
    SystemClock::time_point lastEmptyInput_;
    QString linkPath_;
    int inotifyFd_ = -1;  // opens and closes of the slave by a host
    int hostOpens_ = 0;
};
