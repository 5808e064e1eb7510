#pragma once
// The rules of the satellite views as pure functions: which constellation a number belongs to,
// how numbers are labelled, the colours of the states, the grid's column buckets and font
// sizes, where a signal bar stands and where a satellite sits on the sky plot.
#include <QString>

#include "nmea/SentenceType.h"
#include "views/SatelliteTypes.h"

// ---- Constellations and numbers ----

// From the GSV talker that listed the satellite; a GN (or GP) talker leaves it to the number.
Constellation ConstellationOf(int prn, SentenceType talker, int family);
// From the number alone, in the extended ranges: 1-32 GPS, 33-64 SBAS, 65-96 GLONASS, 193-199
// QZSS, 200-255 and 361-397 BDS, 300-399 Galileo, 400-499 NavIC; 120-192 by family.
Constellation ConstellationOfPrn(int prn, int family);

SatState StateOf(int cno, bool used);
Rgb StateColour(SatState state);
Rgb OutlineColour(SatState state);

// What the labels fold: BDS numbers once a BDS GSV was seen (unless the HED receiver keeps
// them), Galileo numbers once a Galileo GSV was seen, NavIC always.
struct PrnFolding {
    bool bdsSeen = false;
    bool galileoSeen = false;
    bool keepBdsNumbers = false;  // family 15 with its option on
};
// The number as labelled: "?" for 0 or less.
QString PrnLabel(int prn, const PrnFolding& folding);
// Numbers drawn in red when BDS numbers are marked: 141-182, 200-299, 361-397.
bool IsBdsNumber(int prn);

// ---- Satellite grid ----

inline constexpr int MinGridColumns = 12;
inline constexpr int MaxGridColumns = 68;
// The column count for n satellites when the grid grows: 16 below 17, else the smallest
// multiple of 4 not below n, at most 68.
int GrowColumnsFor(int n);
// The bucket a refresh with n satellites counts for: 12, 16, 20, ..., 64, 68.
int GridBucket(int n);
// Point size of the grid text for a column count.
int GridFontSize(int columns);

// ---- Signal bars ----

inline constexpr int BarPlotWidth = 735;    // the plot area, split into one slot per column
inline constexpr int BarPlotLeft = 34;      // left of the plot area (room for the axis)
inline constexpr int BarStripHeight = 135;  // the colour-gradient strip the bars are cut from
inline constexpr int BarMinTop = 5;
inline constexpr int BarCno2Rise = 13;  // a second C/No is written this far above the bar

struct BarGeometry {
    int left = 0;
    int width = 0;
    int top = 0;  // from the top of the strip; the bar runs down to the strip's bottom
    bool drawn = false;
    friend bool operator==(const BarGeometry&, const BarGeometry&) = default;
};
// The height in the strip for a C/No: H - trunc(cno * 1.95 - 3).
int CnoToY(int cno);
// Entry `index` (from 1) of `slotCount` slots.
BarGeometry BarFor(int index, int slotCount, int cno);

// ---- Sky plot ----

enum class SkyStyle : uint8_t { Dots = 0, Symbols = 1, LargeSymbols = 2 };

inline constexpr int SkyRadius = 180;
inline constexpr int SkyRadiusBds = 162;  // the BDS background picture has a smaller horizon

struct SkyPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const SkyPoint&, const SkyPoint&) = default;
};
// Where a satellite is drawn on a width x height plot with radius R: the distance from the
// centre is trunc((90 - el) / 90 * R / 2).
SkyPoint SkyPosition(int elevation, int azimuth, int width, int height, int radius);
// The centre the rings are drawn around (where elevation 90 lands).
SkyPoint SkyCentre(int width, int height);
// Whether the constellation filter (displaySet) lets a satellite onto the plot in this style.
bool SkyShows(SkyStyle style, int displaySet, int family, int prn);
// Symbol of the symbol sets: GPS 0, GLONASS 3, BDS 6, SBAS 9, Galileo 12, QZSS 15, NavIC 18,
// plus 0 used, 1 tracked, 2 no signal.
int SymbolIndex(Constellation constellation, SatState state);
// The letter large symbols may carry before the number: Q, B, A, G, W, L; 0 for none.
char ConstellationLetter(Constellation constellation);
