#pragma once
#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "record/LogBuffer.h"

class QFile;

// The log writer: a thread of its own that appends handed-over blocks to the open file, one
// write per block, so the window thread never waits on the disk.
//
// A block handed over while the writer is still busy with an earlier one queues up behind it:
// nothing is dropped or overwritten, and blocks reach the file in the order they were handed
// over. A failed write (disk full, file system gone) puts the unwritten rest back at the head of
// the queue and stops the writing until the next hand-over or Drain() tries again; WriteFailed
// tells the thread this object lives in.
class TLogThread : public QObject {
    Q_OBJECT
public:
    explicit TLogThread(QObject* parent = nullptr);
    // Ends the thread once what is queued is written (or a write failed) and closes the file.
    ~TLogThread() override;

    // Creates (truncates) the file the blocks go to; false, with the reason, when it cannot.
    bool Open(const QString& path, QString* error = nullptr);
    bool IsOpen() const;
    // Queues a block and wakes the writer; never waits for the disk.
    void HandOver(LogBuffer&& block);
    // Waits until every block handed over so far is in the file (true) or a write failed (false,
    // with the reason; the unwritten blocks stay queued and the file stays open). A writer that
    // had failed tries again first.
    bool Drain(QString* error = nullptr);
    // Closes the file and returns what had not been written (nothing after a successful Drain).
    LogBuffer Close();

    bool Failed() const;
    QString LastError() const;
    qint64 WrittenBytes() const;  // into the file since Open
    qint64 PendingBytes() const;  // handed over, not yet written

    // Test seam: runs on the writer thread before each block is written, so a test can hold the
    // writer back (a latch) while the producers go on.
    void SetWriteGate(std::function<void()> gate);

signals:
    void WriteFailed(const QString& reason);
    void WriteRecovered();  // a block was written after a failure

private:
    void Run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // the writer: a block arrived, a retry, or the end
    std::condition_variable idle_;  // waiters: a block was written or failed
    std::deque<LogBuffer> pending_;
    bool holding_ = false;  // the writer is writing a block it took from the queue
    bool failed_ = false;
    bool failedBefore_ = false;  // a failure not yet followed by a successful write
    bool end_ = false;
    QString error_;
    qint64 written_ = 0;
    std::unique_ptr<QFile> file_;
    std::function<void()> gate_;
    std::thread thread_;
};
