/*
 * Keeps the monitor's recent lines in a ring of reused byte-array slots and chooses the colour
 * each line is drawn in. The three add methods all take their slot from NextSlot. When the ring is
 * full, NextSlot drops the oldest lines down to TrimTo and shifts the selected index to match.
 * Each change increments generation_. Colours come from a table indexed by sentence type or, when
 * tmcColours_ is set, from the first marker found in the line.
 */
#include "pipeline/MonitorModel.h"

#include <array>
#include <cstring>

#include "app/Clock.h"
#include "nmea/NmeaText.h"
#include "nmea/SentenceType.h"

namespace {
// Colour per SentenceType code (0..27).
constexpr std::array<Rgb, SentenceTypeCount> kTypeColours = {
    0xFFFFFF, 0xFF3C3C, 0x7BF700, 0xF200F2, 0xFFFF3C, 0xFFFF8E, 0xFFFF8E, 0xFFFF8E,
    0xBFDFFF, 0xBFDFFF, 0x9EFEC0, 0xFF9797, 0xAD5C5C, 0xFF9797, 0x95DDFF, 0xFF5B5B,
    0xFF5B5B, 0xFF97FF, 0x009148, 0xBCFF79, 0xBCFF79, 0x80BFFF, 0xE0AAEC, 0xB5ECF0,
    0x00B500, 0xFFFF00, 0xEAEA00, 0xCB83FC,
};

struct MarkerColour {
    const char* marker;
    Rgb colour;
};
// The FM/TMC receiver's table, searched in order.
constexpr MarkerColour kTmcColours[] = {
    {"  <", 0x00FFFF}, {"RTR", 0xFFFF3C}, {"RTT", 0x80BFFF}, {"TTM", 0x7BF700},
    {"TCH", 0xF200F2}, {"TTQ", 0xFFFF3C}, {"TMT", 0xFF80FF}, {"TCM", 0xFF9797},
    {"TTR", 0x80BFFF}, {"TTS", 0xFF6060}, {"TFD", 0xBCFF79}, {"PKV", 0xBCFF79},
};

bool IsBlank(QByteArrayView text) { return Trimmed(text).isEmpty(); }
}  // namespace

void MonitorModel::SetFilter(QByteArrayView filter) {
    // Stored trimmed and in upper case; a blank filter or "ALL" in any case turns filtering off.
    filter_ = Trimmed(filter).toByteArray().toUpper();
    filterAll_ = filter_.isEmpty() || filter_ == "ALL";
}

bool MonitorModel::PassesFilter(QByteArrayView text) const {
    if (filterAll_) return true;
    // With a filter set, only non-blank lines that start with '$' and contain the upper-cased
    // filter pass, so "gga" matches "$GPGGA".
    return !IsBlank(text) && text.startsWith('$') && HasBytes(text, QByteArrayView(filter_));
}

bool MonitorModel::AddToMonitor(QByteArrayView text) {
    if (!PassesFilter(text)) return false;
    QByteArray& slot = NextSlot();
    // Resizing the existing slot reuses its buffer instead of allocating a new array.
    slot.resize(text.size());
    std::memcpy(slot.data(), text.data(), size_t(text.size()));
    return true;
}

void MonitorModel::AddMarkerToMonitor(QByteArrayView text) {
    QByteArray line = "....[" + text.toByteArray() + "]...." +
                      TimeStampText(Clock::Instance().LocalNow()) + "....";
    NextSlot() = std::move(line);
}

void MonitorModel::AddAndSelect(QByteArrayView text) {
    NextSlot() = text.toByteArray();
    // NextSlot has just made the new line the last one, at index count_ - 1.
    selected_ = qsizetype(count_ - 1);
}

QByteArray& MonitorModel::NextSlot() {
    // All the dropped lines go at once: first_ moves on by drop, wrapping around the ring, and a
    // selection among the dropped lines becomes -1.
    if (count_ == slots_.size()) {
        // Past TrimAbove lines the oldest go, so that TrimTo remain.
        const size_t drop = count_ - TrimTo;
        first_ = (first_ + drop) % slots_.size();
        count_ -= drop;
        selected_ = selected_ >= qsizetype(drop) ? selected_ - qsizetype(drop) : -1;
    }
    // The slot after the newest line, wrapping at the end of the ring.
    QByteArray& slot = slots_[(first_ + count_) % slots_.size()];
    ++count_;
    ++generation_;
    return slot;
}

void MonitorModel::Clear() {
    // The slot buffers stay allocated and are reused by later lines.
    first_ = 0;
    count_ = 0;
    selected_ = -1;
    ++generation_;
}

bool MonitorModel::Contains(QByteArrayView text) const {
    for (size_t i = 0; i < count_; ++i)
        if (HasBytes(Line(i), text)) return true;
    return false;
}

Rgb MonitorModel::SentenceColour(QByteArrayView text) {
    // The table holds RGB only, so the alpha byte is added here. SentenceTypeOf must return a code
    // below SentenceTypeCount.
    return 0xFF000000u | kTypeColours[SentenceTypeOf(text)];
}

Rgb MonitorModel::TmcColour(QByteArrayView text) {
    // Rows are tried in order, so the first marker found decides the colour; a line with no marker
    // is drawn opaque white.
    for (const MarkerColour& row : kTmcColours)
        if (HasBytes(text, QByteArrayView(row.marker))) return 0xFF000000u | row.colour;
    return 0xFFFFFFFFu;
}

Rgb MonitorModel::ColourOf(QByteArrayView text) const {
    // Every mode other than Colour draws all lines white.
    if (drawMode_ != DrawMode::Colour) return 0xFFFFFFFFu;
    return tmcColours_ ? TmcColour(text) : SentenceColour(text);
}

Rgb MonitorModel::Background() const {
    return drawMode_ == DrawMode::Idle ? 0xFF5B5B5Bu : 0xFF000000u;
}
