/*
 * Decides the fate of each correction chunk from the caster thread, using receiver facts and a
 * link flag that the window thread writes as atomics. A chunk for a receiver that takes
 * corrections goes to the send function while the link is open, then to the recording file when
 * one is open; other chunks are only counted. The file sits behind one mutex because recording is
 * started and stopped on the window thread while chunks arrive on the caster thread.
 */
#include "rtk/CorrectionInjection.h"

#include <QDateTime>
#include <QFileInfo>

bool ReceivesCorrections(ReceiverFamily family, bool rtk4671) {
    return family == FamRTK_DF || family == FamRTK || rtk4671;
}

CorrectionInjection::CorrectionInjection(std::function<bool(const QByteArray&)> sendToReceiver)
    : send_(std::move(sendToReceiver)) {}

CorrectionInjection::~CorrectionInjection() {
    StopRecording();
}

void CorrectionInjection::SetReceiver(ReceiverFamily family, bool rtk4671) {
    family_ = family;
    rtk4671_ = rtk4671;
}

void CorrectionInjection::ApplyCorrectionChunk(const QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    // dropped_ counts chunks, not bytes, unlike the other two counters.
    if (!ReceivesCorrections(ReceiverFamily(family_.load()), rtk4671_)) {
        ++dropped_;  // neither sent nor recorded
        return;
    }
    // Not framed, split or checked: the receiver decides what it can use.
    if (linkOpen_ && send_ && send_(bytes)) forwarded_ += quint64(bytes.size());
    // Taken after sending, so a slow disk never holds up the receiver, and held so that
    // StartRecording or StopRecording cannot swap or close the file in the middle of a write.
    std::lock_guard lock(fileMutex_);
    // A short write is not counted as recorded; the flush after each chunk keeps the file complete
    // up to the last chunk.
    if (file_.isOpen() && file_.write(bytes) == bytes.size()) {
        file_.flush();
        recorded_ += quint64(bytes.size());
    }
}

bool CorrectionInjection::StartRecording(const QString& path, QString* error) {
    std::lock_guard lock(fileMutex_);
    // A second StartRecording closes the earlier file before opening the new path.
    if (file_.isOpen()) file_.close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error) *error = file_.errorString();
        return false;
    }
    return true;
}

QString CorrectionInjection::StopRecording() {
    std::lock_guard lock(fileMutex_);
    if (!file_.isOpen()) return QString();
    file_.close();
    // Only the file name part is returned, for the "saved" message.
    return QFileInfo(file_.fileName()).fileName();
}

bool CorrectionInjection::IsRecording() const {
    std::lock_guard lock(fileMutex_);
    return file_.isOpen();
}

QString CorrectionInjection::DefaultFileName(const QDateTime& local) {
    return QStringLiteral("RTCM_") + local.toString(QStringLiteral("yyyyMMdd-HHmmss")) +
           QStringLiteral(".bin");
}

void CorrectionInjection::ResetCounters() {
    forwarded_ = 0;
    recorded_ = 0;
    dropped_ = 0;
}
