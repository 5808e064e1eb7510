#include "link/ReceiverPort.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

#include <QMetaObject>
#include <QSerialPort>
#include <QThread>
#include <algorithm>
#include <array>

#include "link/PortWriter.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaText.h"

namespace {

constexpr std::array<const char*, 8> kLineErrorNames = {
    "Frame", "Parity", "Overrun", "Break", "IO", "Mode", "RxOver", "TxFull",
};

constexpr std::array<qint32, 13> kStandardRates = {
    110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, 115200,
};

// Bounded like the driver's input queue: a notification never announces more than the receive
// ring holds, and what does not fit yet stays in the tty's own buffer until the next read.
constexpr qint64 kReadBufferSize = 10240;

// Closing gives pending writes this long to leave; what is still waiting then is dropped.
constexpr int kCloseGraceMs = 250;
// A rate change waits this long for queued commands (a baud-change command, say) to reach the
// driver, so they leave at the rate they were meant for.
constexpr int kRateChangeWaitMs = 100;

// A port refused for its lock is tried this many times more, this far apart.
constexpr int kLockRetries = 5;
constexpr unsigned long kLockRetryMs = 40;

// The line-error flag a QSerialPort error stands for; 0 for errors of the program's own doing.
uint32_t LineFlagForError(QSerialPort::SerialPortError error) {
    switch (error) {
        case QSerialPort::ReadError:
        case QSerialPort::WriteError:
        case QSerialPort::ResourceError:
            return LineErrIO;
        case QSerialPort::UnsupportedOperationError:
            return LineErrMode;
        default:
            return 0;
    }
}

}  // namespace

QString PortLineErrorText(uint32_t flags) {
    QStringList names;
    for (size_t bit = 0; bit < kLineErrorNames.size(); ++bit)
        if (flags & (1u << bit)) names << QString::fromLatin1(kLineErrorNames[bit]);
    if (names.isEmpty()) return QStringLiteral("<Ok>");
    // Names are separated by one space: "<ComError:Frame Overrun>".
    return QStringLiteral("<ComError:") + names.join(u' ') + u'>';
}

QByteArray SendEchoText(int receiverFamily, QByteArrayView data) {
    const bool binaryFamily = receiverFamily == FamUblox || receiverFamily == FamHED;
    bool textStart = true;
    if (!data.isEmpty()) {
        const auto first = static_cast<unsigned char>(data.front());
        textStart = first == '\r' || (first >= 32 && first <= 125);
    }
    if (binaryFamily || !textStart) {
        return QByteArray("  <") + ReceiverFamilyLabel(receiverFamily) + " CMD:[" + HexBytes(data) +
               "], Len:" + QByteArray::number(data.size()) + '>';
    }
    QByteArray text = data.toByteArray();
    text.replace("\r\n", "");
    return "  <" + text + '>';
}

bool IsStandardBaudRate(qint32 rate) {
    return std::find(kStandardRates.begin(), kStandardRates.end(), rate) != kStandardRates.end();
}

ReceiverPort::ReceiverPort(QObject* parent) : QObject(parent), port_(new QSerialPort(this)) {
    writer_ = std::make_unique<PortWriter>([this](const PortWriter::Outcome& outcome) {
        if (outcome.ok) {
            bytesSent_ += quint64(outcome.size);
            return;
        }
        ++writeFailures_;
        errorFlags_ |= outcome.deviceError ? LineErrIO : LineErrTxFull;
        QMetaObject::invokeMethod(
            this, [this, reason = outcome.reason] { emit WriteFailed(reason); },
            Qt::QueuedConnection);
    });
    connect(port_, &QSerialPort::readyRead, this, [this] {
        const qint64 waiting = port_->bytesAvailable();
        if (waiting > 0) emit DataWaiting(waiting);
    });
    connect(port_, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { OnPortError(int(error)); });
    // However the port comes to close, the writer lets go of the descriptor first.
    connect(port_, &QIODevice::aboutToClose, this, [this] { writer_->Detach(kCloseGraceMs); });
}

ReceiverPort::~ReceiverPort() {
    CloseDevice();
    disconnect(port_, nullptr, this, nullptr);
    writer_.reset();  // its thread reports to this object: gone before the object is
}

void ReceiverPort::CloseDevice() {
    writer_->Detach(kCloseGraceMs);
    if (port_->isOpen()) port_->close();
}

void ReceiverPort::SetPortName(const QString& name) {
    name_ = name;
}
QString ReceiverPort::GetPortName() const {
    return name_;
}

void ReceiverPort::SetPortBaud(qint32 rate) {
    if (rate <= 0) return;
    // QSerialPort sets the POSIX rates through termios and every other value as an exact custom
    // rate (termios2), so "standard" and "custom" differ only in how IsCustomRate labels them.
    // The baud detection changes the rate of the open port; a refused rate leaves the old one.
    if (port_->isOpen()) {
        writer_->WaitUntilIdle(kRateChangeWaitMs);
        if (!port_->setBaudRate(rate)) return;
    }
    baud_ = rate;
    writer_->SetBaud(rate);
}

qint32 ReceiverPort::GetPortBaud() const {
    return baud_;
}
bool ReceiverPort::IsCustomRate() const {
    return !IsStandardBaudRate(baud_);
}

bool ReceiverPort::OpenPort(QString* error) {
    if (port_->isOpen()) return true;
    port_->setPortName(name_);
    port_->setBaudRate(baud_);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->setReadBufferSize(kReadBufferSize);
    bool opened = port_->open(QIODevice::ReadWrite);
    // A program that has just closed the device drops its lock file a moment after the device,
    // and the kernel may already have given a pseudo-terminal's name to a new one: a refusal to
    // lock is tried again for a short while before the port counts as taken.
    for (int attempt = 0; !opened && attempt < kLockRetries &&
                          port_->error() == QSerialPort::PermissionError;
         ++attempt) {
        QThread::msleep(kLockRetryMs);
        opened = port_->open(QIODevice::ReadWrite);
    }
    if (!opened) {
        if (error) *error = port_->errorString();
        return false;
    }
    // Ptys and some adapters have no modem lines; that is no reason to refuse the port.
    port_->setRequestToSend(rts_);
    port_->setDataTerminalReady(dtr_);
    port_->clearError();
    ++openCount_;
    lostReported_ = false;
    errorFlags_ = 0;
    TakeLineErrorCounters(nullptr);
    writer_->Attach(int(port_->handle()), baud_);
    return true;
}

void ReceiverPort::ClosePort() {
    CloseDevice();
}

bool ReceiverPort::IsOpen() const {
    return port_->isOpen();
}

void ReceiverPort::SetRTS(bool on) {
    rts_ = on;
    if (port_->isOpen()) port_->setRequestToSend(on);
}

void ReceiverPort::SetDTR(bool on) {
    dtr_ = on;
    if (port_->isOpen()) port_->setDataTerminalReady(on);
}

bool ReceiverPort::IsRTSEnabled() const {
    return rts_;
}
bool ReceiverPort::IsDTREnabled() const {
    return dtr_;
}

qint64 ReceiverPort::BytesWaiting() const {
    return port_->isOpen() ? port_->bytesAvailable() : 0;
}

QByteArray ReceiverPort::ReadPort(qint64 count) {
    if (!port_->isOpen() || count <= 0) return {};
    return port_->read(count);
}

void ReceiverPort::PurgeInput() {
    if (port_->isOpen()) port_->clear(QSerialPort::Input);
}

bool ReceiverPort::SendToReceiver(const QByteArray& data) {
    if (data.isEmpty()) return false;
    const bool echo = echo_;  // the flag covers the call that was made while it was set
    switch (writer_->Enqueue(data)) {
        case PortWriter::Queued::NotOpen:
            return false;
        case PortWriter::Queued::Full:
            // Earlier bytes are still waiting for the line: the port is stuck or far too slow.
            errorFlags_ |= LineErrTxFull;
            return false;
        case PortWriter::Queued::Ok:
            break;
    }
    if (echo) {
        // The monitor belongs to the port's thread.
        if (QThread::currentThread() == thread()) {
            Echo(data);
        } else {
            QMetaObject::invokeMethod(
                this, [this, data] { Echo(data); }, Qt::QueuedConnection);
        }
    }
    return true;
}

void ReceiverPort::Echo(const QByteArray& data) {
    if (echoSink_) echoSink_(SendEchoText(familySource_ ? familySource_() : 0, data));
}

void ReceiverPort::OnPortError(int error) {
    const auto code = QSerialPort::SerialPortError(error);
    errorFlags_ |= LineFlagForError(code);
    if (code != QSerialPort::ReadError && code != QSerialPort::ResourceError) return;
    if (!port_->isOpen() || lostReported_) return;
    // A tty whose device went away (an unplugged adapter, a closed pty master) stays readable
    // and every read fails, so close it, but from the event loop rather than inside
    // QSerialPort's own notification.
    lostReported_ = true;
    const quint32 opened = openCount_;
    const QString name = name_;
    QMetaObject::invokeMethod(
        this,
        [this, opened, name] {
            if (opened != openCount_) return;  // reopened meanwhile: that is another connection
            CloseDevice();
            emit PortLost(name);
        },
        Qt::QueuedConnection);
}

void ReceiverPort::TakeLineErrorCounters(uint32_t* flags) {
    serial_icounter_struct counters{};
    // Ptys and some USB drivers keep no counters: then only QSerialPort's errors are reported.
    if (!port_->isOpen() || ::ioctl(port_->handle(), TIOCGICOUNT, &counters) != 0) return;
    const int now[5] = {counters.frame, counters.parity, counters.overrun, counters.brk,
                        counters.buf_overrun};
    static constexpr uint32_t kBits[5] = {LineErrFrame, LineErrParity, LineErrOverrun, LineErrBreak,
                                          LineErrRxOver};
    for (int i = 0; i < 5; ++i) {
        if (flags && now[i] != lineCounters_[i]) *flags |= kBits[i];
        lineCounters_[i] = now[i];
    }
}

PortLineErrorReport ReceiverPort::PortLineErrors() {
    // Like the driver's error query, reading the flags clears them.
    PortLineErrorReport report;
    report.flags = errorFlags_.exchange(0);
    TakeLineErrorCounters(&report.flags);
    report.text = PortLineErrorText(report.flags);
    return report;
}

// No Linux driver offers the bridge's general-purpose-line requests: they are refused.
bool ReceiverPort::SetGpio01() {
    return false;
}

bool ReceiverPort::SetGpio23(int mode) {
    Q_UNUSED(mode);
    return false;
}

bool ReceiverPort::GetGpio23(int& lines) {
    lines = 0;
    return false;
}
