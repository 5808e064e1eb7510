/*
 * Runs the EPO upload as a timer-driven state machine over the session's callbacks. Start puts the
 * receiver and the port into binary mode and enters Settle. Step then waits out the settle ticks,
 * sends one packet and polls for its acknowledgement, while OnDataArrived checks early when bytes
 * arrive. An accepted acknowledgement sends the next packet at once, and the closing packet's
 * acknowledgement leads to Finish. A rejection, a timeout or Abort leads to Fail, and both endings
 * restore the port rate and echo, resume the live timers and emit Finished.
 */
#include "assist/MtkEpoTransfer.h"

#include "app/Clock.h"
#include "assist/MtkBinaryPacket.h"

namespace {
qint64 Now() {
    return Clock::Instance().TickMs();
}
}  // namespace

MtkEpoTransfer::MtkEpoTransfer(MtkEpoTransferHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &MtkEpoTransfer::Step);
}

// Zero before the first packet. While running it counts up to now, and after an end it stays fixed
// at endMs_.
double MtkEpoTransfer::ElapsedSeconds() const {
    if (startMs_ == 0) return 0;
    return double((endMs_ ? endMs_ : Now()) - startMs_) / 1000.0;
}

// The packet block must be exactly packageCnt packets of packetLength bytes. Returns true once the
// attempt has begun, even when the switch command could not be written, because Fail has then
// already emitted Finished.
bool MtkEpoTransfer::Start(const QByteArray& packets, const EpoGeometry& geometry) {
    if (IsRunning() || !geometry.IsValid() || packets.isEmpty() ||
        packets.size() != qsizetype(geometry.packageCnt) * geometry.packetLength)
        return false;
    packets_ = packets;
    packetLength_ = geometry.packetLength;
    pkNo_ = 0;
    // pkCnt_ is the index of the last packet: packageCnt 3 gives packets 0, 1 and 2, with 2 as the
    // closing one.
    pkCnt_ = geometry.packageCnt - 1;
    packetsSent_ = acknowledged_ = 0;
    startMs_ = endMs_ = 0;

    host_.pauseLiveTimers();
    const bool switched = host_.send(QByteArray(kMtkSwitchToBinary));
    host_.diagnostic(QStringLiteral("  (Tx_MTK_SWITCH_TO_BIN_115200):[%1]")
                         .arg(QString::fromLatin1(QByteArray(kMtkSwitchToBinary).trimmed())));
    host_.delay(100);
    savedBaud_ = host_.portBaud();
    host_.setPortBaud(kMtkBinaryBaud);
    host_.delay(100);
    reply_.clear();
    savedEcho_ = host_.echoEnabled();
    host_.setEcho(false);
    // Bytes that arrived before or during the baud change are dropped, so they cannot be taken for
    // an acknowledgement.
    host_.discardReceived();
    state_ = State::Settle;
    ticks_ = 0;
    emit Progress(0, pkCnt_);
    if (!switched) {
        Fail(QStringLiteral("EPO Port not writable !"));
        return true;
    }
    timer_.start(kSettlePeriodMs);
    return true;
}

void MtkEpoTransfer::Step() {
    ++ticks_;
    switch (state_) {
        case State::Settle:
            // Ten ticks of 50 ms give the receiver about half a second to settle, and the
            // ElapsedSeconds clock starts only then.
            if (ticks_ >= kSettleTicks) {
                state_ = State::SendPacket;
                startMs_ = Now();
            }
            break;
        case State::SendPacket:
            SendNextPacket();
            break;
        case State::AwaitAck:
            AwaitAck();
            break;
        case State::Idle:
        case State::Done:
            timer_.stop();
            break;
    }
}

void MtkEpoTransfer::OnDataArrived() {
    if (state_ == State::AwaitAck) AwaitAck();
}

void MtkEpoTransfer::SendNextPacket() {
    timer_.stop();
    if (pkNo_ > pkCnt_) {
        Finish();
        return;
    }
    const uint16_t sequence = pkNo_ == pkCnt_ ? kMtkClosingSequence : uint16_t(pkNo_);
    // The expected answers are the exact acknowledgement packets for this sequence, built once per
    // packet and searched for in the reply bytes.
    accepted_ = MtkEpoAckPacket(sequence, true);
    rejected_ = MtkEpoAckPacket(sequence, false);
    const QByteArray packet = packets_.mid(qsizetype(pkNo_) * packetLength_, packetLength_);
    if (!host_.send(packet)) {
        Fail(QStringLiteral("EPO Port not writable !"));
        return;
    }
    ++packetsSent_;
    sentAtMs_ = Now();
    state_ = State::AwaitAck;
    timer_.start(kPacketPeriodMs);
}

void MtkEpoTransfer::AwaitAck() {
    reply_ += host_.takeReceived();
    if (reply_.contains(accepted_)) {
        reply_.clear();
        ++acknowledged_;
        ++pkNo_;
        emit Progress(acknowledged_, pkCnt_);
        // The next packet goes out at once: nothing is gained by waiting for a tick.
        state_ = State::SendPacket;
        SendNextPacket();
        return;
    }
    if (reply_.contains(rejected_)) {
        Fail(QStringLiteral("EPO Terminate !"));
        return;
    }
    // An acknowledgement never comes in pieces larger than this; older bytes are kept only
    // for the diagnosis file, so bound them.
    if (reply_.size() > 64 * 1024) reply_.remove(0, reply_.size() - 64 * 1024);
    // The timeout counts from this packet's send time, so each packet gets the full ackTimeoutMs_.
    if (Now() - sentAtMs_ > ackTimeoutMs_) Fail(QStringLiteral("EPO Time out !"));
}

void MtkEpoTransfer::ReturnToNmea() {
    const QByteArray packet = MtkBackToNmeaPacket(uint32_t(savedBaud_));
    host_.send(packet);
    host_.diagnostic(QStringLiteral("  (Tx_MTK_BIN_BR_default):[%1]")
                         .arg(QString::fromLatin1(packet.toHex(' ').toUpper())));
    host_.delay(kBackToNmeaWaitMs);
    host_.setPortBaud(savedBaud_);
    host_.delay(100);
}

void MtkEpoTransfer::Finish() {
    endMs_ = Now();
    timer_.stop();
    state_ = State::Done;  // from here on an abort has nothing left to stop
    ReturnToNmea();
    host_.clearRxText();
    host_.discardReceived();
    host_.resumeLiveTimers();
    host_.setEcho(savedEcho_);
    MtkEpoTransferResult r;
    r.ok = true;
    r.packetsSent = packetsSent_;
    r.acknowledged = acknowledged_;
    r.seconds = ElapsedSeconds();
    emit Finished(r);
}

void MtkEpoTransfer::Fail(const QString& reason) {
    endMs_ = Now();
    // A failure before the first packet leaves startMs_ unset; setting it equal to endMs_ gives an
    // elapsed time of zero.
    if (startMs_ == 0) startMs_ = endMs_;
    timer_.stop();
    // The state becomes Idle before ReturnToNmea's event-running delays, so an Abort that arrives
    // during them finds nothing running.
    state_ = State::Idle;
    ReturnToNmea();
    if (host_.saveFailedReply) host_.saveFailedReply(reply_);
    reply_.clear();
    host_.setEcho(savedEcho_);
    host_.delay(100);
    // The receiver is back in NMEA at its rate, so the session carries on as before.
    host_.clearRxText();
    host_.discardReceived();
    host_.resumeLiveTimers();
    MtkEpoTransferResult r;
    r.reason = reason;
    r.packetsSent = packetsSent_;
    r.acknowledged = acknowledged_;
    r.failedPacket = pkNo_;
    r.seconds = ElapsedSeconds();
    emit Finished(r);
}

void MtkEpoTransfer::Abort(const QString& reason) {
    if (!IsRunning()) return;
    Fail(reason);
}
