#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "sim/SimDeadReckoning.h"
#include "sim/SimAirohaEpo.h"
#include "sim/SimEpoFaults.h"
#include "sim/SimAssist.h"
#include "sim/SimFraming.h"
#include "sim/SimMtkEpo.h"
#include "sim/SimQueries.h"
#include "sim/SimRestartState.h"
#include "sim/SimRtkCorrections.h"
#include "sim/SimSettingCommands.h"
#include "sim/SimTransmitQueue.h"
#include "sim/SimTty.h"

struct SimProfile;
struct SimCommandRule;

struct SimOptions {
    QString family = "generic";
    int baud = 9600;      // the receiver's own UART rate
    double rateHz = 1.0;  // epochs per second (1 or 10)
    QString link;         // when set, a symlink to the pty slave is made here
    bool sirfBinary = false;
    int ttffSeconds = 5;  // no fix for this long after the start
    // How long a fix takes after each kind of restart command, with its spread and seed.
    SimTtffSettings restartTtff;
    // When set, a factory reset puts the receiver back at this rate (as some modules do); by
    // default it keeps the rate it had.
    int factoryBaud = 0;
    // Dead-reckoning receivers: the speed source, the drive, a silent sensor, the time scale.
    SimDrSettings dr;
    // An RTK profile: how corrections turn its fix into RTK float and fixed.
    SimRtkTimings rtk;
    // Assistance data: faults to make in a transfer, and the MediaTek EPO data held at start.
    SimEpoFaults epoFaults;
    SimEpoHolding mtkEpoHolding;
    // Assistance data: the SGEE validity at the start (-1 none, -2 no GPS time) and after a
    // complete transfer, and the faults asked for (SimAssist.h).
    qint64 sgeeValidSeconds = -1;
    qint64 sgeeLoadedSeconds = 7 * 86400;
    SimAssistFaults assistFaults;
};

// A GNSS receiver on the far end of a pseudo-terminal. The host opens SlavePath() like any
// serial port; the receiver reads the rate the host set on the tty and, when it differs from
// its own, the host gets what a mismatched UART would deliver (and the receiver hears the
// host's commands the same way). A worker thread sends one burst per epoch and answers
// commands as the family profile says. Everything it sends goes through one transmit queue
// paced at its own baud rate and reaches the host in the small chunks of a USB serial adapter
// (SimTransmitQueue), so a reply takes its line time and arrives over several reads.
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
    void SetTtffSeconds(int seconds);                      // for the next Start() or Restart()
    void SetRestartTtff(const SimTtffSettings& settings);  // also starts the draws over
    // Starts over: no fix for the next ttffSeconds.
    void Restart();

    // Whether the receiver has a fix now (what its next epoch reports).
    bool HasFix() const;
    // The last restart a host command caused: its kind, when it happened (UTC ms; the
    // acknowledgement goes out then) and the TTFF drawn for it.
    std::optional<SimRestartRecord> LastRestart() const;
    int RestartCount(SimRestartKind kind) const;  // restarts of that kind since the start
    // Dead-reckoning receivers: the calibration as the receiver holds it, the parameter
    // writes ($PSTMSETPAR,1600) and calibration clears it obeyed.
    bool DrCalibrated() const;
    int DrParameterWrites() const;
    int DrCalibrationClears() const;
    // RTK profiles: the GGA quality the receiver reports now, and the RTCM 3 frames it took.
    int RtkQuality() const { return rtkQuality_; }
    quint64 RtcmFramesTaken() const { return rtcmGood_; }
    quint64 RtcmFramesDamaged() const { return rtcmBad_; }
    // Assistance data: what the receiver holds, whether it is in the MediaTek binary mode, and
    // the faults to make in the next transfers.
    SimEpoHolding MtkEpoHolding() const;
    bool InMtkBinary() const;
    int MtkEpoBadFrames() const;
    void SetEpoFaults(const SimEpoFaults& faults);
    // Airoha: what it holds per constellation (0 GPS, 1 GLONASS, 2 Galileo, 3 BeiDou), and the
    // upload packets it found broken.
    SimEpoHolding AirohaEpoHolding(int constellation) const;
    int AirohaEpoBadPackets() const;

    // Assistance data the receiver holds: SGEE validity (s; -1 none) and completed transfers,
    // HDB records taken (GNSS, BeiDou) and frames heard.
    qint64 SgeeValidSeconds() const;
    int SgeeTransfersCompleted() const;
    int SgeePiecesHeard() const;
    int HdbGnssRecords() const;
    int HdbBdsRecords() const;
    int HdbFramesHeard() const;
    void SetAssistFaults(const SimAssistFaults& faults);
    // The receiver queues these bytes as one burst of its own (replies of tests' own making).
    void SendBurst(const QByteArray& bytes);

private:
    using SteadyClock = std::chrono::steady_clock;

    struct HostWrite {
        SteadyClock::time_point at;
        qint64 end;  // bytesWritten_ after this write
    };

    void Run();
    void EmitEpoch(qint64 epochMs);
    void ReadHost();
    void HandleMessage(const SimHostMessage& message);
    void ObeySetting(const SimCommandRule& rule, const SimHostMessage& message);
    void ApplyDueRestart();
    void ApplyPendingBaud();
    bool HandleMtkEpoBinary(const QByteArray& heard);
    bool HandleMtkEpoLine(const SimHostMessage& message);
    void Transmit(const QByteArray& bytes);
    void SendDue(SteadyClock::time_point now);
    void WriteBacklog(SteadyClock::time_point now);
    void DropStaleInput(SteadyClock::time_point now);
    void TrackHost();
    bool HostListening() const { return inotifyFd_ < 0 || hostOpens_ > 0; }
    void Wake();
    void SetUpDeadReckoning();  // for the current profile (under the lock)

    SimOptions options_;
    SimPty pty_;
    int wakePipe_[2] = {-1, -1};
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> epochs_{0};
    std::atomic<int> hostBaud_{0};
    std::atomic<int> badChecksumFrames_{0};
    std::atomic<int> rtkQuality_{1};
    std::atomic<quint64> rtcmGood_{0};
    std::atomic<quint64> rtcmBad_{0};

    mutable std::mutex mutex_;  // guards what follows
    const SimProfile* profile_ = nullptr;
    int deviceBaud_ = 9600;
    bool sirfBinary_ = false;
    double rateHz_ = 1.0;
    int ttffSeconds_ = 5;
    SimRestartState restarts_;  // the fix over restarts
    SimDeadReckoning dr_;       // the car and the DR calibration
    QList<SimQueryRule> drQueries_;  // an ST DR receiver's version query, by speed source
    SimOutputRates rates_;      // which sentences each epoch has
    SimSgee sgee_;              // SGEE data and the transfer in progress
    SimHdb hdb_;                // HDB frames taken
    QByteArray receivedFromHost_;
    QByteArray heardFromHost_;
    QList<QByteArray> outbox_;  // bursts handed over by other threads
    SimMtkEpo mtkEpo_;
    SimAirohaEpo airohaEpo_;

    // Worker-only state.
    SimHostInput input_;
    SimQueryResponder queries_;
    SimRtkCorrections rtk_;
    SimTransmitQueue transmit_;
    qint64 outputEpoch_ = 0;          // epochs written, for sentences sent every N-th epoch
    std::optional<int> pendingBaud_;  // taken once the reply before it has left the line
    QByteArray backlog_;              // handed over by the adapter, not yet taken by the pty
    std::optional<SteadyClock::time_point> backlogStuckSince_;
    qint64 bytesWritten_ = 0;           // to the pty since the start
    std::deque<HostWrite> hostWrites_;  // writes the host may not have read yet
    QString linkPath_;
    int inotifyFd_ = -1;  // opens, closes and reads of the slave by a host
    int hostOpens_ = 0;
    std::optional<SteadyClock::time_point> unreadSince_;  // the first write since the host read
};
