#include "sim/SimulatedReceiver.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "sim/NmeaGenerator.h"
#include "sim/SimProfiles.h"
#include "sim/SirfBinary.h"
#include "sim/UartModel.h"

namespace {

constexpr int kMinBaud = 300;
constexpr int kMaxBaud = 4000000;
constexpr qsizetype kMaxKeptHostBytes = 4 * 1024 * 1024;
// Output the host has left unread for this long is dropped: a UART with no listener loses it.
// The age is that of the oldest unread byte, not how long the host's queue has been non-empty:
// a host that reads steadily behind a busy line always has some bytes waiting, all of them new.
constexpr auto kStaleInput = std::chrono::milliseconds(1500);
// How long output may wait for room in a full pty before it is dropped, as on a full line.
constexpr auto kWriteBudget = std::chrono::milliseconds(200);
// How soon a full pty is tried again.
constexpr auto kFullPtyRetry = std::chrono::milliseconds(5);

qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool PlausibleBaud(int baud) {
    return baud >= kMinBaud && baud <= kMaxBaud;
}

void AppendBounded(QByteArray& to, const QByteArray& bytes) {
    to += bytes;
    if (to.size() > kMaxKeptHostBytes) to.remove(0, to.size() - kMaxKeptHostBytes);
}

// "$PSRF100,<protocol>,<baud>,8,1,0*hh": protocol 0 is SiRF binary, 1 is NMEA.
bool ParseSirfSetSerialPort(QByteArrayView line, bool* binary, int* baud) {
    const qsizetype star = line.indexOf('*');
    const QList<QByteArray> fields =
        line.first(star < 0 ? line.size() : star).toByteArray().split(',');
    if (fields.size() < 3) return false;
    bool okProtocol = false, okBaud = false;
    const int protocol = fields[1].toInt(&okProtocol);
    const int rate = fields[2].toInt(&okBaud);
    if (!okProtocol || !okBaud || (protocol != 0 && protocol != 1) || !PlausibleBaud(rate))
        return false;
    *binary = protocol == 0;
    *baud = rate;
    return true;
}

using SettingHandler = SimCommandOutcome (*)(QByteArrayView, const SimPortSettings&);

SettingHandler SettingHandlerFor(SimCommandAction action) {
    static constexpr std::pair<SimCommandAction, SettingHandler> kHandlers[] = {
        {SimCommandAction::MtkSetBaud, SimMtkSetBaud},
        {SimCommandAction::MtkSetOutput, SimMtkSetOutput},
        {SimCommandAction::SirfSetOutput, SimSirfSetOutput},
        {SimCommandAction::PairSetBaud, SimPairSetBaud},
        {SimCommandAction::UbxPortConfig, SimUbxPortConfig},
        {SimCommandAction::HedPortConfig, SimHedPortConfig},
    };
    for (const auto& [a, handler] : kHandlers)
        if (a == action) return handler;
    return nullptr;
}

}  // namespace

SimulatedReceiver::SimulatedReceiver(SimOptions options) : options_(std::move(options)) {
    profile_ = FindSimProfile(options_.family);
    deviceBaud_ = options_.baud;
    sirfBinary_ = options_.sirfBinary;
    rateHz_ = options_.rateHz;
    ttffSeconds_ = options_.ttffSeconds;
    restarts_.SetSettings(options_.restartTtff);
    sgee_.Configure(options_.sgeeValidSeconds, options_.sgeeLoadedSeconds, options_.assistFaults);
    hdb_.Configure(options_.assistFaults);
    mtkEpo_.SetFaults(options_.epoFaults);
    mtkEpo_.SetHolding(options_.mtkEpoHolding);
    airohaEpo_.SetFaults(options_.epoFaults);
    if (profile_) SetUpDeadReckoning();
}

void SimulatedReceiver::SetUpDeadReckoning() {
    dr_ = SimDeadReckoning(profile_->dr, options_.dr);
    drQueries_.clear();
    if (profile_->dr == SimDrKind::St) {
        const QByteArray reply = "PSTMSETPAR,1500," + SimStDrVersion(options_.dr.source);
        drQueries_ = {{"$PSTMGETPAR,1500", SimNmeaSentence(reply)}};
    }
}

bool SimulatedReceiver::DrCalibrated() const {
    std::lock_guard lock(mutex_);
    return dr_.DrCalibrated();
}

int SimulatedReceiver::DrParameterWrites() const {
    std::lock_guard lock(mutex_);
    return dr_.ParameterWrites();
}

int SimulatedReceiver::DrCalibrationClears() const {
    std::lock_guard lock(mutex_);
    return dr_.CalibrationClears();
}

SimulatedReceiver::~SimulatedReceiver() {
    Stop();
}

bool SimulatedReceiver::Start(QString* error) {
    auto fail = [&](const QString& text) {
        if (error) *error = text;
        return false;
    };
    if (IsRunning()) return true;
    if (!profile_)
        return fail(QStringLiteral("unknown receiver family \"%1\" (known: %2)")
                        .arg(options_.family, SimProfileNames().join(", ")));
    if (!PlausibleBaud(options_.baud))
        return fail(QStringLiteral("baud rate %1 out of range").arg(options_.baud));
    if (!(options_.rateHz > 0 && options_.rateHz <= 50))
        return fail(QStringLiteral("output rate %1 Hz out of range").arg(options_.rateHz));

    QString ptyError;
    if (!OpenSimPty(pty_, options_.baud, &ptyError)) return fail(ptyError);
    rtk_ = SimRtkCorrections();
    rtk_.SetTimings(options_.rtk);
    if (pipe2(wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        CloseSimPty(pty_);
        return fail(QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno))));
    }
    if (!options_.link.isEmpty()) {
        const QFileInfo existing(options_.link);
        if (existing.isSymLink()) {
            ::unlink(QFile::encodeName(options_.link).constData());
        } else if (existing.exists()) {
            Stop();
            return fail(QStringLiteral("%1 exists and is not a link").arg(options_.link));
        }
        if (::symlink(QFile::encodeName(pty_.slavePath).constData(),
                      QFile::encodeName(options_.link).constData()) != 0) {
            const QString why = QString::fromLocal8Bit(strerror(errno));
            Stop();
            return fail(QStringLiteral("cannot link %1: %2").arg(options_.link, why));
        }
        linkPath_ = options_.link;
    }
    {
        std::lock_guard lock(mutex_);
        restarts_.PowerOn(NowMs(), ttffSeconds_);
        dr_.PowerOn(NowMs());
    }
    hostBaud_ = ReadTtyBaud(pty_.slaveFd);
    transmit_.Clear();
    outputEpoch_ = 0;
    pendingBaud_.reset();
    backlog_.clear();
    backlogStuckSince_.reset();
    bytesWritten_ = 0;
    hostWrites_.clear();
    // Whether a host holds the port open: like a UART nobody listens to, the receiver's
    // output is lost while the port is closed, so a host never reads bytes that went out
    // before it opened the port (at a rate it never set). Its reads tell how old the output
    // it has left unread is.
    inotifyFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ >= 0 &&
        inotify_add_watch(inotifyFd_, QFile::encodeName(pty_.slavePath).constData(),
                          IN_OPEN | IN_CLOSE | IN_ACCESS) < 0) {
        close(inotifyFd_);
        inotifyFd_ = -1;
    }
    hostOpens_ = 0;
    unreadSince_.reset();
    stop_ = false;
    worker_ = std::thread(&SimulatedReceiver::Run, this);
    return true;
}

void SimulatedReceiver::Stop() {
    if (worker_.joinable()) {
        stop_ = true;
        Wake();
        worker_.join();
    }
    CloseSimPty(pty_);
    if (inotifyFd_ >= 0) close(inotifyFd_);
    inotifyFd_ = -1;
    for (int& fd : wakePipe_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (!linkPath_.isEmpty()) {
        // Only our own link goes: someone may have pointed it elsewhere meanwhile.
        if (QFile::symLinkTarget(linkPath_) == pty_.slavePath)
            ::unlink(QFile::encodeName(linkPath_).constData());
        linkPath_.clear();
    }
}

QString SimulatedReceiver::SlavePath() const {
    return options_.link.isEmpty() ? pty_.slavePath : options_.link;
}

QString SimulatedReceiver::PtyPath() const {
    return pty_.slavePath;
}

int SimulatedReceiver::DeviceBaud() const {
    std::lock_guard lock(mutex_);
    return deviceBaud_;
}

int SimulatedReceiver::HostBaud() const {
    return hostBaud_;
}

bool SimulatedReceiver::InSirfBinary() const {
    std::lock_guard lock(mutex_);
    return sirfBinary_;
}

QString SimulatedReceiver::Family() const {
    std::lock_guard lock(mutex_);
    return profile_ ? profile_->name : options_.family;
}

QByteArray SimulatedReceiver::ReceivedFromHost() const {
    std::lock_guard lock(mutex_);
    return receivedFromHost_;
}

QByteArray SimulatedReceiver::HeardFromHost() const {
    std::lock_guard lock(mutex_);
    return heardFromHost_;
}

void SimulatedReceiver::ClearReceivedFromHost() {
    std::lock_guard lock(mutex_);
    receivedFromHost_.clear();
    heardFromHost_.clear();
}

bool SimulatedReceiver::SetFamily(const QString& family) {
    const SimProfile* profile = FindSimProfile(family);
    if (!profile) return false;
    std::lock_guard lock(mutex_);
    profile_ = profile;
    options_.family = profile->name;
    SetUpDeadReckoning();
    dr_.PowerOn(NowMs());
    return true;
}

void SimulatedReceiver::SetDeviceBaud(int baud) {
    if (!PlausibleBaud(baud)) return;
    std::lock_guard lock(mutex_);
    deviceBaud_ = baud;
}

void SimulatedReceiver::SetSirfBinary(bool on) {
    std::lock_guard lock(mutex_);
    sirfBinary_ = on;
}

void SimulatedReceiver::SetRateHz(double rateHz) {
    if (!(rateHz > 0 && rateHz <= 50)) return;
    {
        std::lock_guard lock(mutex_);
        rateHz_ = rateHz;
    }
    Wake();
}

void SimulatedReceiver::SetTtffSeconds(int seconds) {
    std::lock_guard lock(mutex_);
    ttffSeconds_ = qMax(0, seconds);
}

void SimulatedReceiver::SetRestartTtff(const SimTtffSettings& settings) {
    std::lock_guard lock(mutex_);
    restarts_.SetSettings(settings);
}

void SimulatedReceiver::Restart() {
    std::lock_guard lock(mutex_);
    restarts_.PowerOn(NowMs(), ttffSeconds_);
}

bool SimulatedReceiver::HasFix() const {
    std::lock_guard lock(mutex_);
    return restarts_.FixValidAt(NowMs());
}

std::optional<SimRestartRecord> SimulatedReceiver::LastRestart() const {
    std::lock_guard lock(mutex_);
    return restarts_.LastRestart();
}

int SimulatedReceiver::RestartCount(SimRestartKind kind) const {
    std::lock_guard lock(mutex_);
    return restarts_.Count(kind);
}

SimEpoHolding SimulatedReceiver::MtkEpoHolding() const {
    std::lock_guard lock(mutex_);
    return mtkEpo_.Holding();
}

bool SimulatedReceiver::InMtkBinary() const {
    std::lock_guard lock(mutex_);
    return mtkEpo_.InBinary();
}

int SimulatedReceiver::MtkEpoBadFrames() const {
    std::lock_guard lock(mutex_);
    return mtkEpo_.BadFrames();
}

void SimulatedReceiver::SetEpoFaults(const SimEpoFaults& faults) {
    std::lock_guard lock(mutex_);
    mtkEpo_.SetFaults(faults);
    airohaEpo_.SetFaults(faults);
}

SimEpoHolding SimulatedReceiver::AirohaEpoHolding(int constellation) const {
    std::lock_guard lock(mutex_);
    return airohaEpo_.Holding(qBound(0, constellation, 3));
}

int SimulatedReceiver::AirohaEpoBadPackets() const {
    std::lock_guard lock(mutex_);
    return airohaEpo_.BadPackets();
}

bool SimulatedReceiver::HandleMtkEpoBinary(const QByteArray& heard) {
    SimMtkEpo::Step step;
    {
        std::lock_guard lock(mutex_);
        if (!mtkEpo_.InBinary()) return false;
        step = mtkEpo_.OnBinaryBytes(heard);
        if (step.baud && PlausibleBaud(*step.baud)) deviceBaud_ = *step.baud;
    }
    if (step.baud) input_.Clear();
    Transmit(step.reply);
    return true;
}

bool SimulatedReceiver::HandleMtkEpoLine(const SimHostMessage& message) {
    std::optional<SimMtkEpo::Step> step;
    {
        std::lock_guard lock(mutex_);
        if (!profile_->mtkEpo) return false;
        step = mtkEpo_.OnNmeaLine(message.bytes);
        if (!step) return false;
        // Into binary mode at once: the NMEA still waiting to go out is dropped.
        if (step->baud && PlausibleBaud(*step->baud)) deviceBaud_ = *step->baud;
    }
    if (step->baud) {
        transmit_.DropWaiting();
        pendingBaud_.reset();
    }
    Transmit(step->reply);
    return true;
}

qint64 SimulatedReceiver::SgeeValidSeconds() const {
    std::lock_guard lock(mutex_);
    return sgee_.ValidSeconds();
}

int SimulatedReceiver::SgeeTransfersCompleted() const {
    std::lock_guard lock(mutex_);
    return sgee_.Completed();
}

int SimulatedReceiver::SgeePiecesHeard() const {
    std::lock_guard lock(mutex_);
    return sgee_.PiecesHeard();
}

int SimulatedReceiver::HdbGnssRecords() const {
    std::lock_guard lock(mutex_);
    return hdb_.GnssRecords();
}

int SimulatedReceiver::HdbBdsRecords() const {
    std::lock_guard lock(mutex_);
    return hdb_.BdsRecords();
}

int SimulatedReceiver::HdbFramesHeard() const {
    std::lock_guard lock(mutex_);
    return hdb_.FramesHeard();
}

void SimulatedReceiver::SetAssistFaults(const SimAssistFaults& faults) {
    std::lock_guard lock(mutex_);
    options_.assistFaults = faults;
    sgee_.Configure(sgee_.ValidSeconds(), options_.sgeeLoadedSeconds, faults);
    hdb_.Configure(faults);
}

void SimulatedReceiver::SendBurst(const QByteArray& bytes) {
    {
        std::lock_guard lock(mutex_);
        outbox_.append(bytes);
    }
    Wake();
}

void SimulatedReceiver::Wake() {
    if (wakePipe_[1] >= 0) {
        const char c = 1;
        [[maybe_unused]] ssize_t n = write(wakePipe_[1], &c, 1);
    }
}

void SimulatedReceiver::Run() {
    auto periodMs = [this] {
        std::lock_guard lock(mutex_);
        return qMax<qint64>(1, qRound64(1000.0 / rateHz_));
    };
    qint64 period = periodMs();
    qint64 next = (NowMs() / period + 1) * period;
    while (!stop_) {
        QList<QByteArray> outbox;
        {
            std::lock_guard lock(mutex_);
            outbox.swap(outbox_);
        }
        for (const QByteArray& burst : outbox) Transmit(burst);

        const qint64 p = periodMs();
        if (p != period) {
            period = p;
            next = (NowMs() / period + 1) * period;
        }
        ApplyDueRestart();
        qint64 now = NowMs();
        if (now >= next) {
            EmitEpoch(next);
            now = NowMs();
            next = (now / period + 1) * period;  // epochs missed while late are skipped
        }
        SendDue(SteadyClock::now());
        ApplyPendingBaud();

        // Sleep until the next epoch, a restart, the adapter's next chunk or another try at a
        // full pty, or until the host writes.
        qint64 until = next;
        {
            std::lock_guard lock(mutex_);
            if (const std::optional<qint64> due = restarts_.DueAtMs())
                until = std::min(until, *due);
        }
        const auto steadyNow = SteadyClock::now();
        auto wake = steadyNow + std::chrono::milliseconds(std::clamp<qint64>(until - now, 0, 100));
        if (!transmit_.IsEmpty()) wake = std::min(wake, transmit_.NextHandOver(DeviceBaud()));
        if (!backlog_.isEmpty()) wake = std::min(wake, steadyNow + kFullPtyRetry);
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::max(wake - steadyNow, SteadyClock::duration::zero()));
        const timespec timeout = {time_t(wait.count() / 1000000000),
                                  long(wait.count() % 1000000000)};
        pollfd fds[3] = {
            {pty_.masterFd, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
        if (ppoll(fds, inotifyFd_ >= 0 ? 3 : 2, &timeout, nullptr) < 0 && errno != EINTR) break;
        if (inotifyFd_ >= 0 && (fds[2].revents & POLLIN)) TrackHost();
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wakePipe_[0], drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) ReadHost();
        // The slave is held open here, so a hang-up is short-lived; do not spin on it.
        if (fds[0].revents & (POLLHUP | POLLERR)) usleep(10000);
    }
}

void SimulatedReceiver::EmitEpoch(qint64 epochMs) {
    // A receiver changing its rate sends nothing until it has; nor does one in binary mode.
    if (pendingBaud_ || InMtkBinary()) return;
    SimScenario scenario;
    SimNmeaFormat format;
    bool binary;
    double sinceStartS;
    int baud;
    SimOutputRates rates;
    bool deadReckoning;
    bool takesRtcm = false;
    {
        std::lock_guard lock(mutex_);
        deadReckoning = profile_->dr != SimDrKind::None;
        scenario.systems = profile_->systems;
        scenario.ttffSeconds = restarts_.TtffSeconds();
        format = profile_->format;
        format.byteBudget = SimEpochByteBudget(deviceBaud_, rateHz_);
        binary = sirfBinary_;
        sinceStartS = restarts_.SecondsSinceStart(epochMs);
        baud = deviceBaud_;
        rates = rates_;
        takesRtcm = profile_->takesRtcm;
    }
    // SiRF binary output comes once a second whatever the NMEA rate.
    if (binary && epochMs % 1000 != 0) return;
    // With more than a second of output still queued (replies on a slow line), the receiver
    // skips this epoch rather than fall further behind.
    if (transmit_.QueuedBytes() > baud / 10) return;
    format.order = rates.Filter(format.order, outputEpoch_++);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(epochMs, Qt::UTC);
    SimEpochState state = SimEpochAt(scenario, utc, sinceStartS);
    QByteArray drSentences;
    if (deadReckoning && !binary) {
        // The car's speed and heading are what the receiver measures.
        std::lock_guard lock(mutex_);
        const SimVehicleSample car = dr_.Advance(epochMs, state.fixValid);
        if (state.fixValid) state.speedKnots = car.speedKmh / 1.852;
        drSentences = dr_.Sentences();
    }
    if (takesRtcm) {
        rtkQuality_ = rtk_.Quality(NowMs());
        if (state.fixValid) state.fixQuality = rtkQuality_;
    }
    Transmit(binary ? GenerateSirfEpoch(state) : GenerateEpoch(state, format) + drSentences);
    ++epochs_;
}

void SimulatedReceiver::ApplyDueRestart() {
    std::optional<SimRestartOutcome> outcome;
    {
        std::lock_guard lock(mutex_);
        outcome = restarts_.TakeDue(NowMs());
        if (outcome && outcome->restarted && outcome->kind == SimRestartKind::Factory) {
            rates_ = SimOutputRates{};  // the default output again
            if (PlausibleBaud(options_.factoryBaud)) deviceBaud_ = options_.factoryBaud;
        }
    }
    if (!outcome) return;
    // The restart loses what waited in the transmitter; the sentence on the line is finished.
    if (outcome->restarted) {
        transmit_.DropWaiting();
        pendingBaud_.reset();
    }
    Transmit(outcome->ack);
}

void SimulatedReceiver::ApplyPendingBaud() {
    if (!pendingBaud_ || !transmit_.IsEmpty()) return;
    std::lock_guard lock(mutex_);
    deviceBaud_ = *pendingBaud_;
    pendingBaud_.reset();
}

void SimulatedReceiver::DropStaleInput(SteadyClock::time_point now) {
    if (inotifyFd_ >= 0) TrackHost();  // the host's latest reads
    // What the receiver wrote and the host has not read is the slave's input queue, the one
    // TCIFLUSH on the slave empties (the host's commands wait on the master's side, and the
    // receiver reads them at once); FIONREAD counts the part in the line discipline, which
    // holds the oldest bytes.
    int pending = 0;
    if (ioctl(pty_.slaveFd, FIONREAD, &pending) != 0) return;
    if (pending == 0) {
        hostWrites_.clear();
        unreadSince_.reset();
        return;
    }
    // Two lower bounds on the age of the oldest unread byte. The host has read everything
    // before byte (bytesWritten_ - pending), so the first write left holds a byte at least as
    // old (when the line discipline is full, older bytes wait in the pty behind it). And what
    // went out first after the host's last read is still unread.
    const qint64 readUpTo = bytesWritten_ - pending;
    while (!hostWrites_.empty() && hostWrites_.front().end <= readUpTo) hostWrites_.pop_front();
    SteadyClock::time_point oldest = now;
    if (!hostWrites_.empty()) oldest = hostWrites_.front().at;
    if (unreadSince_) oldest = std::min(oldest, *unreadSince_);
    if (now - oldest > kStaleInput) {
        tcflush(pty_.slaveFd, TCIFLUSH);
        hostWrites_.clear();
        unreadSince_.reset();
    }
}

void SimulatedReceiver::TrackHost() {
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t n = read(inotifyFd_, events, sizeof events);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(events + at);
            if (e->mask & (IN_ACCESS | IN_Q_OVERFLOW)) {
                unreadSince_.reset();  // the host read: the next write starts the clock
            } else if (e->mask & IN_OPEN) {
                ++hostOpens_;
            } else if (e->mask & IN_CLOSE) {
                hostOpens_ = std::max(0, hostOpens_ - 1);
                if (hostOpens_ == 0) {
                    // Nobody listens any more: what waits for the host is lost.
                    tcflush(pty_.slaveFd, TCIFLUSH);
                    hostWrites_.clear();
                    unreadSince_.reset();
                    backlog_.clear();
                    backlogStuckSince_.reset();
                }
            }
            at += ssize_t(sizeof(inotify_event)) + e->len;
        }
    }
}

void SimulatedReceiver::Transmit(const QByteArray& bytes) {
    transmit_.Enqueue(bytes, SteadyClock::now());
}

void SimulatedReceiver::SendDue(SteadyClock::time_point now) {
    if (transmit_.IsEmpty() && backlog_.isEmpty()) return;
    const int host = ReadTtyBaud(pty_.slaveFd);
    hostBaud_ = host;
    const int device = DeviceBaud();
    while (const std::optional<QByteArray> chunk = transmit_.TakeDue(now, device, host)) {
        // With nobody holding the port open, or the line hung up (B0), it is lost on the line.
        if (HostListening() && host > 0) backlog_ += *chunk;
    }
    WriteBacklog(now);
}

void SimulatedReceiver::WriteBacklog(SteadyClock::time_point now) {
    if (backlog_.isEmpty()) return;
    DropStaleInput(now);
    qsizetype written = 0;
    while (written < backlog_.size()) {
        const ssize_t n =
            write(pty_.masterFd, backlog_.constData() + written, size_t(backlog_.size() - written));
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // the pty is full
        }
    }
    if (written > 0) {
        bytesWritten_ += written;
        hostWrites_.push_back({now, bytesWritten_});
        if (!unreadSince_) unreadSince_ = now;
        backlog_.remove(0, written);
    }
    if (backlog_.isEmpty()) {
        backlogStuckSince_.reset();
    } else if (!backlogStuckSince_) {
        backlogStuckSince_ = now;
    } else if (now - *backlogStuckSince_ > kWriteBudget) {
        backlog_.clear();  // the host is not reading: lost, as on a full line
        backlogStuckSince_.reset();
    }
}

void SimulatedReceiver::ReadHost() {
    char buffer[4096];
    const ssize_t n = read(pty_.masterFd, buffer, sizeof buffer);
    if (n <= 0) return;
    const QByteArray raw(buffer, n);
    const int host = ReadTtyBaud(pty_.slaveFd);
    hostBaud_ = host;
    const int device = DeviceBaud();
    const QByteArray heard = host == device ? raw : ResampleUart(raw, host, device);
    {
        std::lock_guard lock(mutex_);
        AppendBounded(receivedFromHost_, raw);
        AppendBounded(heardFromHost_, heard);
    }
    if (HandleMtkEpoBinary(heard)) return;
    QByteArray text = heard;
    {
        // Airoha EPO packets are taken out here; the rest is NMEA input as ever.
        QByteArray reply;
        std::lock_guard lock(mutex_);
        if (profile_->airohaEpo) text = airohaEpo_.Filter(heard, &reply);
        if (!reply.isEmpty()) outbox_.append(reply);
    }
    for (const SimHostMessage& message : input_.Feed(text)) HandleMessage(message);
    bool rtk = false;
    {
        std::lock_guard lock(mutex_);
        rtk = profile_->takesRtcm;
    }
    if (rtk) {
        rtk_.Feed(heard, NowMs());
        rtcmGood_ = rtk_.GoodFrames();
        rtcmBad_ = rtk_.BadFrames();
    }
    // Version queries of the profile (any bytes, binary polls included); none in SiRF binary.
    const SimProfile* profile;
    bool binary;
    {
        std::lock_guard lock(mutex_);
        profile = profile_;
        binary = sirfBinary_;
    }
    if (!binary)
        for (const QByteArray& reply :
             queries_.Feed(drQueries_.isEmpty() ? profile->queries : drQueries_, heard))
            Transmit(reply);
}

void SimulatedReceiver::HandleMessage(const SimHostMessage& message) {
    const SimProfile* profile;
    bool binary;
    {
        std::lock_guard lock(mutex_);
        profile = profile_;
        binary = sirfBinary_;
    }
    if (message.kind == SimHostMessage::Kind::SirfFrame) {
        if (!binary) return;  // in NMEA mode binary input means nothing
        // A frame with a bad checksum is still obeyed (the program's stored 4800-baud
        // message 129 carries one), but counted so tests can notice.
        if (!message.checksumOk) ++badChecksumFrames_;
        const uint8_t id = uint8_t(message.bytes[0]);
        if (id == 0x81) {
            const std::optional<int> baud = SirfSwitchToNmeaBaud(message.bytes);
            if (!baud || !PlausibleBaud(*baud)) return;
            std::lock_guard lock(mutex_);
            sirfBinary_ = false;
            deviceBaud_ = *baud;
        } else if (id == 0x84 && !profile->sirfVersion.isEmpty()) {
            Transmit(SimSirfFrame(
                SirfSoftwareVersionPayload(profile->sirfVersion, profile->sirfCustomerVersion)));
        }
        return;
    }
    if (binary) return;
    // Assistance data: SGEE pieces (checked here, a bad checksum is rejected) and HDB frames.
    if (message.kind == SimHostMessage::Kind::NmeaLine && message.bytes.startsWith("$PSRF114,")) {
        QByteArray answer;
        {
            std::lock_guard lock(mutex_);
            answer = sgee_.OnLine(message.bytes, profile->sgee, NowMs());
        }
        if (!answer.isEmpty()) Transmit(answer);
        return;
    }
    if (message.kind == SimHostMessage::Kind::FletcherFrame && profile->hdb &&
        hdb_.Handles(message.bytes)) {
        QByteArray answer;
        {
            std::lock_guard lock(mutex_);
            answer = hdb_.OnFrame(message.bytes);
        }
        if (!answer.isEmpty()) Transmit(answer);
        return;
    }
    // Dead-reckoning commands, written without a checksum as ST receivers take them.
    {
        std::lock_guard lock(mutex_);
        if (dr_.OnCommand(message.bytes, NowMs())) return;
    }
    // Restart commands are taken as the family writes them, with or without a checksum.
    if (const SimRestartRule* restart = FindSimRestart(profile->restarts, message.bytes)) {
        std::lock_guard lock(mutex_);
        restarts_.OnCommand(*restart, NowMs());
        return;
    }
    const bool intact =
        message.kind == SimHostMessage::Kind::FletcherFrame || SimNmeaChecksumOk(message.bytes);
    if (!intact) return;
    if (message.kind == SimHostMessage::Kind::NmeaLine && HandleMtkEpoLine(message)) return;
    if (message.kind == SimHostMessage::Kind::NmeaLine && profile->airohaEpo) {
        std::optional<QByteArray> reply;
        {
            std::lock_guard lock(mutex_);
            reply = airohaEpo_.OnNmeaLine(message.bytes);
        }
        if (reply) {
            Transmit(*reply);
            return;
        }
    }
    const SimCommandRule* rule = FindSimCommand(*profile, message.bytes);
    if (!rule) return;
    switch (rule->action) {
        case SimCommandAction::Reply: {
            QByteArray reply;
            for (const QByteArray& body : rule->replies) reply += SimNmeaSentence(body);
            Transmit(reply);
            break;
        }
        case SimCommandAction::SirfSetSerialPort: {
            bool toBinary = false;
            int baud = 0;
            if (!ParseSirfSetSerialPort(message.bytes, &toBinary, &baud)) return;
            std::lock_guard lock(mutex_);
            sirfBinary_ = toBinary;
            deviceBaud_ = baud;
            break;
        }
        default:
            ObeySetting(*rule, message);
            break;
    }
}

void SimulatedReceiver::ObeySetting(const SimCommandRule& rule, const SimHostMessage& message) {
    const SettingHandler handler = SettingHandlerFor(rule.action);
    if (!handler) return;
    SimPortSettings now;
    {
        std::lock_guard lock(mutex_);
        now = {deviceBaud_, rateHz_, rates_};
    }
    const SimCommandOutcome outcome = handler(message.bytes, now);
    Transmit(outcome.reply);
    if (outcome.rates) {
        std::lock_guard lock(mutex_);
        rates_ = *outcome.rates;
    }
    if (outcome.baud) pendingBaud_ = *outcome.baud;
}
