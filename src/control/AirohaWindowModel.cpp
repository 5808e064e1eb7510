/*
 * Looks up each Airoha mode's fixed size, caption and bottom-panel flag in a three-row table.
 */
#include "control/AirohaWindowModel.h"

#include <array>

namespace {
constexpr std::array<AirohaModeLayout, 3> kLayouts = {{
    {AirohaMode::Slas, 425, 381, "SLAS", true},
    {AirohaMode::Epo, 484, 225, "EPO update", false},
    {AirohaMode::Ntrip, 385, 220, "NTRIP Client Setting", false},
}};
}  // namespace

const AirohaModeLayout& AirohaLayoutOf(AirohaMode mode) {
    for (const AirohaModeLayout& layout : kLayouts)
        if (layout.mode == mode) return layout;
    // A mode that matches no row falls back to the last row, the NTRIP layout.
    return kLayouts.back();
}
