/*
 * Simulates how a receiver takes in assistance data. SimSgee follows one SGEE transfer across
 * "$PSRF114" lines: the start piece resets the transfer, the size piece fixes the expected byte
 * count, and data pieces must then arrive in sequence. When the bytes received reach the announced
 * size, the stored validity becomes loadedSeconds_. Each reply passes through Answer, which
 * applies the faults chosen by piece number. SimHdb counts the records of HDB frames and answers
 * each one with a Fletcher-framed acknowledgement.
 */
#include "sim/SimAssist.h"

#include <QList>
#include <cctype>

#include "sim/SimFraming.h"
#include "sim/SimQueries.h"

namespace {

// GPS time starts 1980-01-06, 315964800 s after the Unix epoch (leap seconds aside).
constexpr qint64 kGpsEpochUnixS = 315964800;

// The rows are, in order, the start, size and data pieces; OnLine tells them apart by address, so
// this order matters.
struct PieceKind {
    const char* sirf4;
    const char* sirf5;
    const char* code;  // of its answer
};
constexpr PieceKind kPieces[] = {
    {"16", "49", "16"},
    {"17", "4a", "17"},
    {"18", "4b", "18"},
};

// The line's fields without the checksum; field 0 is "$PSRF114".
QList<QByteArray> Fields(QByteArrayView line) {
    const qsizetype star = line.lastIndexOf('*');
    return (star < 0 ? line : line.first(star)).toByteArray().split(',');
}

// Rejects empty text, text longer than maxDigits and any non-hex character; "1f" with 2 digits
// allowed gives 31.
bool HexNumber(const QByteArray& text, qint64* value, int maxDigits) {
    if (text.isEmpty() || text.size() > maxDigits) return false;
    for (char c : text)
        if (!std::isxdigit(uchar(c))) return false;
    bool ok = false;
    *value = text.toLongLong(&ok, 16);
    return ok;
}

// Requires a leading digit, so "+1" and "-1" are refused even though toInt accepts them.
bool Decimal(const QByteArray& text, int* value) {
    bool ok = false;
    *value = text.toInt(&ok);
    return ok && !text.isEmpty() && std::isdigit(uchar(text[0]));
}

}  // namespace

void SimSgee::Configure(qint64 validSeconds, qint64 loadedSeconds, SimAssistFaults faults) {
    validSeconds_ = validSeconds;
    loadedSeconds_ = loadedSeconds;
    faults_ = faults;
}

QByteArray SimSgee::Status(SimSgeeForm form, qint64 nowMs) const {
    // -2 stands for a receiver without GPS time, which answers with a fixed status.
    if (validSeconds_ == -2)
        return form == SimSgeeForm::Sirf5 ? SimNmeaReplies({"PSRF156,50,0"})
                                          : SimNmeaReplies({"PSRF156,20,72,1a,1"});
    // Converts to GPS seconds; nowMs 315968896000 gives 4096, sent as "1000", and with 86400 s of
    // validity the end is 90496, sent as "16180". Negative validity sends "7fffffff" for both.
    const qint64 now = nowMs / 1000 - kGpsEpochUnixS;
    const QByteArray first =
        validSeconds_ < 0 ? QByteArray("7fffffff") : QByteArray::number(now, 16);
    const QByteArray second =
        validSeconds_ < 0 ? QByteArray("7fffffff") : QByteArray::number(now + validSeconds_, 16);
    const QByteArray body = form == SimSgeeForm::Sirf5 ? "PSRF156,52,0," + first + ',' + second
                                                       : "PSRF156,22," + first + ',' + second;
    return SimNmeaSentence(body);
}

QByteArray SimSgee::Answer(const char* code, bool ok) {
    const int piece = piece_;
    // A piece is only rejected when its number matches rejectAt; any other fault leaves the
    // verdict unchanged.
    if (piece == faults_.rejectAt) ok = false;
    // After a rejection, every later piece is refused at the checksum/started check until a new
    // start piece arrives.
    if (!ok) started_ = false;  // a rejected piece ends the transfer on the receiver's side
    // A dropped answer still leaves every state change in place, so the piece counts as taken.
    if (piece == faults_.dropAckAt) return {};
    const QByteArray body = QByteArray("PSRF156,20,72,") + code + (ok ? ",0" : ",1");
    QByteArray answer = SimNmeaSentence(body);
    // Replaces the '7' of the "72" field with 'Z'.
    if (piece == faults_.corruptAckAt) answer[answer.indexOf("72")] = 'Z';  // line noise
    return answer;
}

QByteArray SimSgee::OnLine(QByteArrayView line, SimSgeeForm form, qint64 nowMs) {
    if (form == SimSgeeForm::None) return {};
    const QList<QByteArray> f = Fields(line);
    if (f.size() < 2) return {};
    // "1a" is the status query in both forms and does not touch the transfer.
    if (f[1] == "1a") return Status(form, nowMs);
    const PieceKind* kind = nullptr;
    for (const PieceKind& k : kPieces)
        if (f[1] == (form == SimSgeeForm::Sirf5 ? k.sirf5 : k.sirf4)) kind = &k;
    if (!kind) return {};
    const bool sirf5 = form == SimSgeeForm::Sirf5;
    // The counters are reset before piece_ is taken, so the start piece is always number 0, even
    // when its checksum fails.
    if (kind == &kPieces[0]) {  // start: a new transfer
        started_ = true;
        pieces_ = 0;
        size_ = -1;
        received_ = 0;
        nextSeq_ = 1;
    }
    piece_ = pieces_++;
    if (!SimNmeaChecksumOk(line) || !started_) return Answer(kind->code, false);
    if (kind == &kPieces[0])
        return Answer(kind->code, sirf5 ? f.size() == 5 && f[2] == "0" && f[3] == "0" && f[4] == "0"
                                        : f.size() == 3 && f[2] == "0");
    if (kind == &kPieces[1]) {
        const QByteArray hex =
            sirf5 ? (f.size() == 5 ? f[3] : QByteArray()) : (f.size() == 3 ? f[2] : QByteArray());
        qint64 size = 0;
        // The size is accepted only once per transfer, as up to eight hex digits between 1 byte
        // and 4 MiB.
        const bool ok =
            size_ < 0 && HexNumber(hex, &size, 8) && size > 0 && size <= 4 * 1024 * 1024;
        if (ok) size_ = size;
        return Answer(kind->code, ok);
    }
    // Data: sequence, count, that many bytes, and the closing ",0" of the SiRF V form.
    const int head = sirf5 ? 3 : 2;
    int seq = 0, count = 0;
    const int tail = sirf5 ? 1 : 0;
    // Sequence numbers run from 1 without gaps, and every piece holds 100 bytes except the last,
    // which must end exactly at the size. For 250 bytes the pieces are 100, 100 and 50; a 60-byte
    // piece after the first 100 is refused. In the SiRF IV form, three bytes make 7 fields.
    bool ok = size_ > 0 && f.size() > head + 1 && Decimal(f[head], &seq) &&
              Decimal(f[head + 1], &count) && seq == nextSeq_ && count >= 1 && count <= 100 &&
              f.size() == head + 2 + count + tail && received_ + count <= size_ &&
              (count == 100 || received_ + count == size_);
    if (ok && sirf5) ok = f.last() == "0";
    for (int i = 0; ok && i < count; ++i) {
        qint64 byte = 0;
        ok = HexNumber(f[head + 2 + i], &byte, 2);
    }
    if (!ok) return Answer(kind->code, false);
    ++nextSeq_;
    received_ += count;
    // The answer comes first because Answer can end the transfer (rejectAt). In that case started_
    // is false and the completion below is not recorded.
    const QByteArray answer = Answer(kind->code, true);
    if (started_ && received_ == size_) {
        validSeconds_ = loadedSeconds_;
        ++completed_;
        started_ = false;
    }
    return answer;
}

bool SimHdb::Handles(QByteArrayView frame) const {
    // At least 8 bytes: a six-byte header and two check bytes.
    return frame.size() >= 8 && uint8_t(frame[0]) == 0xF1 && uint8_t(frame[1]) == 0xD9 &&
           uint8_t(frame[2]) == 0x0B && (uint8_t(frame[3]) == 0x32 || uint8_t(frame[3]) == 0x33);
}

QByteArray SimHdb::OnFrame(QByteArrayView frame) {
    if (!Handles(frame)) return {};
    // frames_ counts each frame handled, and its zero-based value is the number the faults refer
    // to.
    const int index = frames_++;
    const uint8_t id = uint8_t(frame[3]);
    const int length = uint8_t(frame[4]) | (uint8_t(frame[5]) << 8);
    // Id 32 carries 65-byte records, at most five; id 33 carries 92-byte records, at most three. A
    // length of 130 under id 32 is two records.
    const int record = id == 0x32 ? 65 : 92;
    const int most = id == 0x32 ? 5 : 3;
    // The length must match the frame's size minus 8; the check bytes are not verified here.
    bool ok = length == frame.size() - 8 && length > 0 && length % record == 0 &&
              length / record <= most && index != faults_.rejectAt;
    // Records are counted even when the acknowledgement is dropped below.
    if (ok) (id == 0x32 ? gnssRecords_ : bdsRecords_) += length / record;
    if (index == faults_.dropAckAt) return {};
    const char payload[2] = {0x0B, char(id)};
    QByteArray answer =
        SimFletcherFrame(0xF1, 0xD9, 0x05, ok ? 0x01 : 0x00, QByteArrayView(payload, 2));
    if (index == faults_.corruptAckAt) answer[6] = 0x0C;  // the class it names is garbled
    return answer;
}
