/*
 * Parses standard NMEA sentences into one record per kind and keeps the values that several kinds
 * share in `state`. ParseStandardSentence checks and classifies a line, updates the BeiDou and
 * Galileo seen flags, then hands the line to the parser for its kind. Each parser cuts the line
 * once with SentenceFields and reads fields by their 1-based index. GSA and GSV build their lists
 * across consecutive sentences: whether a sentence starts a new list or extends the current one
 * depends on state.previousType, which is read here but not set. A fresh GSV list copies the used
 * PRNs from the GSA record, so it only shows what the GSA sentences before it collected.
 */
#include "nmea/TwsNMEA.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/Clock.h"
#include "model/ReceiverFamily.h"
#include "nmea/NmeaChecksum.h"
#include "nmea/NmeaText.h"

namespace {

// Longest part of a sentence kept in a record's text; CopyText keeps only the first 100 bytes of a
// longer line.
constexpr qsizetype MaxRecordText = 100;
// Shared DOP shown when its field does not parse; ResetNmeaState also starts all three DOPs here.
constexpr float UnreadableDop = 99.9f;

// The fields of one sentence, cut once. Comma(k) is field k with `CommaDelims` (the fields that
// are not last), Last(k) with `FieldDelims` (the field that ends at '*'). Only the delimiter
// positions are kept (left uninitialised beyond the count); sentences with more fields than that
// fall back to a scan for the fields beyond.
class SentenceFields {
public:
    // One pass over the line notes each ',' and '*' in delimAt_ and each comma in commaAt_ as
    // well. Both counts keep growing past Capacity, so Delims() gives the true count even when
    // positions beyond 48 are not stored.
    explicit SentenceFields(QByteArrayView line) : line_(line) {
        const char* p = line.data();
        const qsizetype size = line.size();
        int commas = 0, delims = 0;  // kept in registers; the members are written once
        auto note = [&](qsizetype at, bool comma) {
            if (comma) {
                if (commas < Capacity) commaAt_[commas] = at;
                ++commas;
            }
            if (delims < Capacity) delimAt_[delims] = at;
            ++delims;
        };
        // The vector loop and the scalar loop share i, so the scalar loop picks up the tail after
        // the last whole 16-byte block; without SSE2 it scans the whole line.
        qsizetype i = 0;
#if defined(__SSE2__)
        // Sixteen characters at a time: a mask of the commas and stars, walked bit by bit.
        const __m128i comma = _mm_set1_epi8(','), star = _mm_set1_epi8('*');
        // Only whole 16-byte blocks are loaded, so no load reaches past the end of the view.
        for (; i + 16 <= size; i += 16) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned commaBits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(c, comma)));
            // bits holds both kinds of delimiter, while commaBits still tells whether each one was
            // a comma; for a block starting ",ab*", commaBits is 0b0001 and bits is 0b1001, giving
            // note(i, true) and then note(i + 3, false).
            unsigned bits = commaBits | unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(c, star)));
            while (bits) {
                // Lowest set bit first, so delimiters are noted in line order, which Get relies on
                // when it pairs neighbouring entries.
                const int b = std::countr_zero(bits);
                note(i + b, (commaBits >> b) & 1u);
                bits &= bits - 1;
            }
        }
#endif
        for (; i < size; ++i) {
            const char c = p[i];
            if (c == ',' || c == '*') note(i, c == ',');
        }
        commaCount_ = commas;
        delims_ = delims;
    }

    // CountDelims(line, FieldDelims).
    int Delims() const { return delims_; }
    // The text after the last comma runs to the end of the line, so the final field read this way
    // keeps the "*hh" checksum; that is why the final field is read with Last.
    QByteArrayView Comma(int k) const { return Get(commaAt_, commaCount_, k, CommaDelims); }
    // '*' ends a field here too, so the final field stops before the checksum.
    QByteArrayView Last(int k) const { return Get(delimAt_, delims_, k, FieldDelims); }

private:
    // Delimiters beyond this index are counted but not stored; Get re-scans the line with
    // NmeaField for those fields.
    static constexpr int Capacity = 48;

    // Field k runs from after delimiter k-1 to delimiter k (or the end of the line).
    QByteArrayView Get(const qsizetype* at, int count, int k, const DelimSet& set) const {
        // k == count + 1 is the text after the last delimiter; any k outside 1..count+1 gives an
        // empty view.
        if (k < 1 || k > count + 1) return {};
        if (k > Capacity) return NmeaField(k, line_, set);
        // For "$GPGLL,4916.45,N" the commas are at 6 and 14: Comma(2) runs from 7 to 14 and gives
        // "4916.45", and Comma(3), being count + 1, runs from 15 to the end and gives "N".
        const qsizetype from = k == 1 ? 0 : at[k - 2] + 1;
        const qsizetype to = k <= count ? at[k - 1] : line_.size();
        return QByteArrayView(line_.data() + from, to - from);
    }

    QByteArrayView line_;
    // Only the first min(count, Capacity) entries are written, and Get reads no entry past them.
    qsizetype commaAt_[Capacity];
    qsizetype delimAt_[Capacity];
    int commaCount_ = 0;
    int delims_ = 0;
};

// Copies into an existing buffer so that a steady stream reuses its capacity.
void AssignBytes(QByteArray& dst, QByteArrayView src) {
    dst.resize(src.size());
    // The copy is skipped for an empty source, whose data pointer need not point to anything.
    if (!src.isEmpty()) std::memcpy(dst.data(), src.data(), size_t(src.size()));
}

void CopyText(QByteArray& dst, QByteArrayView line) {
    AssignBytes(dst, line.first(std::min(line.size(), MaxRecordText)));
}

// Resets a record to its defaults without giving up the buffers of its texts.
template <typename Record>
void ClearRecord(Record& rec) {
    // Assigning Record{} would replace text with a new empty array. Moving the text aside and back
    // keeps its allocation, and resize(0) then empties it.
    QByteArray text = std::move(rec.text);
    rec = Record{};
    rec.text = std::move(text);
    rec.text.resize(0);
}

void ClearRecord(TGgaRecord& rec) {
    // The GGA record has a second text, modeText, which keeps its buffer in the same way.
    QByteArray text = std::move(rec.text);
    QByteArray mode = std::move(rec.modeText);
    rec = TGgaRecord{};
    rec.text = std::move(text);
    rec.text.resize(0);
    rec.modeText = std::move(mode);
    rec.modeText.resize(0);
}

void ClearRecord(TGsvRecord& rec) {
    // The GSV record is reset outright, without carrying any buffer over.
    rec = TGsvRecord{};
}

inline char OneChar(QByteArrayView field) {
    // Anything but a single character, an empty field included, gives 0, which callers treat as
    // absent.
    return field.size() == 1 ? field[0] : char(0);
}

inline bool ReadInt(QByteArrayView field, int32_t& value) {
    return StrToIntStrict(field, value);
}

inline int32_t IntOrZero(QByteArrayView field) {
    int32_t value = 0;
    // The success flag is not checked; the value starts from 0.
    StrToIntStrict(field, value);
    return value;
}

inline double FloatOrZero(QByteArrayView field) {
    double value = 0;
    StrToFloatDot(field, value);
    return value;
}

// Stores the value and its shared copy; the shared copy shows 99.9 when the field is unreadable.
void ReadDop(QByteArrayView field, double& recordValue, float& shared) {
    // On failure the record value is left as it was, which after ClearRecord is its default, while
    // the shared copy becomes 99.9.
    double value = 0;
    if (StrToFloatDot(field, value)) {
        recordValue = value;
        shared = float(value);
    } else {
        shared = UnreadableDop;
    }
}

// ddmm.mmmm / dddmm.mmmm and its hemisphere; anything but the positive hemisphere is negative.
void ReadCoordinate(QByteArrayView number, QByteArrayView hemisphere, char positive, double& value,
                    char& hemisphereOut) {
    // The hemisphere is stored even when the number does not parse. A field that is not one
    // character keeps the letter already held, and the sign below compares that stored letter.
    if (hemisphere.size() == 1) hemisphereOut = hemisphere[0];
    double raw = 0;
    if (!StrToFloatDot(number, raw)) return;
    const double degrees = NmeaToDegrees(raw);
    // With positive 'N', the letter 'S', a blank or any other letter gives negative degrees.
    value = hemisphereOut == positive ? degrees : -degrees;
}

QByteArrayView Chars(QByteArrayView text, qsizetype from, qsizetype count) {
    // A start past the end gives an empty view and a count past the end is cut short, so a short
    // time field fails to parse instead of being read out of range.
    if (from >= text.size()) return {};
    return text.sliced(from, std::min(count, text.size() - from));
}

void ReadTime(QByteArrayView field, TNmeaTime& time) {
    int32_t hour = 0, minute = 0;
    double seconds = 0;
    // The field is hhmmss.ss: "123519.00" gives hour 12, minute 35 and 19.0 seconds. If any part
    // fails, the time is left untouched.
    if (!StrToIntStrict(Chars(field, 0, 2), hour) || !StrToIntStrict(Chars(field, 2, 2), minute) ||
        !StrToFloatDot(Chars(field, 4, field.size()), seconds))
        return;
    time.hour = uint8_t(hour);
    time.minute = uint8_t(minute);
    time.seconds = seconds;
}

void ReadDate(QByteArrayView field, TNmeaDate& date) {
    // Only ddmmyy is read, and the year stays the two digits sent: "230394" gives day 23, month 3
    // and year 94.
    if (field.size() != 6) return;
    int32_t day = 0, month = 0, year = 0;
    if (!StrToIntStrict(field.sliced(0, 2), day) || !StrToIntStrict(field.sliced(2, 2), month) ||
        !StrToIntStrict(field.sliced(4, 2), year))
        return;
    date.day = uint8_t(day);
    date.month = uint8_t(month);
    date.year = int16_t(year);
}

// Without a valid fix the receiver's time may be anything; the computer's clock is shown instead.
void SetLocalTimeText(QByteArray& text) {
    const QTime now = Clock::Instance().LocalNow().time();
    char buffer[16];
    const int len = std::snprintf(buffer, sizeof buffer, "%02d%02d%02d", now.hour(), now.minute(),
                                  now.second());
    // snprintf returns the length it would have written; clamping to 0..6 keeps the view within
    // the six hhmmss digits.
    AssignBytes(text, QByteArrayView(buffer, std::clamp(len, 0, 6)));
}

void SetFixDescription(QByteArray& text, int quality, QByteArrayView stationField) {
    // The array is indexed by fix quality; index 0 is never used because quality 0 is rejected
    // below.
    static constexpr const char* Descriptions[] = {"",        "GNSS fix",  "DGPS", "PPS fix",
                                                   "RTK fix", "Float RTK", "DR"};
    // Quality 0, a negative quality or a quality above 6 leaves the text empty.
    if (quality < 1 || quality > 6) {
        text.resize(0);
        return;
    }
    const QByteArrayView base(Descriptions[quality]);
    // Only DGPS (quality 2) with a non-blank station field gets the station appended, so station
    // "0031" gives "DGPS(0031)". The station is copied untrimmed; Trimmed is used only for the
    // test.
    if (quality != 2 || Trimmed(stationField).isEmpty()) {
        AssignBytes(text, base);
        return;
    }
    // "DGPS(" station ")"
    text.resize(base.size() + 1 + stationField.size() + 1);
    char* out = text.data();
    std::memcpy(out, base.data(), size_t(base.size()));
    out += base.size();
    *out++ = '(';
    std::memcpy(out, stationField.data(), size_t(stationField.size()));
    out += stationField.size();
    *out = ')';
}

bool IsFixStatus(char status) {
    // Status 'A' and status 'D' both count as a valid fix.
    return status == 'A' || status == 'D';
}

}  // namespace

TwsNMEA::TwsNMEA() = default;

bool TwsNMEA::ParseStandardSentence(QByteArrayView line, SentenceType& type) {
    // The type is set before the validity check, so a rejected line still leaves a defined type.
    type = StOther;
    if (!IsValidSentence(line)) return false;
    type = SentenceTypeOf(line);
    if (type == StOther) return false;

    // bdsSeen latches on a BDGSV or GBGSV and is cleared only by a later GNGSV. galileoSeen, once
    // set, is not cleared here.
    if (!state.bdsSeen)
        state.bdsSeen = type == StBDGSV || type == StGBGSV;
    else if (type == StGNGSV)
        state.bdsSeen = false;
    if (type == StGAGSV) state.galileoSeen = true;

    // Recorded even when the view filter below drops the sentence.
    state.currentType = type;
    switch (type) {
        case StRMC:
            ParseRmc(line, rmc);
            break;
        case StGGA:
        case StGNS:
            ParseGga(line, gga);
            break;
        case StGLL:
            ParseGll(line, gll);
            break;
        case StVTG:
            ParseVtg(line, vtg);
            break;
        case StMSS:
            ParseMss(line, mss);
            break;
        default:
            if (IsGsaType(type)) {
                ParseGsaOfType(line, gsa, type);
            } else if (IsGsvType(type)) {
                // seenGsv keeps one bit per SentenceType code. BDGSV also sets the GBGSV bit, so
                // either BeiDou talker counts as seen. The bits are set before the filter, so a
                // hidden constellation still counts as seen.
                state.seenGsv |= 1u << type;
                if (type == StBDGSV) state.seenGsv |= 1u << StGBGSV;
                // A filtered GSV is not parsed and the line is reported as not accepted; the GSV
                // record keeps its earlier list.
                if (!GsvPassesViewFilter(type)) return false;
                ParseGsvOfType(line, gsv, type);
            }
            break;
    }
    return true;
}

// Only the AG and RTK receivers let the user pick which constellations' GSV to show.
bool TwsNMEA::GsvPassesViewFilter(SentenceType type) const {
    // All other receiver families, and the "ALL" box, let every GSV through.
    if (options.receiverFamily != FamAG && options.receiverFamily != FamRTK) return true;
    if (options.viewAll) return true;
    switch (type) {
        case StGPGSV:
        case StQZGSV:
            return options.viewGps;
        case StGLGSV:
            return options.viewGlonass;
        case StGBGSV:
            return options.viewBds;
        case StGAGSV:
            return options.viewGalileo;
        default:
            return true;  // GNGSV, BDGSV, GIGSV
    }
}

void TwsNMEA::ParseGga(QByteArrayView line, TGgaRecord& rec) {
    // The record is cleared and its text copied before the shape check, so a line of the wrong
    // shape leaves an empty record that holds only the raw text.
    ClearRecord(rec);
    CopyText(rec.text, line);
    const SentenceFields f(line);
    const int n = f.Delims();
    // GGA has 14 commas plus '*', which makes 15 delimiters. GNS has 13, shares this record and
    // uses the same field positions 2 to 6.
    if (n != 15 && n != 13) return;
    const bool gns = n == 13;
    rec.isGns = gns ? 1 : 0;

    const QByteArrayView timeField = f.Comma(2);
    // The raw time text is kept even when it does not parse.
    AssignBytes(state.utcTimeText, timeField);
    ReadTime(timeField, rec.time);
    ReadCoordinate(f.Comma(3), f.Comma(4), 'N', rec.latitude, rec.latHemisphere);
    ReadCoordinate(f.Comma(5), f.Comma(6), 'E', rec.longitude, rec.lonHemisphere);

    if (gns) {
        // One mode letter per constellation; the first letter that names a fix kind wins.
        static constexpr char ModeLetters[] = "ADPRFEMS";
        const QByteArrayView mode = Trimmed(f.Comma(7));
        // At most five mode letters are kept. For "NAD", 'N' is not in the list and 'A' is, so
        // fixQuality is 1; 'R' alone gives 4, 'F' gives 5 and 'E' gives 6, matching the GGA
        // quality codes.
        AssignBytes(rec.modeText, mode.first(std::min<qsizetype>(mode.size(), 5)));
        for (char c : QByteArrayView(rec.modeText)) {
            // For a zero byte, strchr would match the string's terminating NUL, so zero bytes are
            // skipped first.
            const char* at = c ? std::strchr(ModeLetters, c) : nullptr;
            if (at) {
                rec.fixQuality = uint8_t(at - ModeLetters + 1);
                break;
            }
        }
        state.ggaQuality = rec.fixQuality;
    } else {
        int32_t quality = 0;
        const QByteArrayView qualityField = f.Comma(7);
        // Only a single digit is read; anything else keeps the cleared default.
        if (qualityField.size() == 1 && ReadInt(qualityField, quality))
            rec.fixQuality = uint8_t(quality);
        state.ggaQuality = rec.fixQuality;
        // GGA quality 6 is dead reckoning. GNS does not touch deadReckoning, the station text or
        // the fix description.
        state.deadReckoning = rec.fixQuality == 6;
        // fixValid still holds the previous sentence's value here, because it is updated further
        // down, so the local clock replaces the time when that sentence had no fix.
        if (!state.fixValid) SetLocalTimeText(state.utcTimeText);
        // The station ID is the final field, so Last keeps the checksum out. A blank or unparsable
        // station gives -1.
        const QByteArrayView station = f.Last(15);
        AssignBytes(state.stationIdText, station);
        int32_t stationId = 0;
        rec.stationId = !Trimmed(station).isEmpty() && ReadInt(station, stationId)
                            ? int16_t(stationId)
                            : int16_t(-1);
        SetFixDescription(state.fixDescription, rec.fixQuality, station);
    }
    state.rtkFixed = rec.fixQuality == 4;
    // Qualities 1 to 5 count as a fix. Quality 6, and GNS letters M and S (7 and 8), do not.
    state.fixValid = rec.fixQuality >= 1 && rec.fixQuality <= 5;

    rec.satellitesUsed = uint8_t(IntOrZero(f.Comma(8)));
    // The shared hdop is written both here and by GSA, so it holds whichever of them came last.
    ReadDop(f.Comma(9), rec.hdop, state.hdop);
    rec.altitude = FloatOrZero(f.Comma(10));
    if (gns) {
        // GNS has no unit fields, so separation is field 11. GGA has 'M' unit fields in between,
        // so its separation is field 12 and its age is field 14.
        rec.geoidSeparation = FloatOrZero(f.Comma(11));
    } else {
        rec.geoidSeparation = FloatOrZero(f.Comma(12));
        // For example, altitude 545.4 plus separation 46.9 gives 592.3.
        state.ellipsoidalHeight = rec.altitude + rec.geoidSeparation;
        rec.dgpsAge = FloatOrZero(f.Comma(14));
    }
}

void TwsNMEA::ParseGll(QByteArrayView line, TGllRecord& rec) {
    ClearRecord(rec);
    CopyText(rec.text, line);
    const SentenceFields f(line);
    const int n = f.Delims();
    // The form with status has 6 commas and '*', which makes 7 delimiters; 8 means a mode field
    // follows the status.
    if (n != 7 && n != 8) return;
    ReadCoordinate(f.Comma(2), f.Comma(3), 'N', rec.latitude, rec.latHemisphere);
    ReadCoordinate(f.Comma(4), f.Comma(5), 'E', rec.longitude, rec.lonHemisphere);
    const QByteArrayView timeField = f.Comma(6);
    AssignBytes(state.utcTimeText, timeField);
    ReadTime(timeField, rec.time);
    // The status stays blank, and fixValid and the time text stay as they were, unless the line
    // has 8 delimiters.
    rec.status = ' ';
    // The older form without the mode field leaves the status unread.
    if (n == 8) {
        // Status is field 7, which ends at a comma in the 8-delimiter form, so Comma is enough.
        if (const char status = OneChar(f.Comma(7))) rec.status = status;
        state.fixValid = IsFixStatus(rec.status);
        if (!state.fixValid) SetLocalTimeText(state.utcTimeText);
    }
}

void TwsNMEA::ParseGsa(QByteArrayView line, TGsaRecord& rec) {
    ParseGsaOfType(line, rec, SentenceTypeOf(line));
}

void TwsNMEA::ParseGsaOfType(QByteArrayView line, TGsaRecord& rec, SentenceType type) {
    const SentenceFields f(line);
    const int n = f.Delims();
    // 17 commas plus '*' give 18 delimiters for mode, fix type, 12 PRNs and the three DOPs; 19
    // means a system ID field follows.
    if (n != 18 && n != 19) return;

    // NMEA 4.10 adds the system ID as the last field.
    char systemId = 0;
    if (n == 19) systemId = OneChar(Trimmed(f.Last(19)));

    // Counts consecutive GNGSA lines: 1 for the first, then 2, 3 and so on while the previous
    // sentence was a GNGSA. The count is used below to read the third as Galileo.
    state.consecutiveGngsa = state.previousType == StGNGSA ? state.consecutiveGngsa + 1 : 1;
    const uint8_t family = options.receiverFamily;
    // A GBGSA from FamUblox, or any GSA whose system ID is '4', starts out with BeiDou numbering.
    bool bdsNumbering = type == StGBGSA && family == FamUblox;
    if (systemId == '4') bdsNumbering = true;

    // A GSA that does not follow another GSA starts an epoch. Mode, fix type and DOPs come only
    // from this first sentence; later GSA lines of the epoch only add PRNs.
    if (!IsGsaType(state.previousType)) {
        // A new epoch.
        ClearRecord(rec);
        state.gsaAccumulated = 0;
        if (const char mode = OneChar(f.Comma(2))) {
            rec.mode = mode;
            AssignBytes(state.gsaModeText, QByteArrayView(&mode, 1));
        }
        int32_t fixType = 0;
        const QByteArrayView fixField = f.Comma(3);
        if (fixField.size() == 1 && ReadInt(fixField, fixType)) {
            rec.fixType = uint8_t(fixType);
            state.gsaFixType = rec.fixType;
            // Fix type 1 means no fix; 2 and above count as valid.
            state.fixValid = fixType > 1;
        }
        ReadDop(f.Last(16), rec.pdop, state.pdop);
        ReadDop(f.Last(17), rec.hdop, state.hdop);
        ReadDop(f.Last(18), rec.vdop, state.vdop);
    } else {
        // A continuing sentence appends after the PRNs already collected.
        state.gsaAccumulated = rec.count;
        // In a continuing GSA, these families renumber PRNs below 60 as BeiDou whatever the
        // talker. The range test relies on the order of the family codes.
        if (family == FamUblox || (family >= FamSimpleTec && family <= FamMXT)) bdsNumbering = true;
    }
    CopyText(rec.text, line);

    const int base = state.gsaAccumulated;
    // Slots run from base + 1 to base + 12. Once MaxSatellites is reached, the rest of the
    // sentence is dropped.
    for (int i = 1; i <= 12; ++i) {
        const int slot = base + i;
        if (slot > MaxSatellites) break;
        int32_t prn = 0;
        // An empty or unparsable field zeroes its slot without counting it. PRNs normally come
        // first with empty fields after, so 5 PRNs and 7 empty fields give count 5, and the next
        // GSA writes slots 6 to 17.
        if (!ReadInt(f.Comma(i + 3), prn)) {
            rec.prn[slot - 1] = 0;
            continue;
        }
        if (systemId) {
            switch (systemId) {
                case '2':  // GLONASS
                    // GLONASS turns BeiDou numbering off for the rest of this sentence, not just
                    // this PRN.
                    bdsNumbering = false;
                    break;
                case '3':  // Galileo
                    // Galileo PRN 11 becomes 311. Taking % 100 first keeps a number already sent
                    // as 311 at 311.
                    prn = prn % 100 + 300;
                    break;
                case '4':  // BeiDou
                    prn = prn % 100 + 200;
                    break;
                case '6':  // NavIC
                    prn = prn % 100 + 400;
                    break;
                default:
                    break;
            }
        } else if (type == StBDGSA) {
            // BDGSA numbers move up by 200 except for FamUni. Once a number is at 200 or more, the
            // check below adds nothing.
            if (family != FamUni) prn = prn % 100 + 200;
        } else if (type == StGAGSA || (type == StGNGSA && state.consecutiveGngsa == 3)) {
            // Receivers that send GPS, GLONASS and Galileo as three GNGSA put Galileo third.
            if (prn <= 140) prn += 300;
        }
        // PRN 14 becomes 214 under BeiDou numbering; PRNs of 60 and above are left as they are.
        if (bdsNumbering && prn < 60) prn += 200;
        rec.prn[slot - 1] = int16_t(prn);
        ++rec.count;
    }
    // The next continuing GSA starts from this count, and a fresh GSV list copies this many PRNs.
    state.gsaAccumulated = rec.count;
}

bool TwsNMEA::ParseGsv(QByteArrayView line, TGsvRecord& rec) {
    return ParseGsvOfType(line, rec, SentenceTypeOf(line));
}

bool TwsNMEA::ParseGsvOfType(QByteArrayView line, TGsvRecord& rec, SentenceType type) {
    const SentenceFields f(line);
    const int n = f.Delims();
    // Three or fewer delimiters cannot hold total, message number and satellites in view.
    if (n <= 3) return false;

    // A fresh list forgets which talkers and signals it held, and takes the used list of the
    // GSA sentences before it.
    auto startList = [&] {
        ClearRecord(rec);
        state.gsvAccumulated = 0;
        std::fill(std::begin(state.gsvListedSignal), std::end(state.gsvListedSignal), char(0));
        // The used list is copied when a list starts, so it reflects the GSA sentences parsed
        // before this run.
        rec.usedCount = std::min<uint8_t>(gsa.count, MaxSatellites);
        std::copy(gsa.prn, gsa.prn + rec.usedCount, rec.used);
    };
    // Any GSV type counts, so runs of different talkers in a row go into one list.
    const bool continuingRun = IsGsvType(state.previousType);
    if (!continuingRun) {
        startList();
        state.gsvSkipLatch.resize(0);
    }

    // NMEA 4.10 appends a signal ID; a receiver tracking two signals sends a second run for the
    // other one, which only adds the second C/No to satellites already listed.
    state.gsvHasSignalId = n % 4 == 1;
    char signalId = ' ';
    bool secondSignal = false;
    if (state.gsvHasSignalId) {
        const char id = OneChar(f.Last(n));
        signalId = id ? id : '?';
        if (id)
            secondSignal = type == StGAGSV ? (id == '1' || id == '2') : (id >= '2' && id <= '9');
    }

    int32_t total = 0, number = 0;
    const bool totalOk = ReadInt(f.Comma(2), total);
    const bool numberOk = ReadInt(f.Comma(3), number);
    const int32_t inView = IntOrZero(f.Comma(4));
    // Zero in view, or an unreadable count, marks the talker as done and accepts the line before
    // total and number are checked. The list is left as it is.
    if (inView == 0) {
        rec.talkers |= 1u << type;  // nothing of this constellation is in view
        rec.runState = GsvComplete;
        return true;
    }
    if (!totalOk || !numberOk) return false;

    // The second talker letter, such as 'P' in "$GPGSV".
    const char talker = line.size() > 2 ? line[2] : char(0);
    // A run that started before we were listening is skipped until a message 1.
    if (!continuingRun && number != 1) {
        AssignBytes(state.gsvSkipLatch, QByteArrayView(&talker, 1));
        startList();
        return true;
    }
    const bool latched = !state.gsvSkipLatch.isEmpty();
    // Lines of the latched talker are accepted but not used.
    if (latched && state.gsvSkipLatch[0] == talker) return true;

    if (number != 1) {
        // Messages must follow one another: a gap or a repeat marks a sequence error and rejects
        // the line.
        if (number != int32_t(rec.messageNumber) + 1) {
            rec.runState = GsvSequenceError;
            return false;
        }
        if (rec.runState == GsvIdle) return false;
    } else if (latched || !continuingRun) {
        startList();
        state.gsvSkipLatch.resize(0);
        rec.satelliteCount = uint8_t(std::clamp<int32_t>(inView, 0, MaxSatellites));
    } else if (rec.runState == GsvComplete) {
        rec.runState = GsvIdle;
    }
    rec.totalMessages = uint8_t(total);
    rec.messageNumber = uint8_t(number);
    rec.talkerLetter = talker;

    // Numbers below 100 move into the extended ranges by talker.
    const bool keepNumbers = options.receiverFamily == FamHED && options.keepBdsNumbers;
    // GAGSV PRN 11 becomes 311 and GIGSV PRN 5 becomes 405. PRNs of 100 and above, and those of
    // every other talker, stay as they are.
    auto renumber = [&](int32_t prn) {
        if (prn >= 100 || keepNumbers) return prn;
        switch (type) {
            case StBDGSV:
                return options.receiverFamily != FamUni ? prn + 200 : prn;
            case StGBGSV:
                return prn + 200;
            case StGAGSV:
                return prn + 300;
            case StGIGSV:
                return prn + 400;
            default:
                return prn;
        }
    };
    // Satellites of the runs already finished in this list; the current run writes after them.
    const int64_t accumulated = state.gsvAccumulated;
    const int64_t listedCount = std::min<int64_t>(accumulated, MaxSatellites);
    // Searches only the entries of the finished runs.
    auto isListed = [&](int32_t prn) {
        for (int64_t s = 0; s < listedCount; ++s)
            if (rec.sats[s].prn == prn) return true;
        return false;
    };

    // Not every receiver numbers its further signals the way the rule above expects: BDS B2I
    // comes as "B" (NMEA 4.11) or as an empty field. A run of a talker already listed under
    // another signal ID that names satellites already listed is a further signal of them,
    // whatever its ID, so that no satellite is listed twice.
    char& listed = state.gsvListedSignal[type - StGNGSV];
    // Suppose GBGSV was first listed with ID '1'. A later GBGSV run with ID 'B', whose first
    // satellite (field 5) is already listed, is then taken as a further signal.
    if (!secondSignal && state.gsvHasSignalId && listed != 0 && listed != signalId) {
        const int32_t firstPrn = renumber(IntOrZero(f.Comma(5)));
        secondSignal = firstPrn != 0 && isListed(firstPrn);
    }
    // A talker's first signal ID in this list is remembered for the comparison above.
    if (!secondSignal && listed == 0) listed = signalId;

    // Four satellites per earlier message, so message 3 starts after 8.
    const int64_t before = 4 * (int64_t(number) - 1);
    // Only the last message may hold fewer than four: with 10 in view, message 3 of 3 holds 10 - 8
    // = 2.
    const int64_t inSentence = number == total ? int64_t(inView) - before : 4;
    for (int64_t j = 1; j <= inSentence; ++j) {
        // For a further signal, stepping back by inView points into the talker's first run. That
        // position is only bounds-checked, because the C/No values are matched by PRN.
        const int64_t position = accumulated + before + j - (secondSignal ? inView : 0);
        if (position < 1 || position > MaxSatellites) {
            // A further signal that finds no place must not throw away the runs already
            // complete in this list.
            if (secondSignal && accumulated > 0) rec.runState = GsvComplete;
            return false;
        }
        const int k = int(j);  // j <= 72 here
        // Satellite k of the message uses fields 4k+1 to 4k+4, so k = 1 reads fields 5 to 8. The
        // C/No is read with Last because the final one ends at '*'.
        const int32_t prn = renumber(IntOrZero(f.Comma(4 * k + 1)));
        const auto snr = int8_t(IntOrZero(f.Last(4 * k + 4)));
        if (!secondSignal) {
            TSatEntry& sat = rec.sats[position - 1];
            sat.prn = int16_t(prn);
            sat.elevation = int8_t(IntOrZero(f.Comma(4 * k + 2)));
            sat.azimuth = int16_t(IntOrZero(f.Comma(4 * k + 3)));
            sat.snr = snr;
            // Cleared so that a second C/No from an earlier list does not stay behind.
            sat.snr2 = 0;
            sat.talker = type;
        } else if (prn != 0) {
            // With three signals the second C/No is the stronger of the other two.
            for (int64_t s = 0; s < listedCount; ++s)
                if (rec.sats[s].prn == prn && snr > rec.sats[s].snr2) rec.sats[s].snr2 = snr;
        }
    }

    if (number == total) {
        // A further-signal run lists no new satellites, so the accumulated count stays the same.
        if (!secondSignal)
            state.gsvAccumulated =
                int32_t(std::clamp<int64_t>(accumulated + inView, 0, MaxSatellites));
        rec.satelliteCount = uint8_t(std::clamp<int32_t>(state.gsvAccumulated, 0, MaxSatellites));
        // One bit per SentenceType code marks this talker as complete in this list.
        rec.talkers |= 1u << type;
        rec.runState = GsvComplete;
    } else {
        rec.runState = GsvInProgress;
    }
    return true;
}

void TwsNMEA::ParseRmc(QByteArrayView line, TRmcRecord& rec) {
    ClearRecord(rec);
    CopyText(rec.text, line);
    const SentenceFields f(line);
    const int n = f.Delims();
    // 12 delimiters is the basic form, 13 adds the mode and 14 adds a further status. Only the
    // 13-delimiter form has its mode read.
    if (n < 12 || n > 14) return;

    const QByteArrayView timeField = f.Comma(2);
    AssignBytes(state.utcTimeText, timeField);
    ReadTime(timeField, rec.time);
    rec.status = OneChar(f.Comma(3));
    // Set before the time text is replaced, so the current sentence's status decides whether the
    // local clock is shown.
    state.fixValid = IsFixStatus(rec.status);
    if (!state.fixValid) SetLocalTimeText(state.utcTimeText);

    ReadCoordinate(f.Comma(4), f.Comma(5), 'N', rec.latitude, rec.latHemisphere);
    ReadCoordinate(f.Comma(6), f.Comma(7), 'E', rec.longitude, rec.lonHemisphere);
    rec.speedKnots = FloatOrZero(f.Comma(8));
    // NoCourse marks an empty course field, so a real course of 0 can be told apart from a missing
    // one.
    rec.course = NoCourse;
    double course = 0;
    if (StrToFloatDot(f.Comma(9), course)) rec.course = course;
    const QByteArrayView dateField = f.Comma(10);
    ReadDate(dateField, rec.date);
    AssignBytes(state.dateText, dateField);
    rec.magneticVariation = FloatOrZero(f.Comma(11));
    // Field 12 ends at '*' in the basic form, so it is read with Last.
    rec.magneticDirection = OneChar(f.Last(12));
    rec.mode = ' ';
    // The mode is the last field of the NMEA 2.3 form.
    if (n == 13) {
        if (const char mode = OneChar(f.Last(13))) rec.mode = mode;
    }
}

void TwsNMEA::ParseVtg(QByteArrayView line, TVtgRecord& rec) {
    ClearRecord(rec);
    CopyText(rec.text, line);
    const SentenceFields f(line);
    const int n = f.Delims();
    // 8 commas plus '*' give 9 delimiters; 10 means a mode field ends the sentence.
    if (n != 9 && n != 10) return;
    rec.courseTrue = NoCourse;
    double course = 0;
    // An empty course field leaves NoCourse, so it can be told apart from a course of 0.
    if (StrToFloatDot(f.Comma(2), course)) rec.courseTrue = course;
    rec.courseMagnetic = FloatOrZero(f.Comma(4));
    rec.speedKnots = FloatOrZero(f.Comma(6));
    rec.speedKmh = FloatOrZero(f.Last(8));
    rec.mode = ' ';
    if (n == 10) {
        if (const char mode = OneChar(f.Last(10))) rec.mode = mode;
    }
}

void TwsNMEA::ParseMss(QByteArrayView line, TMssRecord& rec) {
    ClearRecord(rec);
    // Only the text of the line is kept.
    CopyText(rec.text, line);
}

void TwsNMEA::ResetNmeaState() {
    // Records keep their text buffers, as ClearRecord preserves them. State fields not named
    // below, such as fixValid, keep their values.
    ClearRecord(gga);
    ClearRecord(gll);
    ClearRecord(gsa);
    ClearRecord(gsv);
    ClearRecord(rmc);
    ClearRecord(vtg);
    ClearRecord(mss);
    viewSats = TSatList{};
    viewSatsPrevious = TSatList{};
    state.gsaAccumulated = 0;
    state.gsvAccumulated = 0;
    state.gsvSkipLatch.resize(0);
    std::fill(std::begin(state.gsvListedSignal), std::end(state.gsvListedSignal), char(0));
    // An unknown DOP shows as unreadable until a GSA or GGA supplies one.
    state.pdop = state.hdop = state.vdop = UnreadableDop;
}
