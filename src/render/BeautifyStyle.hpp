#pragma once
#include "model/ColorValue.hpp"
#include "model/GradientFill.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// A shadow offset of a beautify style: x to the right, y downward in the
// picture, in points of a 1440-pixel screenshot.
struct BeautifyOffset {
    double x = 0;
    double y = 0;
    bool operator==(const BeautifyOffset&) const = default;
};

// The look of one beautified screenshot. Lengths are points of a screenshot
// whose longer side is 1440 pixels; larger screenshots scale them up.
struct BeautifyStyle {
    GradientFill backgroundGradient;  // painted when no mesh background is made
    double padding = 0;               // fraction of the frame's width (and height) added on each side
    double cornerRadius = 0;
    double shadowRadius = 0;
    float shadowOpacity = 0;  // 0...1; 0 means no shadow
    BeautifyOffset shadowOffset;
    std::optional<std::vector<ColorValue>> meshColors;  // absent: the gradient background
    std::uint64_t meshSeed = 0;

    bool operator==(const BeautifyStyle&) const = default;
};

} // namespace corvane
