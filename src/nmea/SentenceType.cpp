#include "nmea/SentenceType.h"

#include <array>
#include <bit>
#include <cstring>

namespace {

// The sentence-name table, in code order. "GNS," keeps its comma so that words such as "GNSS"
// in proprietary sentences do not match.
constexpr const char* TypeTexts[SentenceTypeCount] = {
    "",      "  <",   "RMC",   "GGA",   "GLL",   "GPGSA", "GNGSA", "GLGSA", "BDGSA", "GBGSA",
    "GAGSA", "GNGSV", "QZGSV", "GPGSV", "GLGSV", "BDGSV", "GBGSV", "GAGSV", "GIGSV", "VTG",
    "MSS",   "PKV",   "TTQ",   "TTM",   "TTR",   "TCH",   "PLT",   "GNS,",
};

constexpr int Length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

// For every first character, the codes whose text begins with it, ascending, 0-terminated; and
// every text as a little-endian word with the mask of its length, so that one load and one
// compare test a candidate.
constexpr int MaxPerChar = 16;
struct FirstCharIndex {
    std::array<std::array<uint8_t, MaxPerChar>, 256> codes{};
    std::array<uint8_t, SentenceTypeCount> length{};
    std::array<uint64_t, SentenceTypeCount> word{};
    std::array<uint64_t, SentenceTypeCount> mask{};
};

constexpr FirstCharIndex BuildIndex() {
    FirstCharIndex index;
    std::array<int, 256> used{};
    for (int code = 1; code < SentenceTypeCount; ++code) {
        const char* text = TypeTexts[code];
        const auto first = static_cast<unsigned char>(text[0]);
        index.codes[first][used[first]++] = static_cast<uint8_t>(code);
        const int len = Length(text);
        index.length[code] = static_cast<uint8_t>(len);
        for (int k = 0; k < len; ++k) {
            index.word[code] |= uint64_t(static_cast<unsigned char>(text[k])) << (8 * k);
            index.mask[code] |= uint64_t(0xFF) << (8 * k);
        }
    }
    return index;
}

constexpr FirstCharIndex Index = BuildIndex();

// Eight bytes from p as a little-endian word, zero beyond the end of the text.
inline uint64_t LoadWord(const char* p, qsizetype available) {
    if constexpr (std::endian::native == std::endian::little) {
        if (available >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            return word;
        }
    }
    unsigned char bytes[8] = {};
    std::memcpy(bytes, p, size_t(available < 8 ? available : 8));
    uint64_t word = 0;
    for (int k = 7; k >= 0; --k) word = (word << 8) | bytes[k];
    return word;
}

}  // namespace

const char* SentenceTypeText(int code) {
    return code > 0 && code < SentenceTypeCount ? TypeTexts[code] : "";
}

// One pass over the line: at each position try only the texts that begin with that character
// and that would beat the best code found so far. The smallest code seen anywhere is the first
// table entry that occurs in the line, which is what a search entry by entry would give.
SentenceType SentenceTypeOf(QByteArrayView line) {
    const char* p = line.data();
    const qsizetype size = line.size();
    int best = SentenceTypeCount;
    for (qsizetype i = 0; i < size; ++i) {
        const auto& candidates = Index.codes[static_cast<unsigned char>(p[i])];
        if (candidates[0] == 0 || candidates[0] >= best) continue;
        const qsizetype available = size - i;
        const uint64_t word = LoadWord(p + i, available);
        for (int k = 0; k < MaxPerChar; ++k) {
            const int code = candidates[k];
            if (code == 0 || code >= best) break;
            if (Index.length[code] <= available && (word & Index.mask[code]) == Index.word[code]) {
                best = code;
                break;
            }
        }
        if (best == 1) break;
    }
    return best == SentenceTypeCount ? SentenceType(0) : SentenceType(best);
}
