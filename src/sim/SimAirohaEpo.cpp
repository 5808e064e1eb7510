/*
 * Simulates the EPO side of an Airoha receiver. Filter runs a byte-at-a-time state machine that
 * pulls binary packets out of the heard bytes and passes everything else back. Because the state
 * lives in members, a packet may arrive split over several calls. OnPacket checks each packet and
 * drives one upload: a start packet (1200), data packets (1201) and an end packet (1202), which
 * copies the distinct hours into holding_ only if the upload stayed sound. OnNmeaLine answers the
 * EPO queries from holding_ and the EASY flag.
 */
#include "sim/SimAirohaEpo.h"

#include <algorithm>

#include "sim/SimFraming.h"

namespace {

// Maps the start or end letter to an index 0 to 3 of holding_, or -1 for any other letter.
int ConstellationOfLetter(char letter) {
    switch (letter) {
        case 'G':
            return 0;
        case 'R':
            return 1;
        case 'E':
            return 2;
        case 'C':
            return 3;
        default:
            return -1;
    }
}

// Reads a little-endian 16-bit value; the caller must make sure at + 1 is in range.
uint16_t Le16(QByteArrayView b, qsizetype at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

}  // namespace

// Layout: 04 24, the command and the payload length (both little-endian), the payload, an XOR of
// every byte from the command through the payload, and then AA 44. A one-byte payload gives 10
// bytes. No escaping is applied here.
QByteArray SimAirohaFrame(uint16_t command, QByteArrayView payload) {
    QByteArray f("\x04\x24", 2);
    f.append(char(command & 0xFF)).append(char(command >> 8));
    f.append(char(payload.size() & 0xFF)).append(char(payload.size() >> 8));
    f.append(payload.data(), payload.size());
    uint8_t x = 0;
    for (qsizetype i = 2; i < f.size(); ++i) x ^= uint8_t(f[i]);
    f.append(char(x)).append('\xAA').append('\x44');
    return f;
}

QByteArray SimAirohaEpo::Filter(QByteArrayView heard, QByteArray* reply) {
    QByteArray rest;
    for (char c : heard) {
        const uint8_t b = uint8_t(c);
        if (!inFrame_) {
            // A 0x04 is held back until the next byte arrives, even across calls. If the next byte
            // is 0x24 a packet starts; otherwise the 0x04 is passed on and the current byte is
            // handled normally.
            if (sawPreambleStart_) {
                sawPreambleStart_ = false;
                if (b == 0x24) {
                    inFrame_ = true;
                    frame_ = QByteArray("\x04\x24", 2);
                    continue;
                }
                rest.append('\x04');
            }
            if (b == 0x04) {
                sawPreambleStart_ = true;
                continue;
            }
            rest.append(c);
            continue;
        }
        // 0x77 escapes the next byte, which is stored XORed with 0xFF, so frame_ always holds the
        // unescaped packet.
        if (escape_) {
            frame_.append(char(b ^ 0xFF));
            escape_ = false;
        } else if (b == 0x77) {
            escape_ = true;
            continue;
        } else {
            frame_.append(c);
        }
        // Once the six header bytes are in, the full size is known: a payload length of 72 gives 6
        // + 72 + 3 = 81.
        if (frame_.size() >= 6) {
            const int total = 6 + Le16(frame_, 4) + 3;
            // The bytes already taken into the frame are not passed back, and the rest of the
            // supposed packet then goes out as ordinary input. Marking the upload unsound makes
            // its end packet fail.
            if (total > 1024) {  // no EPO packet is that long: not a packet after all
                ++badPackets_;
                currentSound_ = false;
                inFrame_ = false;
                continue;
            }
            if (frame_.size() == total) {
                inFrame_ = false;
                OnPacket(frame_, reply);
            }
        }
    }
    return rest;
}

void SimAirohaEpo::OnPacket(const QByteArray& p, QByteArray* reply) {
    const int n = int(p.size());
    uint8_t x = 0;
    // The checksum covers bytes 2 through n - 4, that is, the command, the length and the payload,
    // and it is compared with the byte just before AA 44.
    for (int i = 2; i < n - 3; ++i) x ^= uint8_t(p[i]);
    const bool framed = uint8_t(p[n - 3]) == x && p.endsWith("\xAA\x44");
    const uint16_t command = Le16(p, 2);
    const QByteArrayView payload = QByteArrayView(p).sliced(6, n - 9);
    if (!framed) {
        ++badPackets_;
        currentSound_ = false;
        return;
    }
    // The start packet resets the hours and the packet count and is always acknowledged with 0. An
    // unknown letter leaves currentSound_ false, so that upload cannot be taken.
    if (command == 1200 && payload.size() == 1) {
        current_ = ConstellationOfLetter(payload[0]);
        currentSound_ = current_ >= 0;
        hours_.clear();
        dataPackets_ = 0;
        *reply += SimNmeaSentence("PAIR001,1200,0");
        return;
    }
    if (command == 1201) {
        // Every data packet gets a zero-based number, even one that is refused;
        // faults_.rejectPacket picks a packet by this number.
        const int number = dataPackets_++;
        const bool sound = current_ >= 0 && payload.size() == 72 && number != faults_.rejectPacket;
        if (!sound) {
            ++badPackets_;
            currentSound_ = false;
            return;
        }
        // An all-zero payload is accepted but adds no hour. The hour is the first three payload
        // bytes, little-endian, and the set counts a repeated hour only once.
        if (!std::all_of(payload.begin(), payload.end(), [](char c) { return c == 0; }))
            hours_.insert(uint32_t(uint8_t(payload[0]) | (uint8_t(payload[1]) << 8) |
                                   (uint8_t(payload[2]) << 16)));
        return;
    }
    if (command == 1202 && payload.size() == 1) {
        const int c = ConstellationOfLetter(payload[0]);
        // The end packet's letter must match the upload's, every packet must have been sound, and
        // at least one hour must be held. Either way the upload ends and the reply is 0 or 3.
        const bool taken = c == current_ && currentSound_ && !hours_.isEmpty();
        if (taken) {
            SimEpoHolding& h = holding_[size_t(c)];
            h.sets = int(hours_.size());
            h.firstHour = *std::min_element(hours_.cbegin(), hours_.cend());
            h.lastHour = *std::max_element(hours_.cbegin(), hours_.cend());
        }
        *reply += SimNmeaSentence(taken ? "PAIR001,1202,0" : "PAIR001,1202,3");
        current_ = -1;
        hours_.clear();
        return;
    }
    // Any other command or payload length counts as bad but leaves the upload's soundness as it
    // is.
    ++badPackets_;
}

std::optional<QByteArray> SimAirohaEpo::OnNmeaLine(QByteArrayView line) {
    if (line.startsWith("$PAIR470,")) {
        // The digit right after "$PAIR470," names the constellation. An empty result, rather than
        // nullopt, means the line was handled but gets no reply.
        const int c = line.size() > 9 ? line[9] - '0' : -1;
        if (c < 0 || c > 3) return QByteArray();
        const SimEpoHolding& h = holding_[size_t(c)];
        // Splits an hour count into GPS week and time of week in seconds: hour 369605 is week
        // 2200, 18000 s.
        auto weekTow = [](uint32_t hour) {
            return QByteArray::number(hour / 168) + ',' + QByteArray::number((hour % 168) * 3600);
        };
        const QByteArray body =
            "PAIR470," + QByteArray::number(c) + ',' +
            (h.sets == 0 ? QByteArray("0,0,0,0,0")
                         : QByteArray::number(h.sets) + ',' + weekTow(h.firstHour) + ',' +
                               weekTow(h.lastHour));
        return SimNmeaSentence(body);
    }
    if (line.startsWith("$PAIR472")) {
        // Clears the held data of all four constellations.
        holding_ = {};
        return SimNmeaSentence("PAIR001,472,0");
    }
    if (line.startsWith("$PAIR490,")) {
        // Only a '1' after the comma switches EASY on; anything else switches it off.
        easyOn_ = line.size() > 9 && line[9] == '1';
        return SimNmeaSentence("PAIR001,490,0");
    }
    if (line.startsWith("$PAIR491"))
        return SimNmeaSentence(easyOn_ ? "PAIR491,1,3" : "PAIR491,0,0");
    if (line.startsWith("$PAIR867,")) return SimNmeaSentence("PAIR867,1");
    return std::nullopt;
}
