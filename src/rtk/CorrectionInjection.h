#pragma once
// What happens to every piece of the correction stream: only RTK receivers get it, written to
// the receiver unchanged while its link is open, and recorded to the RTCM file while the NTRIP
// page records. Called on the caster thread: the receiver facts are handed in by the window
// thread whenever they change.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

#include "model/ReceiverFamily.h"

// Which receivers take corrections: the RTK families, and the dead-reckoning module's RTK
// variant.
bool ReceivesCorrections(ReceiverFamily family, bool rtk4671);

class CorrectionInjection {
public:
    // The port's one writer (safe from any thread); true when the bytes were taken.
    explicit CorrectionInjection(std::function<bool(const QByteArray&)> sendToReceiver);
    ~CorrectionInjection();

    // The connected receiver as identification knows it, and whether its link is open.
    void SetReceiver(ReceiverFamily family, bool rtk4671);
    void SetLinkOpen(bool open) { linkOpen_ = open; }

    // The rule for one chunk (any thread).
    void ApplyCorrectionChunk(const QByteArray& bytes);

    // The RTCM recording of the NTRIP page ("Log RTCM"): the file is created (replacing one
    // that exists); false when it cannot be.
    bool StartRecording(const QString& path, QString* error = nullptr);
    // Closes the file; returns its name without folder (empty when nothing was recorded).
    QString StopRecording();
    bool IsRecording() const;
    // "RTCM_yyyymmdd-hhmmss.bin" for the given local time.
    static QString DefaultFileName(const QDateTime& local);

    quint64 BytesForwarded() const { return forwarded_; }
    quint64 BytesRecorded() const { return recorded_; }
    quint64 ChunksDropped() const { return dropped_; }
    void ResetCounters();

private:
    std::function<bool(const QByteArray&)> send_;
    std::atomic<int> family_{FamUnknown};
    std::atomic<bool> rtk4671_{false};
    std::atomic<bool> linkOpen_{false};
    std::atomic<quint64> forwarded_{0};
    std::atomic<quint64> recorded_{0};
    std::atomic<quint64> dropped_{0};
    mutable std::mutex fileMutex_;
    QFile file_;
};
