/*
 * Plays the receiver's side of an EPO transfer. OnNmeaLine answers the status query from holding_.
 * On the rate command with a baud of 300 or more, it resets the transfer state and turns binary_
 * on. OnBinaryBytes then buffers bytes, cuts out 04 24 frames, checks their length, XOR and CR LF,
 * and passes each good frame to OnFrame. OnFrame accepts data packets only in sequence and with
 * one record size, and gathers the hours they carry. On the closing packet it copies the count,
 * first hour and last hour into holding_.
 */
#include "sim/SimMtkEpo.h"

#include <algorithm>

#include "sim/SimFraming.h"

namespace {

uint16_t Le16(QByteArrayView b, qsizetype at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

uint32_t Le32(QByteArrayView b, qsizetype at) {
    return uint32_t(Le16(b, at)) | (uint32_t(Le16(b, at + 2)) << 16);
}

constexpr qsizetype kMaxPending = 4096;

}  // namespace

QByteArray SimPmtk707(const SimEpoHolding& h) {
    auto weekTow = [](uint32_t hour) {
        // Hour 1000 gives week 5 (1000 / 168) and 160 * 3600 = 576000 seconds, that is "5,576000".
        return QByteArray::number(hour / 168) + ',' + QByteArray::number((hour % 168) * 3600);
    };
    if (h.sets == 0) return SimNmeaSentence("PMTK707,0,0,0,0,0");
    return SimNmeaSentence("PMTK707," + QByteArray::number(h.sets) + ',' + weekTow(h.firstHour) +
                           ',' + weekTow(h.lastHour));
}

QByteArray SimMtkFrame(uint16_t command, QByteArrayView payload) {
    QByteArray f("\x04\x24", 2);
    // The length counts the whole frame: 2 preamble + 2 length + 2 command + payload + XOR + CR LF
    // = payload + 9.
    const uint16_t length = uint16_t(payload.size() + 9);
    f.append(char(length & 0xFF)).append(char(length >> 8));
    f.append(char(command & 0xFF)).append(char(command >> 8));
    f.append(payload.data(), payload.size());
    uint8_t x = 0;
    // The XOR starts after the preamble, so it covers length, command and payload.
    for (qsizetype i = 2; i < f.size(); ++i) x ^= uint8_t(f[i]);
    f.append(char(x)).append("\r\n", 2);
    return f;
}

std::optional<SimMtkEpo::Step> SimMtkEpo::OnNmeaLine(QByteArrayView line) {
    if (line.startsWith("$PMTK607")) return Step{SimPmtk707(holding_), std::nullopt};
    if (line.startsWith("$PMTK253,1,")) {
        const qsizetype star = line.indexOf('*');
        bool ok = false;
        // The baud text runs from index 11, just after "$PMTK253,1,", up to the '*' or the line's
        // end.
        const int baud =
            line.sliced(11, (star < 0 ? line.size() : star) - 11).toByteArray().toInt(&ok);
        // An empty Step still marks the line as taken, but it sends nothing and keeps the rate.
        if (!ok || baud < 300) return Step{};
        binary_ = true;
        pending_.clear();
        nextSequence_ = 0;
        recordSize_ = 0;
        hours_.clear();
        return Step{{}, baud};
    }
    return std::nullopt;
}

SimMtkEpo::Step SimMtkEpo::OnBinaryBytes(QByteArrayView bytes) {
    Step out;
    pending_ += bytes;
    while (true) {
        const qsizetype start = pending_.indexOf("\x04\x24");
        if (start < 0) {
            // One byte is kept because an 04 may arrive with its 24 still to come.
            pending_ = pending_.right(1);  // a preamble may be cut after its first byte
            break;
        }
        pending_.remove(0, start);
        if (pending_.size() < 4) break;
        const int length = Le16(pending_, 2);
        // A length below 9 cannot hold a frame; skipping only the preamble lets a later 04 24 be
        // found.
        if (length < 9 || length > kMaxPending) {
            ++badFrames_;
            pending_.remove(0, 2);
            continue;
        }
        if (pending_.size() < length) break;
        const QByteArray frame = pending_.left(length);
        uint8_t x = 0;
        // The same span SimMtkFrame XORs: from byte 2 up to the XOR byte.
        for (int i = 2; i < length - 3; ++i) x ^= uint8_t(frame[i]);
        const bool framed = frame.endsWith("\r\n") && uint8_t(frame[length - 3]) == x;
        if (!framed) {
            // A damaged packet is not answered: the sender times out.
            ++badFrames_;
            pending_.remove(0, 2);
            continue;
        }
        pending_.remove(0, length);
        const Step s = OnFrame(Le16(frame, 4), QByteArrayView(frame).sliced(6, length - 9));
        out.reply += s.reply;
        if (s.baud) {
            out.baud = s.baud;
            // Once the rate changes, the buffered rest is not parsed as binary.
            pending_.clear();
            break;
        }
    }
    return out;
}

QByteArray SimMtkEpo::Ack(uint16_t sequence, bool accepted) const {
    QByteArray payload;
    payload.append(char(sequence & 0xFF))
        .append(char(sequence >> 8))
        .append(char(accepted ? 1 : 0));
    QByteArray frame = SimMtkFrame(2, payload);
    // Faults are compared as int, so their -1 default never matches a 16-bit sequence.
    const int number = sequence;
    if (number == faults_.dropAckPacket) return {};
    // Flipping bits of the XOR byte makes the acknowledgement fail its checksum.
    if (number == faults_.corruptAckPacket)
        frame[frame.size() - 3] = char(frame[frame.size() - 3] ^ 0x5A);
    return frame;
}

SimMtkEpo::Step SimMtkEpo::OnFrame(uint16_t command, QByteArrayView payload) {
    if (command == 253) {  // back to NMEA: 00 then the rate
        // The payload is a 00 byte followed by the new rate as a 32-bit little-endian value.
        if (payload.size() != 5 || payload[0] != 0) return {};
        binary_ = false;
        return Step{{}, int(Le32(payload, 1))};
    }
    // Command 722 uses 60-byte records and 723 uses 72; a packet is a 2-byte sequence plus three
    // records, for example 2 + 180 = 182 bytes.
    const int recordSize = command == 722 ? 60 : command == 723 ? 72 : 0;
    if (recordSize == 0 || payload.size() != 2 + 3 * recordSize) return {};
    const uint16_t sequence = Le16(payload, 0);
    // Checked before the closing-packet test, so a reject fault of 65535 rejects the closing
    // packet too.
    if (sequence == faults_.rejectPacket) return Step{Ack(sequence, false), std::nullopt};
    if (sequence == 0xFFFF) {
        // The closing packet: what arrived becomes the receiver's EPO data.
        const bool whole = nextSequence_ > 0 && recordSize_ == recordSize;
        if (whole) {
            holding_.sets = int(hours_.size());
            holding_.firstHour = *std::min_element(hours_.cbegin(), hours_.cend());
            holding_.lastHour = *std::max_element(hours_.cbegin(), hours_.cend());
            ++accepted_;
        }
        nextSequence_ = 0;
        hours_.clear();
        return Step{Ack(sequence, whole), std::nullopt};
    }
    const bool inOrder =
        sequence == nextSequence_ && (recordSize_ == 0 || recordSize_ == recordSize);
    // The sequence does not advance, so the sender can resend the same packet.
    if (!inOrder) return Step{Ack(sequence, false), std::nullopt};
    recordSize_ = recordSize;
    for (int r = 0; r < 3; ++r) {
        const QByteArrayView record = payload.sliced(2 + r * recordSize, recordSize);
        // A record of all zero bytes adds no hour.
        if (std::all_of(record.begin(), record.end(), [](char c) { return c == 0; })) continue;
        hours_.insert(
            uint32_t(uint8_t(record[0]) | (uint8_t(record[1]) << 8) | (uint8_t(record[2]) << 16)));
    }
    ++nextSequence_;
    // accepted_ counts data packets and accepted closing packets alike.
    ++accepted_;
    return Step{Ack(sequence, true), std::nullopt};
}
