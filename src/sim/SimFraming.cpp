/*
 * Builds and checks the simulated receiver's three wire formats: NMEA sentences with an XOR
 * checksum, A0 A2 binary frames with a 15-bit sum, and B5 62 / F1 D9 frames with 8-bit Fletcher
 * check bytes. It also splits the host's byte stream into those messages. SimHostInput::Feed
 * appends each chunk to pending_, scans from the front and picks a parser by the lead byte. It
 * keeps only the unfinished tail for the next call, so a message split across reads is joined.
 * Bytes that start no message are skipped one at a time.
 */
#include "sim/SimFraming.h"

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// A '$' with no LF within this many following bytes is skipped, and a finished line longer than
// this is consumed but not delivered.
constexpr qsizetype kMaxLine = 1024;     // longer "lines" are noise
// Feed trims pending_ to its last this-many bytes after each call, so input that never completes
// cannot grow the buffer without bound.
constexpr qsizetype kMaxPending = 4096;  // bound on what waits for its end
// A Fletcher length above this is taken as a false sync and skipped.
constexpr qsizetype kMaxFletcherPayload = 2048;

// B5 62 (UBX) or F1 D9 at `at`.
bool IsFletcherSync(QByteArrayView bytes, qsizetype at) {
    // The caller must make sure at + 1 is in range; Feed checks that two bytes remain before
    // calling.
    const uint8_t a = uint8_t(bytes[at]), b = uint8_t(bytes[at + 1]);
    return (a == 0xB5 && b == 0x62) || (a == 0xF1 && b == 0xD9);
}

// Returns -1 for any non-hex character, which SimNmeaChecksumOk treats as a bad checksum.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

uint8_t SimNmeaXor(QByteArrayView body) {
    uint8_t x = 0;
    for (char c : body) x ^= uint8_t(c);
    return x;
}

QByteArray SimNmeaSentence(QByteArrayView body) {
    const uint8_t x = SimNmeaXor(body);
    QByteArray s;
    // Six extra bytes: '$', '*', two hex digits, CR and LF.
    s.reserve(body.size() + 6);
    s.append('$').append(body.data(), body.size()).append('*');
    // Example: body "A" gives x = 0x41, high nibble 4 and low nibble 1, so the result is
    // "$A*41\r\n".
    s.append(kHex[x >> 4]).append(kHex[x & 15]).append("\r\n");
    return s;
}

bool SimNmeaChecksumOk(QByteArrayView line) {
    if (line.size() < 4 || line[0] != '$') return false;
    const qsizetype star = line.lastIndexOf('*');
    // Exactly two characters must follow the last '*'; for "$A*41" the size is 5, star is 2, and 2
    // + 3 = 5.
    if (star < 1 || star + 3 != line.size()) return false;
    const int hi = HexValue(line[star + 1]);
    const int lo = HexValue(line[star + 2]);
    if (hi < 0 || lo < 0) return false;
    // The XOR runs over the body between '$' and '*', and the two digits are read as one byte,
    // high digit first.
    return SimNmeaXor(line.sliced(1, star - 1)) == uint8_t(hi * 16 + lo);
}

uint16_t SimSirfChecksum(QByteArrayView payload) {
    uint32_t sum = 0;
    for (char c : payload) sum += uint8_t(c);
    // The sum is kept to 15 bits; for example, 200 bytes of 0xFF sum to 51000 (0xC738), which is
    // stored as 0x4738.
    return uint16_t(sum & 0x7FFF);
}

QByteArray SimSirfFrame(QByteArrayView payload) {
    const uint16_t ck = SimSirfChecksum(payload);
    QByteArray f;
    f.reserve(payload.size() + 8);
    f.append(char(0xA0)).append(char(0xA2));
    f.append(char((payload.size() >> 8) & 0xFF)).append(char(payload.size() & 0xFF));
    f.append(payload.data(), payload.size());
    f.append(char(ck >> 8)).append(char(ck & 0xFF));
    f.append(char(0xB0)).append(char(0xB3));
    return f;
}

QByteArray SimFletcherCheck(QByteArrayView classToPayload) {
    uint8_t a = 0, b = 0;
    for (char c : classToPayload) {
        // Both sums wrap modulo 256; bytes 01 02 give a = 1, b = 1, then a = 3, b = 4, so the
        // check is 03 04.
        a = uint8_t(a + uint8_t(c));
        b = uint8_t(b + a);
    }
    QByteArray check;
    return check.append(char(a)).append(char(b));
}

QList<SimHostMessage> SimHostInput::Feed(QByteArrayView bytes) {
    pending_.append(bytes.data(), bytes.size());
    QList<SimHostMessage> out;
    qsizetype pos = 0;
    const qsizetype n = pending_.size();
    while (pos < n) {
        const char c = pending_[pos];
        if (c == '$') {
            qsizetype lf = pending_.indexOf('\n', pos);
            // With no LF buffered yet, Feed waits for more input, unless more than kMaxLine bytes
            // already follow the '$'.
            if (lf < 0) {
                if (n - pos > kMaxLine) {
                    ++pos;  // no end in sight: not a line
                    continue;
                }
                break;
            }
            // A '$' always starts a new sentence: what came before it on the line is lost.
            pos = pending_.lastIndexOf('$', lf);
            qsizetype end = lf;
            // Dropping a CR just before the LF lets both CR LF and a bare LF end a line.
            if (end > pos && pending_[end - 1] == '\r') --end;
            if (end - pos <= kMaxLine)
                out.append({SimHostMessage::Kind::NmeaLine, pending_.mid(pos, end - pos), true});
            pos = lf + 1;
            continue;
        }
        if (uint8_t(c) == 0xA0) {
            // break leaves the bytes from pos on in pending_, so the next Feed call resumes at
            // this start.
            if (n - pos < 2) break;
            if (uint8_t(pending_[pos + 1]) != 0xA2) {
                ++pos;
                continue;
            }
            if (n - pos < 4) break;
            // The payload length is big-endian in the two bytes after A0 A2.
            const qsizetype len =
                (qsizetype(uint8_t(pending_[pos + 2])) << 8) | uint8_t(pending_[pos + 3]);
            if (len == 0 || len > 2047) {  // SiRF payloads stay below 2 KiB
                pos += 2;
                continue;
            }
            // 2 sync + 2 length + payload + 2 checksum + 2 end bytes = len + 8.
            const qsizetype total = len + 8;
            if (n - pos < total) break;
            const qsizetype tail = pos + 4 + len;
            // tail indexes the checksum; the two end bytes follow it.
            if (uint8_t(pending_[tail + 2]) != 0xB0 || uint8_t(pending_[tail + 3]) != 0xB3) {
                pos += 2;  // not a frame after all: look for the next start
                continue;
            }
            const QByteArray payload = pending_.mid(pos + 4, len);
            const uint16_t stored =
                uint16_t((uint8_t(pending_[tail]) << 8) | uint8_t(pending_[tail + 1]));
            // A frame with a wrong checksum is still delivered, flagged with checksumOk false.
            out.append(
                {SimHostMessage::Kind::SirfFrame, payload, stored == SimSirfChecksum(payload)});
            pos += total;
            continue;
        }
        if (uint8_t(c) == 0xB5 || uint8_t(c) == 0xF1) {
            if (n - pos < 2) break;
            if (!IsFletcherSync(pending_, pos)) {
                ++pos;
                continue;
            }
            if (n - pos < 6) break;
            // The length is little-endian in bytes 4 and 5, after sync, class and id.
            const qsizetype len = qsizetype(uint8_t(pending_[pos + 4])) |
                                  (qsizetype(uint8_t(pending_[pos + 5])) << 8);
            if (len > kMaxFletcherPayload) {
                pos += 2;
                continue;
            }
            // 2 sync + class + id + 2 length + payload + 2 check bytes = len + 8.
            const qsizetype total = len + 8;
            if (n - pos < total) break;
            const QByteArray frame = pending_.mid(pos, total);
            // The check covers the len + 4 bytes from class through payload; a mismatch treats the
            // sync as chance bytes.
            if (SimFletcherCheck(QByteArrayView(frame).sliced(2, len + 4)) != frame.right(2)) {
                pos += 2;  // not a frame after all: what follows may be a line
                continue;
            }
            out.append({SimHostMessage::Kind::FletcherFrame, frame, true});
            pos += total;
            continue;
        }
        ++pos;
    }
    // Consumed bytes go; an unfinished message stays at the front for the next call.
    pending_.remove(0, pos);
    if (pending_.size() > kMaxPending) pending_.remove(0, pending_.size() - kMaxPending);
    return out;
}
