#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QSerialPort;
class PortWriter;

// Line-error flags as the driver reports them, bit 0 "Frame" .. bit 7 "TxFull".
enum PortLineErrorFlag : uint32_t {
    LineErrFrame = 1u << 0,
    LineErrParity = 1u << 1,
    LineErrOverrun = 1u << 2,
    LineErrBreak = 1u << 3,
    LineErrIO = 1u << 4,
    LineErrMode = 1u << 5,
    LineErrRxOver = 1u << 6,
    LineErrTxFull = 1u << 7,
};
struct PortLineErrorReport {
    uint32_t flags = 0;
    QString text;  // "<ComError:" + names + ">" or "<Ok>"
};
QString PortLineErrorText(uint32_t flags);

// The monitor echo of a command sent to the receiver: hexadecimal for the binary dialects and
// for data that does not start with CR or a printable character, the text otherwise.
QByteArray SendEchoText(int receiverFamily, QByteArrayView data);

// Standard rates are set as such up to 115200; anything else is set as a custom rate.
bool IsStandardBaudRate(qint32 rate);
// The rates a serial port can be set to, custom ones included: from the slowest termios rate
// to the fastest that USB-serial bridges offer.
inline constexpr qint32 kMinPortBaud = 50;
inline constexpr qint32 kMaxPortBaud = 4000000;
constexpr bool IsUsablePortBaud(qint64 rate) {
    return rate >= kMinPortBaud && rate <= kMaxPortBaud;
}

// The one receiver port of the program (8N1, no flow control, RTS and DTR asserted while open).
class ReceiverPort : public QObject {
    Q_OBJECT
public:
    explicit ReceiverPort(QObject* parent = nullptr);
    ~ReceiverPort() override;

    void SetPortName(const QString& name);
    QString GetPortName() const;
    void SetPortBaud(qint32 rate);
    qint32 GetPortBaud() const;
    bool IsCustomRate() const;

    bool OpenPort(QString* error = nullptr);
    void ClosePort();
    bool IsOpen() const;

    void SetRTS(bool on);
    void SetDTR(bool on);
    bool IsRTSEnabled() const;
    bool IsDTREnabled() const;

    qint64 BytesWaiting() const;
    QByteArray ReadPort(qint64 count);
    // Drops whatever the driver holds in its input queue.
    void PurgeInput();

    // The single send operation. Safe from any thread and never waits for the line: the bytes
    // join the port's write queue, whose thread hands each call's bytes to the driver whole and
    // in the order of the calls. False when they cannot be sent at all (port closed, nothing
    // given, queue over its bound); a write that fails later is reported by WriteFailed.
    bool SendToReceiver(const QByteArray& data);

    // The echo of sent commands into the monitor (set for one console send at a time).
    void SetEchoEnabled(bool on) { echo_ = on; }
    bool EchoEnabled() const { return echo_; }
    void SetEchoSink(std::function<void(const QByteArray&)> sink) { echoSink_ = std::move(sink); }
    void SetFamilySource(std::function<int()> source) { familySource_ = std::move(source); }

    PortLineErrorReport PortLineErrors();

    // General-purpose lines of a USB bridge; false where no driver offers them.
    bool SetGpio01();
    bool SetGpio23(int mode);
    bool GetGpio23(int& lines);

    // Counters for the monitor of the link: bytes handed to the driver, and writes that were
    // accepted but failed later.
    quint64 BytesSent() const { return bytesSent_; }
    quint64 WriteFailures() const { return writeFailures_; }

signals:
    // Bytes are waiting in the driver: the receive pipeline reads exactly this many.
    void DataWaiting(qint64 count);
    // The device went away while open (unplugged).
    void PortLost(const QString& name);
    // Bytes accepted by SendToReceiver could not be written (time-out on a suspended or stuck
    // port, a device error, or the port closed first). Emitted on the port's thread.
    void WriteFailed(const QString& reason);

private:
    void CloseDevice();
    void Echo(const QByteArray& data);
    void OnPortError(int error);
    void TakeLineErrorCounters(uint32_t* flags);

    QSerialPort* port_;
    QString name_ = QStringLiteral("COM1");
    qint32 baud_ = 9600;
    std::atomic<bool> echo_{false};
    std::function<void(const QByteArray&)> echoSink_;
    std::function<int()> familySource_;
    std::unique_ptr<PortWriter> writer_;
    std::atomic<quint64> bytesSent_{0};
    std::atomic<quint64> writeFailures_{0};
    bool rts_ = true;
    bool dtr_ = true;
    bool lostReported_ = false;
    quint32 openCount_ = 0;  // tells a late loss notice of an earlier connection apart
    std::atomic<uint32_t> errorFlags_{0};  // gathered since the last PortLineErrors()
    int lineCounters_[5] = {};  // frame, parity, overrun, break, buffer overrun at the last look
};
