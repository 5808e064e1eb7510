#pragma once
#include <QString>
#include <array>
#include <cstdint>

#include "views/SatelliteTypes.h"

struct NmeaParserOptions;

// The constellation switch labels above the sky plot ("ALL", "GP", "GL", "GA", "GB", "GI"),
// which choose the sky plot's constellation filter (displaySet), and the AG / RTK receivers'
// check boxes ("ALL", "GP", "GL", "GA", "GB"), which choose the GSV talkers parsed at all.
class ConstellationSwitches {
public:
    enum Label : uint8_t { All, Gp, Gl, Ga, Gb, Gi };
    static constexpr int LabelCount = 6;

    struct SwitchLabel {
        QString text;
        int displaySet = 0;        // the ConstellationSet value a click selects
        bool active = false;       // its GSV talker was seen: yellow text, clickable
        bool highlighted = false;  // the selection: yellow background, black text
        Rgb textColour = SatColours::Inactive;
        Rgb backgroundColour = 0;  // 0: transparent
    };

    ConstellationSwitches();

    // On connect: "ALL" highlighted, the others inactive.
    void Reset();
    // Activity from the seen-GSV set (a bit per GSV type code) and the highlight from the
    // current displaySet; returns whether a label changed.
    bool Update(uint32_t seenGsv, int displaySet);
    // A click on a label: an active label gives the displaySet to select (-1: nothing happens).
    int Click(Label label) const;
    const SwitchLabel& Get(Label label) const { return labels_[label]; }
    const std::array<SwitchLabel, LabelCount>& Labels() const { return labels_; }

    // ---- The AG / RTK check boxes ----
    enum Box : uint8_t { BoxAll, BoxGps, BoxGlonass, BoxGalileo, BoxBds };
    static constexpr int BoxCount = 5;
    // Ticking "ALL" clears the others; ticking the fourth of the others goes back to "ALL";
    // clearing the last one ticks "ALL" again.
    void SetBox(Box box, bool ticked);
    bool BoxTicked(Box box) const { return boxes_[box]; }
    static QString BoxText(Box box);
    static QString BoxHint(Box box);  // "GPS + QZSS + SBAS" for "GP"
    // The parser's filter follows the boxes.
    void ApplyTo(NmeaParserOptions& options) const;

private:
    std::array<SwitchLabel, LabelCount> labels_;
    std::array<bool, BoxCount> boxes_{true, false, false, false, false};
};
