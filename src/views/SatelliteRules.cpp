/*
 * Classifies satellites by PRN number, GSV talker and receiver family into constellations and
 * signal states, and maps those to names, colours, symbol indices, letters and shown numbers. It
 * also lays out the signal-bar grid and places satellites on the sky plot. PRN ranges overlap
 * between receiver families, so the order of the range tests decides the answer. ConstellationOf
 * trusts a constellation-specific talker first and falls back to ConstellationOfPrn. SkyShows
 * filters by the selected display set, with a second set of ranges for the dot style.
 */
#include "views/SatelliteRules.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "model/ReceiverFamily.h"

namespace {
bool In(int v, int lo, int hi) {
    return v >= lo && v <= hi;
}

// The range a family reports BDS in, as the sky filter knows it.
bool InFamilyBdsRange(int family, int prn) {
    // SiRF5 and ST families report BDS at 123..161; Uni and HED at 161..192 or 200..255; any other
    // family at 200..255 or 361..397.
    if (family == FamSiRF5 || family == FamST) return In(prn, 123, 161);
    if (family == FamUni || family == FamHED) return In(prn, 161, 192) || In(prn, 200, 255);
    return In(prn, 200, 255) || In(prn, 361, 397);
}
}  // namespace

const char* ConstellationName(Constellation c) {
    switch (c) {
        case Constellation::Gps:
            return "GPS";
        case Constellation::Sbas:
            return "SBAS";
        case Constellation::Glonass:
            return "GLONASS";
        case Constellation::Galileo:
            return "Galileo";
        case Constellation::Bds:
            return "BDS";
        case Constellation::Qzss:
            return "QZSS";
        case Constellation::NavIc:
            return "NavIC";
        case Constellation::Unknown:
            break;
    }
    return "unknown";
}

// NoSignal, and any value outside the enumerators, falls through to "no signal".
const char* SatStateName(SatState s) {
    switch (s) {
        case SatState::Used:
            return "used";
        case SatState::Tracked:
            return "tracked";
        case SatState::NoSignal:
            break;
    }
    return "no signal";
}

// The order of tests matters. PRN 130 is SBAS for HED, BDS for SiRF5 or ST, and SBAS through
// 120..158 for the rest. PRN 161 is Unknown for any family but those four.
Constellation ConstellationOfPrn(int prn, int family) {
    if (In(prn, 1, 32)) return Constellation::Gps;
    if (In(prn, 33, 64)) return Constellation::Sbas;
    if (In(prn, 65, 96)) return Constellation::Glonass;
    if (family == FamHED && In(prn, 120, 140)) return Constellation::Sbas;
    if ((family == FamSiRF5 || family == FamST) && In(prn, 123, 161)) return Constellation::Bds;
    if ((family == FamUni || family == FamHED) && In(prn, 161, 192)) return Constellation::Bds;
    if (In(prn, 120, 158)) return Constellation::Sbas;
    if (In(prn, 193, 199)) return Constellation::Qzss;
    // Because this test comes before the Galileo range, 361..397 is always BDS here, and Galileo
    // keeps only 300..360 and 398..399.
    if (In(prn, 200, 255) || In(prn, 361, 397)) return Constellation::Bds;
    if (In(prn, 300, 399)) return Constellation::Galileo;
    if (In(prn, 400, 499)) return Constellation::NavIc;
    return Constellation::Unknown;
}

// Only the listed talker types decide by themselves; every other sentence type is classified by
// its number.
Constellation ConstellationOf(int prn, SentenceType talker, int family) {
    switch (talker) {
        case StGLGSV:
            return Constellation::Glonass;
        case StGAGSV:
            return Constellation::Galileo;
        case StBDGSV:
        case StGBGSV:
            return Constellation::Bds;
        case StGIGSV:
            return Constellation::NavIc;
        case StQZGSV:
            return Constellation::Qzss;
        default:
            return ConstellationOfPrn(prn, family);
    }
}

// Use outranks signal: a used satellite with cno 0 is still Used, while any unused cno of 0 or
// less is NoSignal.
SatState StateOf(int cno, bool used) {
    if (used) return SatState::Used;
    return cno >= 1 ? SatState::Tracked : SatState::NoSignal;
}

Rgb StateColour(SatState state) {
    switch (state) {
        case SatState::Used:
            return SatColours::Used;
        case SatState::Tracked:
            return SatColours::Tracked;
        case SatState::NoSignal:
            break;
    }
    return SatColours::NoSignal;
}

Rgb OutlineColour(SatState state) {
    switch (state) {
        case SatState::Used:
            return SatColours::UsedOutline;
        case SatState::Tracked:
            return SatColours::TrackedOutline;
        case SatState::NoSignal:
            break;
    }
    return SatColours::NoSignalOutline;
}

// Examples: 205 shows as "5" and 361 as "161" once BDS is seen and not kept; 305 shows as "5" once
// Galileo is seen; 405 always shows as "5". Zero or negative numbers show "?".
QString PrnLabel(int prn, const PrnFolding& folding) {
    if (prn <= 0) return QStringLiteral("?");
    int shown = prn;
    if (folding.bdsSeen && !folding.keepBdsNumbers && (In(prn, 200, 299) || In(prn, 361, 397)))
        shown = prn % 200;
    else if (folding.galileoSeen && In(prn, 300, 399))
        shown = prn % 300;
    else if (prn >= 400)
        shown = prn % 100;
    return QString::number(shown);
}

bool IsBdsNumber(int prn) {
    return In(prn, 141, 182) || In(prn, 200, 299) || In(prn, 361, 397);
}

// Up to 16 satellites keep 16 columns; beyond that the count rounds up to a multiple of four,
// capped at MaxGridColumns, so 17 gives 20 and 30 gives 32.
int GrowColumnsFor(int n) {
    if (n < 17) return 16;
    return std::min(MaxGridColumns, (n + 3) / 4 * 4);
}

// Rounds up to a multiple of four between MinGridColumns and MaxGridColumns; any count above 64
// goes straight to the maximum.
int GridBucket(int n) {
    if (n <= MinGridColumns) return MinGridColumns;
    if (n > 64) return MaxGridColumns;
    return (n + 3) / 4 * 4;
}

// The font shrinks in steps as the grid widens.
int GridFontSize(int columns) {
    if (columns <= 24) return 9;
    if (columns <= 32) return 8;
    if (columns <= 36) return 7;
    if (columns <= 48) return 6;
    return 5;
}

// Integer division truncates toward zero: cno 40 gives 7500 / 100 = 75 pixels up, and cno 1 gives
// -105 / 100 = -1, one pixel below the strip.
int CnoToY(int cno) {
    // trunc(cno * 1.95 - 3) in integers, so that no rounding of 1.95 moves a bar by a pixel.
    return BarStripHeight - (cno * 195 - 300) / 100;
}

// The slot index is 1-based; index 0 or no slots returns the default geometry.
BarGeometry BarFor(int index, int slotCount, int cno) {
    BarGeometry g;
    if (slotCount <= 0 || index < 1) return g;
    const double w = double(BarPlotWidth) / slotCount;
    // The bar starts 28% into its slot and is 45% of the slot wide.
    g.left = int(std::lround((index - 1) * w) + std::lround(0.28 * w)) + BarPlotLeft;
    g.width = int(std::lround(0.45 * w));
    const int y = CnoToY(cno);
    // cno 3 gives y = BarStripHeight - 2, which is not drawn; cno 4 gives BarStripHeight - 4, so
    // bars appear from cno 4 up.
    g.drawn = y < BarStripHeight - 2;
    // Strong signals are clamped at BarMinTop rather than rising past the strip.
    g.top = std::max(y, BarMinTop);
    return g;
}

SkyPoint SkyPosition(int elevation, int azimuth, int width, int height, int radius) {
    // sin and cos of multiples of 90 degrees are off by 1e-16, which must not cost a pixel
    // when the result is cut to an integer.
    auto trunc = [](double v) { return std::trunc(v + std::copysign(1e-9, v)); };
    const double el = std::clamp(elevation, 0, 90);
    // The horizon lies at radius / 2 from the centre and the zenith at the centre; elevations
    // outside 0..90 are clamped first.
    const double r = trunc((90.0 - el) / 90.0 * radius / 2.0);
    const double a = azimuth * std::numbers::pi / 180.0;
    SkyPoint p;
    // Azimuth runs clockwise from the top: sin gives the x offset, and y is flipped against the
    // height so that north points up.
    p.x = int(trunc(r * std::sin(a) + width / 2.0)) - 1;
    p.y = height - int(trunc(r * std::cos(a) + height / 2.0)) - 4;
    return p;
}

// With elevation 90 the distance is 0, so this gives width / 2 - 1 and height - height / 2 - 4,
// truncated.
SkyPoint SkyCentre(int width, int height) {
    return SkyPosition(90, 0, width, height, 0);
}

// In the dot style, any display set not listed, Galileo and IRNSS included, shows every satellite.
bool SkyShows(SkyStyle style, int displaySet, int family, int prn) {
    if (style == SkyStyle::Dots) {
        switch (displaySet) {
            case CsGPS:
                return prn <= 32;
            case CsGLONASS:
                return In(prn, 65, 96);
            case CsBDS:
                return In(prn, 200, 255);
            case CsGPS_GLONASS:
                return prn <= 32 || In(prn, 65, 96);
            case CsGPS_BDS:
                return prn <= 32 || In(prn, 200, 255);
            case CsGLONASS_BDS:
                return In(prn, 65, 96) || In(prn, 200, 255);
            default:
                return true;
        }
    }
    switch (displaySet) {
        case CsGPS:
            // The GPS set also shows QZSS 193..199 and unnumbered satellites (PRN 0 or below).
            return prn <= 0 || In(prn, 1, 32) || In(prn, 193, 199);
        case CsGLONASS:
            return In(prn, 65, 96);
        case CsBDS:
            return InFamilyBdsRange(family, prn);
        case CsGALILEO:
            return In(prn, 300, 399);
        case CsIRNSS:
            return In(prn, 400, 499);
        case CsGPS_GLONASS:
            return prn <= 32 || In(prn, 65, 96);
        case CsGPS_BDS:
            return In(prn, 1, 32) || InFamilyBdsRange(family, prn);
        case CsGLONASS_BDS:
            return In(prn, 65, 96) || InFamilyBdsRange(family, prn);
        default:
            return true;
    }
}

// Symbols come in groups of three per constellation (used, tracked, no signal); GPS and Unknown
// share group 0, so a tracked Galileo satellite gives 13.
int SymbolIndex(Constellation constellation, SatState state) {
    int base = 0;
    switch (constellation) {
        case Constellation::Glonass:
            base = 3;
            break;
        case Constellation::Bds:
            base = 6;
            break;
        case Constellation::Sbas:
            base = 9;
            break;
        case Constellation::Galileo:
            base = 12;
            break;
        case Constellation::Qzss:
            base = 15;
            break;
        case Constellation::NavIc:
            base = 18;
            break;
        case Constellation::Gps:
        case Constellation::Unknown:
            break;
    }
    const int variant = state == SatState::Used ? 0 : state == SatState::Tracked ? 1 : 2;
    return base + variant;
}

// NavIC and Unknown have no letter and give 0.
char ConstellationLetter(Constellation constellation) {
    switch (constellation) {
        case Constellation::Qzss:
            return 'Q';
        case Constellation::Bds:
            return 'B';
        case Constellation::Galileo:
            return 'A';
        case Constellation::Gps:
            return 'G';
        case Constellation::Sbas:
            return 'W';
        case Constellation::Glonass:
            return 'L';
        default:
            return 0;
    }
}
