#pragma once
// Assistance data as the simulated receiver takes it: the SiRF SGEE pieces ("$PSRF114", each
// answered by "$PSRF156") and the HED HDB frames (F1 D9 0B 32 / 0B 33, each answered by an
// F1 D9 05 acknowledgement). Every piece is checked as the receiver would (checksum, sequence,
// byte count, size); the stored validity is what the status query reports.
#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>

// Faults a test asks for, by the number of the piece in the transfer (0: the first one the host
// sends); -1 for none.
struct SimAssistFaults {
    int dropAckAt = -1;     // that piece is taken but its answer is lost
    int corruptAckAt = -1;  // its answer arrives garbled (line noise)
    int rejectAt = -1;      // the receiver rejects it
};

enum class SimSgeeForm : uint8_t {
    None,   // takes no SGEE data
    Sirf4,  // "$PSRF114,16/17/18", status "$PSRF156,22,start,end"
    Sirf5,  // "$PSRF114,49/4a/4b", status "$PSRF156,52,0,start,end"
};

class SimSgee {
public:
    // `validSeconds`: how long the stored data is valid at the start (-1 none, -2 the
    // receiver has no GPS time); `loadedSeconds`: its validity after a complete transfer.
    void Configure(qint64 validSeconds, qint64 loadedSeconds, SimAssistFaults faults);
    // The answer to one "$PSRF114" line (without CR LF); empty when there is none.
    QByteArray OnLine(QByteArrayView line, SimSgeeForm form, qint64 nowMs);

    qint64 ValidSeconds() const { return validSeconds_; }
    int PiecesHeard() const { return pieces_; }
    int Completed() const { return completed_; }
    qint64 BytesStored() const { return received_; }

private:
    QByteArray Answer(const char* code, bool ok);
    QByteArray Status(SimSgeeForm form, qint64 nowMs) const;

    qint64 validSeconds_ = -1;
    qint64 loadedSeconds_ = 7 * 86400;
    SimAssistFaults faults_;
    int pieces_ = 0;  // pieces of the current transfer so far
    int piece_ = -1;  // number of the piece being answered
    bool started_ = false;
    qint64 size_ = -1;  // announced size; -1 before the size piece
    qint64 received_ = 0;
    int nextSeq_ = 1;
    int completed_ = 0;  // transfers completed since the start
};

class SimHdb {
public:
    void Configure(SimAssistFaults faults) { faults_ = faults; }
    // The answer to an F1 D9 frame of class 0B id 32 or 33 (the whole frame, check bytes
    // included); empty for other frames or when the answer is lost.
    QByteArray OnFrame(QByteArrayView frame);
    bool Handles(QByteArrayView frame) const;

    int FramesHeard() const { return frames_; }
    int GnssRecords() const { return gnssRecords_; }
    int BdsRecords() const { return bdsRecords_; }

private:
    SimAssistFaults faults_;
    int frames_ = 0;
    int gnssRecords_ = 0;
    int bdsRecords_ = 0;
};
