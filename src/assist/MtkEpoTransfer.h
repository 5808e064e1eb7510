#pragma once
// The EPO transfer into a MediaTek receiver: binary mode at 115200 baud, one numbered packet
// at a time against the receiver's acknowledgement, the closing packet, back to NMEA at the
// rate the port had, and the status query again.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "assist/EpoFile.h"

// What the transfer needs from the session.
struct MtkEpoTransferHost {
    std::function<bool(const QByteArray&)> send;  // the port's one writer
    std::function<int()> portBaud;
    std::function<void(int)> setPortBaud;
    std::function<void()> pauseLiveTimers;
    std::function<void()> resumeLiveTimers;
    // Bytes received since the last call (the receive ring, read while the live timers rest).
    std::function<QByteArray()> takeReceived;
    std::function<void()> discardReceived;
    std::function<void()> clearRxText;  // the text buffer the line cutter works on
    std::function<bool()> echoEnabled;
    std::function<void(bool)> setEcho;
    std::function<void(int ms)> delay;  // a wait that keeps events running
    // The reply since the last acknowledgement when a transfer fails (kept for diagnosis).
    std::function<void(const QByteArray&)> saveFailedReply;
    std::function<void(const QString&)> diagnostic;  // a line for the diagnostic memo
};

struct MtkEpoTransferResult {
    bool ok = false;
    QString reason;  // "EPO Terminate !", "EPO Time out !", ... when failed
    int packetsSent = 0;
    int acknowledged = 0;
    int failedPacket = 0;  // gPKNo at the failure
    double seconds = 0;
};

class MtkEpoTransfer : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Settle, SendPacket, AwaitAck, Done };

    static constexpr int kSettleTicks = 10;
    static constexpr int kSettlePeriodMs = 50;
    static constexpr int kPacketPeriodMs = 5;
    // 10000 ticks of the 5 ms timer.
    static constexpr int kDefaultAckTimeoutMs = 50000;
    static constexpr int kBackToNmeaWaitMs = 500;

    explicit MtkEpoTransfer(MtkEpoTransferHost host, QObject* parent = nullptr);

    // Starts a transfer of the prepared packets; false when one is running or there are none.
    bool Start(const QByteArray& packets, const EpoGeometry& geometry);
    // Ends a running transfer at once: the receiver goes back to NMEA at the port's rate.
    void Abort(const QString& reason);
    void SetAckTimeoutMs(int ms) { ackTimeoutMs_ = ms; }

    State CurrentState() const { return state_; }
    bool IsRunning() const { return state_ != State::Idle && state_ != State::Done; }
    int PacketNumber() const { return pkNo_; }       // gPKNo
    int LastPacketNumber() const { return pkCnt_; }  // gPKCnt
    int Acknowledged() const { return acknowledged_; }
    double ElapsedSeconds() const;

    // One timer step (public for tests that drive it).
    void Step();
    // Bytes came in: an awaited acknowledgement is looked for at once rather than at the next
    // tick.
    void OnDataArrived();

signals:
    void Progress(int acknowledged, int lastPacket);
    void Finished(const MtkEpoTransferResult& result);

private:
    void SendNextPacket();
    void AwaitAck();
    void ReturnToNmea();
    void Finish();
    void Fail(const QString& reason);

    MtkEpoTransferHost host_;
    QTimer timer_;
    State state_ = State::Idle;
    QByteArray packets_;
    int packetLength_ = 0;
    int pkNo_ = 0;
    int pkCnt_ = 0;
    int ticks_ = 0;
    int packetsSent_ = 0;
    int acknowledged_ = 0;
    QByteArray accepted_;
    QByteArray rejected_;
    QByteArray reply_;  // received since the last acknowledgement
    int savedBaud_ = 0;
    bool savedEcho_ = false;
    qint64 startMs_ = 0;
    qint64 sentAtMs_ = 0;
    qint64 endMs_ = 0;
    int ackTimeoutMs_ = kDefaultAckTimeoutMs;
};
