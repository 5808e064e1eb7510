#pragma once
// The SGEE transfer into a SiRF receiver: the receiver is switched to 115200 baud (460800 for
// "_SDK" firmware) with its NMEA output off, the sentences go out one at a time, each after the
// "$PSRF156" acknowledgement of the one before, and at the end the receiver gets its rate and
// output back, whatever happened.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

#include "assist/SgeePackets.h"

// What the transfer needs from the session; every member is set by the owner.
struct SgeeTransferHost {
    std::function<bool(const QByteArray&)> send;  // the port's one writer; false: not written
    std::function<QByteArray()> takeReceived;     // bytes received since the last call
    std::function<bool()> portOpen;
    std::function<int()> portBaud;
    std::function<void(int)> setPortBaud;
    std::function<void()> pauseLiveTimers;
    std::function<void()> resumeLiveTimers;
    std::function<void()> clearRxText;
    std::function<bool()> echo;
    std::function<void(bool)> setEcho;
    std::function<void(bool on)> setNmeaOutput;  // the SiRF NMEA output switch ($PSRF103)
    std::function<void(const QString&)> log;     // the window's log
    std::function<void(int ms)> delay;           // waits with the event loop running
};

struct SgeeTransferResult {
    bool ok = false;
    bool notSupported = false;
    bool aborted = false;
    QString text;  // the status line: "Update Complete !" or what went wrong
    int packetIndex = 0;
    int packetsSent = 0;
    int acknowledged = 0;
    double seconds = 0;
};

class SgeeTransfer : public QObject {
    Q_OBJECT
public:
    // Ticks without an answer before the transfer gives up, at each speed.
    static constexpr int kHighSpeedTicks = 250;
    static constexpr int kLowSpeedTicks = 600;
    static constexpr int kTickMs = 13;

    explicit SgeeTransfer(SgeeTransferHost host, QObject* parent = nullptr);

    // Starts sending `data`; false when a transfer runs already or the data is too short.
    bool Start(const QByteArray& data, bool sirf5, bool highSpeed);
    // Stops a running transfer; the receiver gets its rate and output back.
    void Abort();
    bool IsRunning() const { return running_; }

    // One timer tick (public so a test can step it).
    void Tick();

    int PacketCount() const { return int(packets_.size()); }
    const SgeeInfo& Info() const { return info_; }

signals:
    void Progress(int position, int maximum);
    void Elapsed(const QString& text);  // "%4.2f Sec"
    void Finished(const SgeeTransferResult& result);

private:
    void BeginUpload();
    void SendNext();
    void Finish();
    void Log(const QString& text);
    double SecondsSinceStart() const;

    SgeeTransferHost host_;
    QTimer timer_;
    QList<SgeePacket> packets_;
    SgeeInfo info_;
    bool running_ = false;
    bool finishing_ = false;
    bool highSpeed_ = false;
    int index_ = 0;     // next packet to send
    int noAnswer_ = 0;  // ticks in a row without an answer
    int ticks_ = 0;
    int acknowledged_ = 0;
    bool finished_ = false, notSupported_ = false, failed_ = false, aborted_ = false;
    qint64 startMs_ = 0;
    QByteArray reply_;
    QByteArray expectedAck_, expectedNack_;
    int savedBaud_ = 0;
    bool savedEcho_ = false;
};
