#pragma once
// The traced SVG document: the outlines of a BitmapTracer as filled paths on
// a canvas of the picture's size, nothing else.
#include "vector/BitmapTracer.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// "#RRGGBB" from channels 0...1: 255·c truncated, negatives 0, 1 and above (or NaN) 255; alpha dropped.
std::string tracedColorText(const ColorValue& color);

// The whole document as UTF-8 text; no paths when `paths` is none.
std::string tracedSvgDocument(int width, int height, const std::optional<std::vector<BitmapTracer::TracedPath>>& paths);

} // namespace corvane
