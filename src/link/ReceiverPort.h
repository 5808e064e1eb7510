#pragma once
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>
#include <functional>

class QSerialPort;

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

    // The single send operation: true only when every byte was written. Safe from any thread,
    // one writer at a time; blocks until the bytes were handed to the driver.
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

    // Counters for the monitor of the link.
    quint64 BytesSent() const { return bytesSent_; }

signals:
    // Bytes are waiting in the driver: the receive pipeline reads exactly this many.
    void DataWaiting(qint64 count);
    // The device went away while open (unplugged).
    void PortLost(const QString& name);

private:
    bool WriteOnPortThread(const QByteArray& data);
    void OnPortError(int error);
    void TakeLineErrorCounters(uint32_t* flags);

    QSerialPort* port_;
    QString name_ = QStringLiteral("COM1");
    qint32 baud_ = 9600;
    bool echo_ = false;
    std::function<void(const QByteArray&)> echoSink_;
    std::function<int()> familySource_;
    QMutex writeMutex_;
    quint64 bytesSent_ = 0;
    bool rts_ = true;
    bool dtr_ = true;
    bool lostReported_ = false;
    quint32 openCount_ = 0;     // tells a late loss notice of an earlier connection apart
    uint32_t errorFlags_ = 0;   // gathered since the last PortLineErrors()
    int lineCounters_[5] = {};  // frame, parity, overrun, break, buffer overrun at the last look
};
