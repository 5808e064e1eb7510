/*
 * Runs one NTRIP caster session at a time on a Qt thread of its own. TCasterThread is the handle
 * used from other threads: Resume claims running_ and queues StartRun to the CasterWorker living
 * on thread_, Stop queues StopRun, and the destructor runs Shutdown and waits for it. The worker
 * goes from Connecting to either SourceTable or Login, and from Login to Streaming, reusing one
 * single-shot deadline timer as the connect time-out, the reply time-out and the stall watchdog.
 * Every end of a run passes through EndRun, which sets the run and link states and the last error,
 * clears running_ and emits RunEnded. Mount points, the last GGA, the sink, the error and the
 * monitor are shared with other threads under owner_.mutex_.
 */
#include "rtk/CasterThread.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

// The part of the caster thread that lives on it: the socket and its timers.
class CasterWorker : public QObject {
public:
    explicit CasterWorker(TCasterThread& owner) : owner_(owner) {}

    void StartRun(const CasterJob& job);
    void StopRun();
    void Shutdown();

private:
    enum class Phase { Idle, Connecting, SourceTable, Login, Streaming };
    void EnsureSocket();
    void OnConnected();
    void OnReadyRead();
    void OnClosed();
    void FinishSourceTable();
    void StartStreaming(const QByteArray& first);
    void Forward(QByteArray data);
    void SendGga();
    void EndRun(int state, int linkState, const QString& error = {});
    void State(int state) { owner_.runState_ = state; }

    TCasterThread& owner_;
    CasterJob job_;
    Phase phase_ = Phase::Idle;
    QTcpSocket* socket_ = nullptr;
    QTimer* deadline_ = nullptr;  // connecting, the reply, and the stall watchdog
    QTimer* ggaTimer_ = nullptr;
    // Collects the caster's reply until streaming begins; it is parsed as a whole on each read.
    QByteArray received_;
    bool chunked_ = false;
    // Decodes the stream body only when the login reply announced chunked transfer.
    ChunkedDecoder dechunk_;
};

void CasterWorker::EnsureSocket() {
    // Created on the first run, which arrives through a queued call, so the socket and timers are
    // made on the worker thread as children of the worker.
    if (socket_) return;
    socket_ = new QTcpSocket(this);
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    ggaTimer_ = new QTimer(this);
    connect(socket_, &QTcpSocket::connected, this, [this] { OnConnected(); });
    connect(socket_, &QTcpSocket::readyRead, this, [this] { OnReadyRead(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { OnClosed(); });
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
        // An error is handled as a close only when the socket is no longer connected.
        if (socket_->state() != QAbstractSocket::ConnectedState) OnClosed();
    });
    connect(deadline_, &QTimer::timeout, this, [this] {
        // The same time-out means something different in each phase.
        switch (phase_) {
            case Phase::Connecting:
                EndRun(NsConnecting, LinkFailed,
                       QStringLiteral("no connection within %1 ms").arg(job_.connectTimeoutMs));
                break;
            case Phase::SourceTable:
                // Running out of time while reading the source table is not a failure in itself:
                // whatever arrived is parsed and judged by whether it contains the end line.
                FinishSourceTable();
                break;
            case Phase::Login:
                EndRun(NsNoIcy, LinkFailed, QStringLiteral("no answer to the login"));
                break;
            case Phase::Streaming:
                EndRun(NsAborted, LinkReadFailure,
                       QStringLiteral("no corrections for %1 s").arg(job_.stallMs / 1000));
                break;
            case Phase::Idle:
                break;
        }
    });
    connect(ggaTimer_, &QTimer::timeout, this, [this] { SendGga(); });
}

void CasterWorker::StartRun(const CasterJob& job) {
    EnsureSocket();
    job_ = job;
    received_.clear();
    chunked_ = false;
    // A fresh decoder keeps a half-read chunk from an earlier run from leaking into this one.
    dechunk_ = ChunkedDecoder();
    ++owner_.runCounter_;
    State(NsConnecting);
    if (job.runMode == RmNone) {
        // With no run mode the run ends at once and keeps the current link state.
        EndRun(NsConnecting, owner_.linkState_);
        return;
    }
    // Drops any connection left from before so the new connect starts clean.
    socket_->abort();
    owner_.linkState_ = LinkConnecting;
    phase_ = Phase::Connecting;
    deadline_->start(job.connectTimeoutMs);
    socket_->connectToHost(job.address.trimmed(), job.port);
}

void CasterWorker::OnConnected() {
    // A connected signal that arrives after a time-out or a stop is ignored.
    if (phase_ != Phase::Connecting) return;
    State(NsConnected);
    const QString host = job_.address.trimmed() + u':' + QString::number(job_.port);
    if (job_.runMode == RmReloadSourceTable) {
        phase_ = Phase::SourceTable;
        {
            std::lock_guard lock(owner_.mutex_);
            // Cleared before the request, so a reload that fails leaves no names from an earlier
            // table.
            owner_.mountPoints_.clear();
        }
        socket_->write(SourceTableRequest(job_.version, host));
        State(NsQuerySourceTable);
        owner_.linkState_ = LinkReceiving;
        State(NsReceiveSourceTable);
    } else {
        phase_ = Phase::Login;
        State(NsLogIn);
        socket_->write(
            MountPointRequest(job_.version, host, job_.mountPoint, job_.user, job_.password));
        State(NsWaitIcy);
    }
    // From here on the deadline is the reply time-out.
    deadline_->start(job_.replyTimeoutMs);
}

void CasterWorker::OnReadyRead() {
    if (phase_ == Phase::Streaming) {
        Forward(socket_->readAll());
        return;
    }
    // Bounded: a caster that talks without end is cut off at the time-out.
    if (received_.size() < 4 * 1024 * 1024)
        received_ += socket_->readAll();
    else
        socket_->readAll();
    if (phase_ == Phase::SourceTable) {
        // The end line finishes the table at once instead of waiting for the time-out or the
        // close.
        if (received_.contains("ENDSOURCETABLE")) FinishSourceTable();
        return;
    }
    if (phase_ != Phase::Login) return;
    const LoginReply reply = ParseLoginReply(received_);
    switch (reply.answer) {
        case LoginAnswer::Incomplete:
            return;
        case LoginAnswer::Streaming:
            chunked_ = reply.chunked;
            // Bytes after the header already belong to the correction stream and are forwarded.
            StartStreaming(received_.mid(reply.headerBytes));
            return;
        case LoginAnswer::Unauthorized:
            EndRun(NsNoIcy, LinkFailed,
                   QStringLiteral("the caster refused the user id or password"));
            return;
        case LoginAnswer::SourceTable:
            EndRun(NsNoIcy, LinkFailed, QStringLiteral("the caster has no such mount point"));
            return;
        case LoginAnswer::Refused:
            EndRun(NsNoIcy, LinkFailed,
                   QStringLiteral("the caster answered \"%1\"")
                       .arg(QString::fromLatin1(reply.statusLine.left(80))));
            return;
        case LoginAnswer::Garbage:
            EndRun(NsNoIcy, LinkFailed, QStringLiteral("the answer is not from an NTRIP caster"));
            return;
    }
}

void CasterWorker::FinishSourceTable() {
    deadline_->stop();
    QByteArray table = received_;
    // A version 2 caster may send the table in chunks; the headers end at the empty line.
    const qsizetype headerEnd = table.indexOf("\r\n\r\n");
    // The header check is case-insensitive; only the body after the blank line goes through the
    // decoder, and the headers are kept so the parser still sees them.
    if (headerEnd >= 0 && table.left(headerEnd).toLower().contains("transfer-encoding: chunked")) {
        ChunkedDecoder decoder;
        table =
            table.left(headerEnd + 4) + decoder.Feed(QByteArrayView(table).sliced(headerEnd + 4));
    }
    const SourceTable parsed = ParseSourceTable(table);
    // The state becomes NsValidEnd only for a complete table that lists mount points; for example,
    // a complete but empty table stays at NsFoundEnd and ends with LinkFailed and "lists no mount
    // point".
    State(parsed.complete ? NsFoundEnd : NsNoEnd);
    if (parsed.complete && !parsed.mountPoints.isEmpty()) {
        std::lock_guard lock(owner_.mutex_);
        owner_.mountPoints_ = parsed.mountPoints;
        State(NsValidEnd);
    }
    const int state = owner_.runState_;
    EndRun(state, state == NsValidEnd ? LinkConnected : LinkFailed,
           state == NsValidEnd ? QString()
           : parsed.complete   ? QStringLiteral("the source table lists no mount point")
                               : QStringLiteral("the source table has no end line"));
}

void CasterWorker::StartStreaming(const QByteArray& first) {
    phase_ = Phase::Streaming;
    State(NsFoundIcy);
    owner_.linkState_ = LinkReceiving;
    emit owner_.StreamStarted();
    // The deadline now serves as the stall watchdog and is restarted by each forwarded piece of
    // data.
    deadline_->start(job_.stallMs);
    // The first second's GGA, then one every interval.
    SendGga();
    ggaTimer_->start(job_.ggaIntervalMs);
    // Forwarded only after the timers are set, so if the data breaks the chunk decoding, the
    // EndRun this causes stops them.
    if (!first.isEmpty()) Forward(first);
}

void CasterWorker::Forward(QByteArray data) {
    if (chunked_) {
        // The decoder can return nothing when only chunk framing arrived; in that case the
        // watchdog is not restarted.
        data = dechunk_.Feed(data);
        if (dechunk_.Failed()) {
            EndRun(NsAborted, LinkReadFailure, QStringLiteral("broken chunked encoding"));
            return;
        }
    }
    if (data.isEmpty()) return;
    deadline_->start(job_.stallMs);
    std::function<void(const QByteArray&)> sink;
    {
        std::lock_guard lock(owner_.mutex_);
        // The sink is copied under the lock and called outside it, so it may call methods that
        // take mutex_ without deadlocking.
        sink = owner_.sink_;
    }
    if (sink) sink(data);
    owner_.bytes_ += quint64(data.size());
    std::lock_guard lock(owner_.mutex_);
    // Fed under the lock because MonitorSnapshot copies the monitor from other threads.
    owner_.monitor_.Feed(data, QDateTime::currentMSecsSinceEpoch());
}

void CasterWorker::SendGga() {
    if (phase_ != Phase::Streaming) return;
    QByteArray gga;
    {
        std::lock_guard lock(owner_.mutex_);
        gga = owner_.lastGga_;
    }
    if (gga.isEmpty()) return;
    // The stored sentence gets CR LF appended here.
    socket_->write(gga + "\r\n");
    ++owner_.ggaSent_;
}

void CasterWorker::OnClosed() {
    switch (phase_) {
        case Phase::Connecting:
            EndRun(NsConnecting, LinkFailed, socket_->errorString());
            break;
        case Phase::SourceTable:
            FinishSourceTable();
            break;
        case Phase::Login: {
            // Whatever came before the close may still be an answer.
            const LoginReply reply = ParseLoginReply(received_);
            if (reply.answer == LoginAnswer::Unauthorized)
                EndRun(NsNoIcy, LinkFailed,
                       QStringLiteral("the caster refused the user id or password"));
            else
                EndRun(NsNoIcy, LinkFailed, QStringLiteral("the caster closed the connection"));
            break;
        }
        case Phase::Streaming:
            // Data still buffered at the close is forwarded first; Forward can end the run itself
            // when the chunk decoding breaks, hence the phase check.
            if (socket_->bytesAvailable() > 0) Forward(socket_->readAll());
            if (phase_ == Phase::Streaming)
                EndRun(NsAborted, LinkReadFailure,
                       QStringLiteral("the caster closed the connection"));
            break;
        case Phase::Idle:
            break;
    }
}

void CasterWorker::StopRun() {
    if (phase_ == Phase::Idle) return;
    // A requested stop ends with NsExit, LinkConnected and an empty error.
    EndRun(NsExit, LinkConnected);
}

void CasterWorker::EndRun(int state, int linkState, const QString& error) {
    // Idle is set first so that any close signal raised by the abort below finds OnClosed with
    // nothing to do.
    phase_ = Phase::Idle;
    if (deadline_) deadline_->stop();
    if (ggaTimer_) ggaTimer_->stop();
    if (socket_) socket_->abort();
    State(state);
    owner_.linkState_ = linkState;
    {
        std::lock_guard lock(owner_.mutex_);
        // An empty error on a normal end replaces the previous run's message.
        owner_.lastError_ = error;
    }
    owner_.running_ = false;
    emit owner_.RunEnded();
}

void CasterWorker::Shutdown() {
    if (phase_ != Phase::Idle) EndRun(NsExit, LinkIdle);
    // The socket is deleted on the worker thread; the timers go with the worker when the thread
    // finishes.
    delete socket_;
    socket_ = nullptr;
}

TCasterThread::TCasterThread(QObject* parent) : QObject(parent) {
    // The worker has no parent so it can be moved to thread_; deleteLater removes it once the
    // thread finishes.
    worker_ = new CasterWorker(*this);
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("TCasterThread"));
    thread_.start();
}

TCasterThread::~TCasterThread() {
    stopFlag_ = true;
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->Shutdown(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait(3000);
}

bool TCasterThread::Resume(const CasterJob& job) {
    bool expected = false;
    // Only one run at a time: while one is running, Resume returns false and queues nothing.
    if (!running_.compare_exchange_strong(expected, true)) return false;
    // stopFlag_ is set for every mode except RmReceiveRtcm.
    stopFlag_ = job.runMode != RmReceiveRtcm;
    runMode_ = job.runMode;
    QMetaObject::invokeMethod(
        worker_, [w = worker_, job] { w->StartRun(job); }, Qt::QueuedConnection);
    return true;
}

void TCasterThread::Stop() {
    stopFlag_ = true;
    // Queued, so the run ends later on the worker thread; WaitIdle can wait for that.
    QMetaObject::invokeMethod(
        worker_, [w = worker_] { w->StopRun(); }, Qt::QueuedConnection);
}

bool TCasterThread::WaitIdle(int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (running_ && clock.elapsed() < timeoutMs) QThread::msleep(5);
    return !running_;
}

QStringList TCasterThread::MountPoints() const {
    std::lock_guard lock(mutex_);
    return mountPoints_;
}

QString TCasterThread::LastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

void TCasterThread::SetLastGga(const QByteArray& gga) {
    std::lock_guard lock(mutex_);
    lastGga_ = gga;
}

void TCasterThread::SetChunkSink(std::function<void(const QByteArray&)> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

RtcmMonitor TCasterThread::MonitorSnapshot() const {
    std::lock_guard lock(mutex_);
    return monitor_;
}

void TCasterThread::ResetCounters() {
    std::lock_guard lock(mutex_);
    // Resets the byte and GGA counters together with the monitor, all under one lock.
    monitor_.Reset();
    bytes_ = 0;
    ggaSent_ = 0;
}
