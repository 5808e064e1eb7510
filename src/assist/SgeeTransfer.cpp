/*
 * Runs the SGEE transfer as a timer-driven state machine. Start builds the packet list, switches
 * receiver and port to the transfer rate and ticks once. The next tick, a second later, turns NMEA
 * output off and shortens the interval to 13 ms. Each later tick checks the port, reads the reply
 * to the sentence in flight, and sends the next sentence only after that acknowledgement. Finish
 * is reached on completion, rejection, silence, port loss or Abort; it builds the result and
 * restores rate, output, live timers and echo.
 */
#include "assist/SgeeTransfer.h"

#include "app/Clock.h"
#include "nmea/NmeaChecksum.h"

namespace {

QByteArray SirfSerialPort(int baud) {
    return WithChecksumCrLf("$PSRF100,1," + QByteArray::number(baud) + ",8,1,0");
}

}  // namespace

SgeeTransfer::SgeeTransfer(SgeeTransferHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
    timer_.setTimerType(Qt::PreciseTimer);  // the silence limits are counted in ticks
    connect(&timer_, &QTimer::timeout, this, &SgeeTransfer::Tick);
}

void SgeeTransfer::Log(const QString& text) {
    if (host_.log) host_.log(text);
}

double SgeeTransfer::SecondsSinceStart() const {
    return double(Clock::Instance().TickMs() - startMs_) / 1000.0;
}

// The receiver is told its new rate first and the port follows after it, 100 ms apart each way, so
// the switch sentence still goes out at the old rate.
bool SgeeTransfer::Start(const QByteArray& data, bool sirf5, bool highSpeed) {
    if (running_ || data.size() < kSgeeMinSize) return false;
    info_ = SgeeInfoOf(data.size(), sirf5);
    packets_ = BuildSgeePackets(data, sirf5);
    Log(QStringLiteral(" genSGEE_Packet() OK !"));
    running_ = true;
    finishing_ = false;
    highSpeed_ = highSpeed;
    index_ = 0;
    noAnswer_ = 0;
    acknowledged_ = 0;
    finished_ = notSupported_ = failed_ = aborted_ = false;
    emit Progress(0, int(packets_.size()));
    host_.pauseLiveTimers();
    savedBaud_ = host_.portBaud();
    const int speed = highSpeed ? 460800 : 115200;
    Log(highSpeed ? QStringLiteral("[HighSpeed]") : QStringLiteral("[LowSpeed]"));
    host_.send(SirfSerialPort(speed));
    host_.delay(100);
    host_.setPortBaud(speed);
    host_.delay(100);
    reply_.clear();
    ticks_ = 0;
    savedEcho_ = host_.echo();
    host_.setEcho(false);
    startMs_ = Clock::Instance().TickMs();
    timer_.setInterval(1000);
    timer_.start();
    // This first tick only logs; the upload itself begins a second later.
    Tick();
    return true;
}

void SgeeTransfer::Abort() {
    // finishing_ also shuts out ticks and a second Abort while Finish waits in its delays with the
    // event loop running.
    if (!running_ || finishing_) return;
    aborted_ = true;
    Finish();
}

void SgeeTransfer::Tick() {
    if (!running_ || finishing_) return;
    const int t = ticks_++;
    if (t == 0) {
        Log(QStringLiteral("gCntTmTx:%1, TmDiff[%2]")
                .arg(ticks_)
                .arg(Clock::Instance().TickMs() - startMs_));
        return;
    }
    if (t == 1) {
        // The receiver is quiet from here on, so its answers stand alone.
        host_.setNmeaOutput(false);
        // Elapsed time counts from here, so the one-second settling pause is not included.
        startMs_ = Clock::Instance().TickMs();
        index_ = 0;
        finished_ = notSupported_ = failed_ = false;
        emit Progress(0, int(packets_.size()));
        Log(QStringLiteral("  Begin Upload SGEE to SiRF GPS .... "));
        reply_.clear();
        Log(QStringLiteral("gCntTmTx:%1, TmDiff[%2]").arg(ticks_).arg(0));
        timer_.setInterval(kTickMs);
        return;
    }
    if (!host_.portOpen()) {
        failed_ = true;  // the port went away: nothing more can be sent or heard
        Finish();
        return;
    }
    // An index_ of 0 means nothing is in flight yet, so the first pass sends packet 0 at once.
    if (index_ != 0) {
        reply_ += host_.takeReceived();
        // reply_ gathers bytes across ticks until an answer appears; SendNext clears it for each
        // sentence.
        if (reply_.contains(expectedAck_)) {
            Log(QStringLiteral("   [Ack  :%1]").arg(QString::fromLatin1(expectedAck_)));
            noAnswer_ = 0;
            ++acknowledged_;
        } else if (reply_.contains(expectedNack_)) {
            Log(QStringLiteral("   [NAck :%1]").arg(QString::fromLatin1(expectedNack_)));
            // Only the start sentence's rejection means the receiver has no SGEE support; any
            // other rejection counts as a failure.
            if (expectedNack_ == kSgeeStartRejection)
                notSupported_ = true;
            else
                failed_ = true;
            // A rejected piece ends the transfer here: nothing more goes after it.
            Finish();
            return;
        } else {
            ++noAnswer_;
            Log(QStringLiteral("   [TimeOut : %1]-[%2]")
                    .arg(noAnswer_, 2)
                    .arg(QString::fromLatin1(reply_.trimmed())));
        }
    }
    if (noAnswer_ == 0) {
        if (index_ >= packets_.size()) {
            emit Progress(int(packets_.size()), int(packets_.size()));
            Finish();
            return;
        }
        SendNext();
        return;
    }
    // Silence limit: more than 250 ticks at high speed or 600 at low speed, about 3.3 s or 7.8 s
    // at 13 ms per tick.
    if (noAnswer_ > (highSpeed_ ? kHighSpeedTicks : kLowSpeedTicks)) Finish();
}

void SgeeTransfer::SendNext() {
    emit Progress(index_, int(packets_.size()));
    reply_.clear();
    const QString elapsed = QString::asprintf("%4.2f Sec", SecondsSinceStart());
    emit Elapsed(elapsed);
    Log(elapsed);
    const SgeePacket& packet = packets_[index_];
    Log(QString::asprintf("(W_%.3d). [", index_) + QString::fromLatin1(packet.sentence) + ']');
    expectedAck_ = packet.ack;
    expectedNack_ = packet.nack;
    ++index_;
    if (!host_.send(packet.sentence + "\r\n")) {
        failed_ = true;  // the port would not take it
        Finish();
    }
}

void SgeeTransfer::Finish() {
    finishing_ = true;
    timer_.stop();
    SgeeTransferResult result;
    result.packetIndex = index_;
    result.packetsSent = index_;
    result.acknowledged = acknowledged_;
    result.notSupported = notSupported_;
    result.aborted = aborted_;
    result.seconds = SecondsSinceStart();
    // Order of precedence: no support, then abort, then rejection, port loss or silence; only a
    // run with none of these is ok.
    if (notSupported_) {
        result.text = QStringLiteral("[Error:%1]. Can not support AGPS function !").arg(index_);
    } else if (aborted_) {
        result.text = QStringLiteral("Process aborted [error:%1] !").arg(index_);
    } else if (failed_ || noAnswer_ != 0) {
        result.text = QStringLiteral("Process fail [error:%1], Please try again !").arg(index_);
    } else {
        result.ok = true;
        result.text = QStringLiteral("Update Complete !");
        emit Elapsed(QString::asprintf("%4.2f Sec", result.seconds));
        host_.delay(100);
    }
    Log(QStringLiteral("   [Finish : %1]  Total :%2").arg(index_).arg(result.text));
    // The receiver goes back to the rate it had and talks NMEA again, whatever happened.
    if (host_.send(SirfSerialPort(savedBaud_))) {
        host_.delay(100);
        host_.setPortBaud(savedBaud_);
        host_.delay(100);
    }
    host_.clearRxText();
    host_.delay(100);
    host_.setNmeaOutput(true);
    host_.resumeLiveTimers();
    host_.setEcho(savedEcho_);
    // running_ drops before Finished is emitted, so a handler may start a new transfer.
    running_ = false;
    finishing_ = false;
    emit Finished(result);
}
