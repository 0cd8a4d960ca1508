#pragma once
#include "imagecore/Bitmap.hpp"
#include "model/ColorValue.hpp"
#include "render/PatternKind.hpp"

#include <cstdint>
#include <optional>

namespace corvane {

// An area a pattern leaves empty, in the bitmap's own pixels with the origin
// at the top left.
struct PatternExclusion {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Most dots or wave vertices one pattern may draw: a dot every 2.2 pixels of
// the largest frame, so a tiny spacing cannot turn one call into hours of work.
inline constexpr double maxPatternElements = 20'000'000;

// The pattern drawn in one colour into a transparent bitmap of frameWidth x
// frameHeight rounded to whole pixels (halves away from zero): grid lines
// every `spacing` pixels, dots of radius `lineWidth` every `spacing`
// pixels from spacing/2, 45-degree stripes, or sine waves sampled every 4
// pixels. Positions are measured from the bottom-left corner, so a pattern
// that does not fill its bitmap evenly leaves its gap at the top. Nothing
// for a side below 1 pixel or past the canvas limits, a spacing of 0.5 or
// less, a line width of 0 or less, or more than maxPatternElements. Any
// finite line width costs no more than one that covers the bitmap.
std::optional<Bitmap> patternImage(PatternKind kind, double frameWidth, double frameHeight, double spacing,
                                   double lineWidth, const ColorValue& color,
                                   const std::optional<PatternExclusion>& exclusion = std::nullopt);

} // namespace corvane
