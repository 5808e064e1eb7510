#include "nmea/SentenceType.h"

#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
namespace {
// The smallest code whose text starts at a position in [begin, end), below `best`.
int ScanStarts(const char* p, qsizetype size, qsizetype begin, qsizetype end, int best) {
    for (qsizetype i = begin; i < end; ++i) {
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
    return best;
}

inline bool InTextSet(char c) { return (c >= 'A' && c <= 'Z') || c == ' ' || c == '<'; }

// Every table text is at least three characters of A-Z, ' ' and '<' at its start, so a text
// can only occur where three such characters follow one another.
bool MayHoldTypeText(const char* p, qsizetype size) {
    unsigned carry = 0;  // the last two positions' membership, bit 1 the latest
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi8('A' - 1), above = _mm_set1_epi8('Z' + 1);
    const __m128i blank = _mm_set1_epi8(' '), angle = _mm_set1_epi8('<');
    for (; i + 16 <= size; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(c, below), _mm_cmplt_epi8(c, above));
        const __m128i in = _mm_or_si128(upper, _mm_or_si128(_mm_cmpeq_epi8(c, blank), _mm_cmpeq_epi8(c, angle)));
        const unsigned m = unsigned(_mm_movemask_epi8(in));
        const unsigned window = carry | (m << 2);
        if (window & (window >> 1) & (window >> 2)) return true;
        carry = (m >> 14) & 3u;
    }
#endif
    // Same order as the vector loop, so a run that starts on a block's last byte carries over.
    for (; i < size; ++i) {
        const unsigned bit = InTextSet(p[i]) ? 1u : 0u;
        if (bit && carry == 3u) return true;
        carry = (carry >> 1) | (bit << 1);
    }
    return false;
}
}  // namespace

SentenceType SentenceTypeOf(QByteArrayView line) {
    const char* p = line.data();
    const qsizetype size = line.size();
    int best = SentenceTypeCount;
    // A talker sentence "$XXXXX,...": its address decides, unless the fields themselves hold
    // a run of letters (a text such as "RMC" can only start at the address or in such a run).
    const bool talker = size > 7 && p[0] == '$' && p[6] == ',' && p[1] >= 'A' && p[1] <= 'Z' &&
                        p[2] >= 'A' && p[2] <= 'Z' && p[3] >= 'A' && p[3] <= 'Z' &&
                        p[4] >= 'A' && p[4] <= 'Z' && p[5] >= 'A' && p[5] <= 'Z';
    if (talker) {
        // The address's own answer depends on its seven characters only: remember it.
        struct AddressCache {
            uint64_t key[64] = {};
            uint8_t type[64] = {};
        };
        thread_local AddressCache cache;
        uint64_t key = 0;
        std::memcpy(&key, p, 7);
        key |= uint64_t(1) << 63;  // never equal to an empty slot
        const size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 58);
        if (cache.key[slot] == key) {
            best = cache.type[slot];
        } else {
            best = ScanStarts(p, size, 0, 7, best);
            cache.key[slot] = key;
            cache.type[slot] = uint8_t(best);
        }
        if (best != 1 && MayHoldTypeText(p + 7, size - 7)) best = ScanStarts(p, size, 7, size, best);
    } else {
        best = ScanStarts(p, size, 0, size, best);
    }
    return best == SentenceTypeCount ? SentenceType(0) : SentenceType(best);
}
