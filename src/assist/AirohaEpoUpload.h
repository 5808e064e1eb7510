#pragma once
// Writes an EPO file into an Airoha receiver on a worker thread: per constellation a start
// packet, one packet per 72-byte record (Galileo and BeiDou add one zero record), and an end
// packet, 10 ms apart. The receiver acknowledges none of them. Writes go through the port's
// one writer, which is safe from any thread; the counters are read by the window's timer and
// completion is posted back to the thread that owns this object.
#include <QByteArray>
#include <QObject>
#include <atomic>
#include <functional>
#include <thread>

#include "assist/AirohaEpoFile.h"

struct AirohaUploadResult {
    bool ok = false;
    bool aborted = false;
    QString text;  // "Success : write to COM", "Fail : write to COM" and why
    int packets = 0;
    int records = 0;
    int writeFailures = 0;
    double seconds = 0;
};

class AirohaEpoUpload : public QObject {
    Q_OBJECT
public:
    static constexpr int kPacketGapMs = 10;

    // `send` is called from the worker thread.
    explicit AirohaEpoUpload(std::function<bool(const QByteArray&)> send,
                             QObject* parent = nullptr);
    ~AirohaEpoUpload() override;

    // Starts writing `data` as `kind` (a GR file is split and written as GPS, then GLONASS).
    // False while an upload runs, or when there is nothing to write.
    bool Start(EpoKind kind, const QByteArray& data);
    void Abort() { stop_ = true; }
    bool IsRunning() const { return running_; }
    void SetPacketGapMs(int ms) { gapMs_ = ms; }

    int RecordsWritten() const { return records_; }
    int RecordsTotal() const { return total_; }
    int WriteFailures() const { return failures_; }

signals:
    void Finished(const AirohaUploadResult& result);

private:
    struct Part {
        char letter;
        QByteArray data;
        bool zeroRecord;
    };
    void Run(QList<Part> parts);
    bool SendPart(const Part& part);
    bool Write(const QByteArray& packet);
    void Pause();

    std::function<bool(const QByteArray&)> send_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stop_{false};
    std::atomic<int> records_{0};
    std::atomic<int> total_{0};
    std::atomic<int> failures_{0};
    std::atomic<int> packets_{0};
    std::atomic<int> gapMs_{kPacketGapMs};
};
