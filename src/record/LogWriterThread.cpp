/*
 * A background writer that appends queued byte blocks to one file in hand-over order, so the
 * caller never waits on the disk. HandOver queues a block and wakes the thread; Run takes the head
 * block under the mutex, writes it with the lock released, then records the outcome and wakes
 * anyone waiting on idle_. A short write puts the unwritten tail back at the head and sets
 * failed_, which halts Run until HandOver or Drain clears it. Drain waits for the queue to empty
 * or fail, and Close waits for any block in hand before returning what stayed unwritten.
 */
#include "record/LogWriterThread.h"

#include <QFile>

namespace {
// Writes as much of the block as the file takes; returns how much that was.
qint64 WriteAll(QFile& file, const QByteArray& bytes, QString& reason) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        // A zero-byte write also ends the loop; otherwise it would spin forever on a file that
        // takes nothing.
        if (n <= 0) {
            reason = file.errorString();
            if (reason.isEmpty()) reason = QStringLiteral("the file took no more data");
            break;
        }
        done += n;
    }
    return done;
}
}  // namespace

// thread_ is the last member, so every other member exists before Run starts.
TLogThread::TLogThread(QObject* parent) : QObject(parent), thread_([this] { Run(); }) {}

TLogThread::~TLogThread() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so Run's wait predicate cannot miss it.
        end_ = true;
    }
    wake_.notify_all();
    // Blocks until Run returns, which happens only after the queued blocks are written or a write
    // fails.
    thread_.join();
    // Closed only after the join, because the writer may still be writing to it.
    if (file_) file_->close();
}

bool TLogThread::Open(const QString& path, QString* error) {
    std::lock_guard lock(mutex_);
    if (file_) {
        if (error) *error = QStringLiteral("a log file is already open");
        return false;
    }
    // Unbuffered: each write goes straight to the system, so a failure shows at that write and
    // a partial write tells exactly how much reached the file.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        if (error) *error = file->errorString();
        return false;
    }
    file_ = std::move(file);
    // Clears the failure state left over from a previous file.
    failed_ = failedBefore_ = false;
    error_.clear();
    written_ = 0;
    return true;
}

bool TLogThread::IsOpen() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void TLogThread::HandOver(LogBuffer&& block) {
    if (block.IsEmpty()) return;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(block));
        // Clearing failed_ lets Run's wait predicate pass again, so the queued blocks get another
        // try.
        failed_ = false;  // every hand-over is a new try after a failure
    }
    wake_.notify_one();
}

bool TLogThread::Drain(QString* error) {
    std::unique_lock lock(mutex_);
    if (!file_) {
        if (error) *error = QStringLiteral("no log file is open");
        // With no file, nothing can ever be written, so this succeeds only when nothing is queued.
        return pending_.empty();
    }
    if (failed_) {
        // Clears the failure and wakes the writer to retry the head block; the wait below then
        // waits for the outcome of that retry.
        failed_ = false;
        wake_.notify_one();
    }
    // holding_ also has to be false: an empty queue while the writer holds a block does not mean
    // the block is in the file yet.
    idle_.wait(lock, [this] { return failed_ || (pending_.empty() && !holding_); });
    if (failed_ && error) *error = error_;
    return !failed_;
}

LogBuffer TLogThread::Close() {
    std::unique_lock lock(mutex_);
    // After a failed write, the block in hand is back in pending_ once holding_ drops, so it is
    // included in the returned rest.
    idle_.wait(lock, [this] { return !holding_; });
    LogBuffer rest;
    // Joins the unwritten blocks into one, summing their lines; for example, blocks of 3 and 2
    // lines give one block of 5 lines.
    for (LogBuffer& block : pending_) {
        rest.bytes += block.bytes;
        rest.lines += block.lines;
    }
    pending_.clear();
    if (file_) {
        file_->close();
        file_.reset();
    }
    failed_ = failedBefore_ = false;
    return rest;
}

bool TLogThread::Failed() const {
    std::lock_guard lock(mutex_);
    return failed_;
}

QString TLogThread::LastError() const {
    std::lock_guard lock(mutex_);
    return error_;
}

qint64 TLogThread::WrittenBytes() const {
    std::lock_guard lock(mutex_);
    return written_;
}

qint64 TLogThread::PendingBytes() const {
    std::lock_guard lock(mutex_);
    qint64 total = 0;
    for (const LogBuffer& block : pending_) total += block.bytes.size();
    return total;
}

void TLogThread::SetWriteGate(std::function<void()> gate) {
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

void TLogThread::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return end_ || (!failed_ && file_ && !pending_.empty()); });
        // At the end, what is queued is still written unless the writing failed.
        if (failed_ || !file_ || pending_.empty()) break;
        LogBuffer block = std::move(pending_.front());
        pending_.pop_front();
        // Lets Drain and Close tell that a block has left the queue but its outcome is not yet
        // known.
        holding_ = true;
        // The file pointer and the gate are taken while still locked, so the write itself runs
        // unlocked; Close cannot reset file_ until holding_ drops.
        QFile* file = file_.get();
        const std::function<void()> gate = gate_;
        lock.unlock();

        if (gate) gate();
        QString reason;
        const qint64 done = WriteAll(*file, block.bytes, reason);

        lock.lock();
        holding_ = false;
        written_ += done;
        const bool ok = done == block.bytes.size();
        // Only the first complete write after a failure counts as recovered and raises
        // WriteRecovered.
        const bool recovered = ok && failedBefore_;
        if (ok) {
            failedBefore_ = false;
        } else {
            // The unwritten rest goes back to the head of the queue: the next try starts there.
            block.bytes.remove(0, done);
            pending_.push_front(std::move(block));
            failed_ = failedBefore_ = true;
            error_ = reason;
        }
        idle_.notify_all();
        if (ok && !recovered) continue;
        // Signals are emitted with the mutex released, so a slot connected directly can call this
        // object's locking methods without deadlocking.
        lock.unlock();
        if (ok)
            emit WriteRecovered();
        else
            emit WriteFailed(reason);
        lock.lock();
    }
}
