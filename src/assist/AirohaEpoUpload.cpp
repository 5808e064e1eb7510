/*
 * Sends an EPO file to the receiver on a worker thread. `Start` splits the data into
 * per-constellation parts and counts the whole 72-byte records, then launches `Run`. For each
 * part, `SendPart` writes a start packet, the records and an end packet, with a `Pause` after
 * each. The atomic counters are shared with the owner's thread, and the result is posted back to
 * that thread, where the worker is joined and `Finished` is emitted.
 */
#include "assist/AirohaEpoUpload.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <chrono>

#include "assist/AirohaPacket.h"

AirohaEpoUpload::AirohaEpoUpload(std::function<bool(const QByteArray&)> send, QObject* parent)
    : QObject(parent), send_(std::move(send)) {
    qRegisterMetaType<AirohaUploadResult>();
}

// Setting `stop_` makes `SendPart` leave its record loop, so the join waits at most for the packet
// being written and its pause.
AirohaEpoUpload::~AirohaEpoUpload() {
    stop_ = true;
    if (worker_.joinable()) worker_.join();
}

bool AirohaEpoUpload::Start(EpoKind kind, const QByteArray& data) {
    if (running_) return false;
    QList<Part> parts;
    switch (kind) {
        case EpoKindGps:
            parts = {{'G', data, false}};
            break;
        case EpoKindGr: {
            const GrParts gr = SplitGrFile(data);
            // A GR file that does not split into whole sets sends nothing.
            if (gr.gps.isEmpty()) return false;
            parts = {{'G', gr.gps, false}, {'R', gr.glonass, false}};
            break;
        }
        case EpoKindGalileo:
            parts = {{'E', data, true}};
            break;
        case EpoKindBds:
            parts = {{'C', data, true}};
            break;
        case EpoKindUnknown:
            return false;
    }
    int total = 0;
    // Integer division: 7250 bytes give 100 records, and the last 50 bytes are never sent. Zero
    // records are not counted in the total.
    for (const Part& p : parts) total += int(p.data.size() / kAirohaEpoRecordSize);
    if (total == 0) return false;
    // A finished worker that is still joinable must be joined first, because assigning over a
    // joinable `std::thread` calls `std::terminate`.
    if (worker_.joinable()) worker_.join();
    records_ = failures_ = packets_ = 0;
    total_ = total;
    stop_ = false;
    running_ = true;
    worker_ = std::thread(&AirohaEpoUpload::Run, this, std::move(parts));
    return true;
}

void AirohaEpoUpload::Pause() {
    std::this_thread::sleep_for(std::chrono::milliseconds(gapMs_.load()));
}

bool AirohaEpoUpload::Write(const QByteArray& packet) {
    if (!send_(packet)) {
        ++failures_;
        return false;
    }
    ++packets_;
    return true;
}

// A failed data write is counted but does not end the part. Only a failed start or end packet, or
// a stop, returns false.
bool AirohaEpoUpload::SendPart(const Part& part) {
    // Without its start packet the receiver would take nothing: the part ends there.
    if (!Write(AirohaEpoStartPacket(part.letter))) return false;
    Pause();
    const int n = int(part.data.size() / kAirohaEpoRecordSize);
    for (int r = 0; r < n && !stop_; ++r) {
        if (Write(AirohaEpoDataPacket(QByteArrayView(part.data).sliced(
                qsizetype(r) * kAirohaEpoRecordSize, kAirohaEpoRecordSize))))
            ++records_;
        Pause();
    }
    if (stop_) return false;
    // The zero record is written for the Galileo and BDS parts only, and it does not advance
    // `records_`.
    if (part.zeroRecord) {
        Write(AirohaEpoDataPacket(QByteArray(kAirohaEpoRecordSize, '\0')));
        Pause();
    }
    if (!Write(AirohaEpoEndPacket(part.letter))) return false;
    Pause();
    // The end packet gets a double gap. 100 records at 10 ms therefore pause 103 times, about 1.03
    // s.
    Pause();
    return true;
}

void AirohaEpoUpload::Run(QList<Part> parts) {
    QElapsedTimer clock;
    clock.start();
    bool ok = true;
    for (const Part& part : parts) {
        if (!SendPart(part)) {
            ok = false;
            break;
        }
    }
    AirohaUploadResult r;
    r.aborted = stop_;
    r.writeFailures = failures_;
    // One failed data write anywhere is enough to make the upload a failure, even though every
    // part ran to its end.
    r.ok = ok && !r.aborted && r.writeFailures == 0;
    r.packets = packets_;
    r.records = records_;
    r.seconds = double(clock.elapsed()) / 1000.0;
    r.text = r.ok ? QStringLiteral("Success : write to COM")
             : r.aborted
                 ? QStringLiteral("Fail : write to COM (aborted)")
                 : QStringLiteral("Fail : write to COM (%1 writes failed)").arg(r.writeFailures);
    // Queued to the owner's thread. The join there waits for `Run` to return, and `running_` falls
    // only after that, so `Start` stays refused until `Finished` is emitted.
    QMetaObject::invokeMethod(
        this,
        [this, r] {
            if (worker_.joinable()) worker_.join();
            running_ = false;
            emit Finished(r);
        },
        Qt::QueuedConnection);
}
