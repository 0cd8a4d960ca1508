#pragma once
#include "base/SplitMix64.hpp"
#include "imaging/InpaintImage.hpp"
#include "imaging/InpaintMask.hpp"

#include <optional>
#include <vector>

namespace corvane {

// Restores film grain in filled pixels: patch voting averages texture, so a
// fill is smoother than the noisy picture around it. The missing high-pass
// energy, measured against a ring 3 to 8 pixels out from the hole, is added
// back as Gaussian noise, the same value in R, G and B.
struct GrainMatcher {
    SplitMix64 rng;

    // Adds noise to the hole pixels of each region (the whole image when
    // absent) whose grain deficit is large enough. The mask must have the
    // image's size and the regions must lie inside it (std::invalid_argument).
    void apply(InpaintImage& image, const InpaintMask& mask,
               const std::optional<std::vector<PixelRect>>& regions = std::nullopt);

    bool operator==(const GrainMatcher&) const = default;
};

} // namespace corvane
