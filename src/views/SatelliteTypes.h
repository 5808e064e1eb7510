#pragma once
// The plain data of the satellite views: one satellite as the views hold it, its state and
// constellation, and the colours the views paint with.
#include <cstdint>

using Rgb = uint32_t;  // 0xAARRGGBB

constexpr Rgb MakeRgb(int r, int g, int b) {
    return 0xFF000000u | (uint32_t(r & 0xFF) << 16) | (uint32_t(g & 0xFF) << 8) |
           uint32_t(b & 0xFF);
}

enum class Constellation : uint8_t { Gps, Sbas, Glonass, Galileo, Bds, Qzss, NavIc, Unknown };
inline constexpr int ConstellationCount = 8;

// "GPS", "SBAS", "GLONASS", "Galileo", "BDS", "QZSS", "NavIC", "unknown".
const char* ConstellationName(Constellation c);

// The values are the ones the grid and the sky plot have always used.
enum class SatState : uint8_t { NoSignal = 1, Tracked = 2, Used = 3 };

// "no signal", "tracked", "used".
const char* SatStateName(SatState s);

struct Satellite {
    int16_t prn = 0;  // as the receiver reports it, in the extended ranges (BDS 201.., ...)
    int8_t elevation = 0;
    int16_t azimuth = 0;
    int8_t cno = 0;   // dB-Hz of the primary signal; 0 or less: no signal
    int8_t cno2 = 0;  // dB-Hz of a further signal of the same satellite; 0 when none
    Constellation constellation = Constellation::Unknown;
    SatState state = SatState::NoSignal;

    friend bool operator==(const Satellite&, const Satellite&) = default;
};

namespace SatColours {
inline constexpr Rgb Used = MakeRgb(187, 255, 119);
inline constexpr Rgb Tracked = MakeRgb(128, 191, 255);
inline constexpr Rgb NoSignal = MakeRgb(255, 128, 192);
inline constexpr Rgb UsedOutline = MakeRgb(94, 187, 0);
inline constexpr Rgb TrackedOutline = MakeRgb(0, 105, 210);
inline constexpr Rgb NoSignalOutline = MakeRgb(236, 0, 118);
inline constexpr Rgb BdsNumber = MakeRgb(198, 0, 0);
inline constexpr Rgb Black = MakeRgb(0, 0, 0);
inline constexpr Rgb White = MakeRgb(255, 255, 255);
inline constexpr Rgb NoSignalText = MakeRgb(192, 192, 192);
inline constexpr Rgb Yellow = MakeRgb(255, 255, 0);
inline constexpr Rgb Inactive = MakeRgb(131, 131, 131);
inline constexpr Rgb ReferenceLine = MakeRgb(255, 148, 96);
}  // namespace SatColours
