/*
 * Builds the simulated receiver's reply bytes in NMEA and Fletcher-checked binary framing, and
 * matches the host's byte stream against a family's query rules. SimQueryResponder::Feed buffers
 * what it hears and keeps taking the rule whose trigger occurs earliest. It answers that rule
 * unless the rule is still within its ignoreFirst count, then drops the consumed bytes. Its counts
 * and buffer belong to one rule list and start over when a different list object is passed.
 */
#include "sim/SimQueries.h"

#include <algorithm>

#include "sim/SimFraming.h"

namespace {

// Upper bound on the tail carried over between calls, whatever the longest trigger is.
constexpr qsizetype kMaxPending = 4096;

// Copies a C string and then pads it with zeros or cuts it to exactly size bytes, for the
// fixed-width string fields of the binary replies.
QByteArray Padded(const char* text, qsizetype size) {
    QByteArray s(text);
    s.resize(size, '\0');
    return s;
}

}  // namespace

QByteArray SimNmeaReplies(std::initializer_list<const char*> bodies) {
    QByteArray out;
    for (const char* body : bodies) out += SimNmeaSentence(body);
    return out;
}

QByteArray SimFletcherFrame(uint8_t sync1, uint8_t sync2, uint8_t cls, uint8_t id,
                            QByteArrayView payload) {
    QByteArray frame;
    frame.append(char(sync1)).append(char(sync2)).append(char(cls)).append(char(id));
    frame.append(char(payload.size() & 0xFF)).append(char((payload.size() >> 8) & 0xFF));
    frame.append(payload.data(), payload.size());
    // The checksum runs over class, id, length and payload and skips the two sync bytes; a
    // two-byte payload, for example, gives a 10-byte frame.
    return frame + SimFletcherCheck(QByteArrayView(frame).sliced(2));
}

QByteArray SimUbxVersionReply(const char* software, const char* hardware,
                              std::initializer_list<const char*> extensions, int extraBytes) {
    QByteArray payload = Padded(software, 30) + Padded(hardware, 10);
    for (const char* e : extensions) payload += Padded(e, 30);
    payload += QByteArray(extraBytes, ' ');
    return SimFletcherFrame(0xB5, 0x62, 0x0A, 0x04, payload);
}

QByteArray SimF1D9ModelReply(const char* model) {
    return SimFletcherFrame(0xF1, 0xD9, 0x0A, 0x05, QByteArray(model));
}

QByteArray SimF1D9VersionReply(const char* firmware, const char* hardware) {
    return SimFletcherFrame(0xF1, 0xD9, 0x0A, 0x04, Padded(firmware, 16) + Padded(hardware, 16));
}

void SimQueryResponder::Reset() {
    pending_.clear();
    heardCount_.clear();
    rules_ = nullptr;
}

QList<QByteArray> SimQueryResponder::Feed(const QList<SimQueryRule>& rules, QByteArrayView heard) {
    if (&rules != rules_) {  // another family now: start over
        Reset();
        rules_ = &rules;
    }
    QList<QByteArray> replies;
    if (rules.isEmpty()) return replies;
    pending_.append(heard.data(), heard.size());
    for (;;) {
        int best = -1;
        qsizetype bestAt = -1;
        for (int i = 0; i < rules.size(); ++i) {
            const qsizetype at = pending_.indexOf(rules[i].trigger);
            // The earliest match wins; on a tie the lower index stays, because only a strictly
            // smaller position replaces it.
            if (at >= 0 && (best < 0 || at < bestAt)) {
                best = i;
                bestAt = at;
            }
        }
        if (best < 0) break;
        const SimQueryRule& rule = rules[best];
        // The count is kept per rule index, so with ignoreFirst 2 the third trigger heard is the
        // first one answered.
        if (++heardCount_[best] > rule.ignoreFirst) replies << rule.reply;
        // Everything up to the end of the trigger goes, including any bytes before it that matched
        // no rule.
        pending_.remove(0, bestAt + rule.trigger.size());
    }
    // Keep only what could still be the start of a trigger.
    qsizetype longest = 0;
    for (const SimQueryRule& rule : rules) longest = std::max(longest, rule.trigger.size());
    // A trigger cut off at the end of this input has at most longest - 1 bytes here, so with a
    // 12-byte longest trigger the last 11 bytes stay.
    const qsizetype keep = std::min(kMaxPending, std::max<qsizetype>(0, longest - 1));
    if (pending_.size() > keep) pending_.remove(0, pending_.size() - keep);
    return replies;
}
