/*
 * Turns two colours into a contrast ratio and a yes or no at 3:1, and finds the one colour to test
 * a palette's text against.
 */
#include "design/ContrastRule.hpp"

#include "templates/TemplatePalette.hpp"

#include <algorithm>

namespace corvane {

double contrastRatio(const ColorValue& a, const ColorValue& b) {
    const double la = relativeLuminance(a.r, a.g, a.b);
    const double lb = relativeLuminance(b.r, b.g, b.b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool passesContrast(const ColorValue& a, const ColorValue& b) { return contrastRatio(a, b) >= 3; }

ColorValue paletteBackgroundColor(const TemplatePalette& palette) {
    if (palette.paintColor) return *palette.paintColor;
    // An empty gradient falls through to the ink, so front() has a stop to read.
    if (palette.paintGradient && !palette.paintGradient->stops.empty()) return palette.paintGradient->stops.front().color;
    return palette.ink;
}

} // namespace corvane
