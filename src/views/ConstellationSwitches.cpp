/*
 * Holds two independent pieces of view state. The first is the sky-plot labels: their activity
 * comes from the seen-GSV bits and their highlight from the current displaySet, and Paint
 * recolours a label each time either changes. The second is the AG/RTK check boxes, kept so that
 * either "ALL" alone is ticked or a proper non-empty subset of the four others is, and ApplyTo
 * copies them into the parser options. Each label's text, displaySet and talker mask come from a
 * fixed table indexed by Label.
 */
#include "views/ConstellationSwitches.h"

#include "model/ReceiverFamily.h"
#include "nmea/SentenceType.h"
#include "nmea/TwsNMEA.h"

namespace {
struct LabelRow {
    const char* text;
    int displaySet;
    uint32_t talkers;  // GSV types that make it active; 0: always active
};
// Rows are in Label order, because Update, Reset and Click index them by position. For example, a
// seenGsv with the StGLGSV bit set makes "GL" active.
constexpr LabelRow LabelRows[ConstellationSwitches::LabelCount] = {
    {"ALL", CsALL, 0},
    {"GP", CsGPS, (1u << StGPGSV) | (1u << StQZGSV)},
    {"GL", CsGLONASS, 1u << StGLGSV},
    {"GA", CsGALILEO, 1u << StGAGSV},
    {"GB", CsBDS, (1u << StBDGSV) | (1u << StGBGSV)},
    {"GI", CsIRNSS, 1u << StGIGSV},
};

// Colours depend only on the two flags, and the highlight takes precedence, so a highlighted label
// that is inactive still gets black on yellow.
void Paint(ConstellationSwitches::SwitchLabel& l) {
    if (l.highlighted) {
        l.textColour = SatColours::Black;
        l.backgroundColour = SatColours::Yellow;
    } else {
        l.textColour = l.active ? SatColours::Yellow : SatColours::Inactive;
        l.backgroundColour = 0;
    }
}
}  // namespace

ConstellationSwitches::ConstellationSwitches() {
    for (int i = 0; i < LabelCount; ++i) {
        labels_[i].text = QString::fromLatin1(LabelRows[i].text);
        labels_[i].displaySet = LabelRows[i].displaySet;
    }
    Reset();
}

void ConstellationSwitches::Reset() {
    for (int i = 0; i < LabelCount; ++i) {
        SwitchLabel& l = labels_[i];
        // "ALL" is the only row with a zero talker mask, so after Reset it alone is active and
        // highlighted.
        l.active = LabelRows[i].talkers == 0;
        l.highlighted = i == All;
        Paint(l);
    }
}

bool ConstellationSwitches::Update(uint32_t seenGsv, int displaySet) {
    bool changed = false;
    for (int i = 0; i < LabelCount; ++i) {
        SwitchLabel& l = labels_[i];
        const bool active = LabelRows[i].talkers == 0 || (seenGsv & LabelRows[i].talkers) != 0;
        // If displaySet matches no row, no label is highlighted.
        const bool highlighted = l.displaySet == displaySet;
        // Unchanged labels skip Paint, so the result is true only when some label's state actually
        // moved.
        if (active == l.active && highlighted == l.highlighted) continue;
        l.active = active;
        l.highlighted = highlighted;
        Paint(l);
        changed = true;
    }
    return changed;
}

int ConstellationSwitches::Click(Label label) const {
    const SwitchLabel& l = labels_[label];
    return l.active ? l.displaySet : -1;
}

void ConstellationSwitches::SetBox(Box box, bool ticked) {
    if (box == BoxAll) {
        if (!ticked) return;  // "ALL" goes only by ticking another box
        boxes_.fill(false);
        boxes_[BoxAll] = true;
        return;
    }
    boxes_[box] = ticked;
    int others = 0;
    for (int i = BoxGps; i < BoxCount; ++i) others += boxes_[i] ? 1 : 0;
    // Example: ticking GP, GL and GA gives three others, so "ALL" is cleared. Ticking GB as the
    // fourth makes others == 4 == BoxCount - 1, and everything collapses back to "ALL" alone.
    // Clearing the only ticked box gives 0 others, with the same result.
    if (others == 0 || others == BoxCount - 1) {
        boxes_.fill(false);
        boxes_[BoxAll] = true;
    } else {
        boxes_[BoxAll] = false;
    }
}

QString ConstellationSwitches::BoxText(Box box) {
    // Indexed by Box, so the order must follow the enum.
    static const char* const Texts[BoxCount] = {"ALL", "GP", "GL", "GA", "GB"};
    return QString::fromLatin1(Texts[box]);
}

QString ConstellationSwitches::BoxHint(Box box) {
    return box == BoxGps ? QStringLiteral("GPS + QZSS + SBAS") : QString();
}

void ConstellationSwitches::ApplyTo(NmeaParserOptions& options) const {
    options.viewAll = boxes_[BoxAll];
    options.viewGps = boxes_[BoxGps];
    options.viewGlonass = boxes_[BoxGlonass];
    options.viewGalileo = boxes_[BoxGalileo];
    options.viewBds = boxes_[BoxBds];
}
