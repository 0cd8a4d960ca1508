#pragma once
// Paints over rectangular regions of an image so that the pixels that were
// there are gone: a solid fill, or a pixelated or blurred version of the
// region made from the region's own pixels only.
#include "imagecore/Image.hpp"
#include "model/ColorValue.hpp"
#include "sensitive/SensitiveContentDetector.hpp"

#include <vector>

namespace corvane {

struct RedactionStyle {
    enum class Kind { solid, pixelate, blur };
    Kind kind = Kind::solid;
    ColorValue color{0, 0, 0, 1};  // solid only; painted opaque whatever its alpha
    float strength = 12;           // pixelate: cell size, blur: radius, in pixels

    static RedactionStyle solid(ColorValue c) { return {Kind::solid, c, 12}; }
    static RedactionStyle pixelate(float s) { return {Kind::pixelate, {0, 0, 0, 1}, s}; }
    static RedactionStyle blur(float s) { return {Kind::blur, {0, 0, 0, 1}, s}; }
    bool operator==(const RedactionStyle&) const = default;
};

struct RedactionResult {
    Image image;
    std::vector<PixelBox> painted;  // the caller's rectangles, as given, in order
    std::vector<PixelBox> skipped;
};

// Regions are image pixels, top-left origin. A region with a non-finite
// number, outside the image or thinner than a pixel after clipping and
// snapping outward is skipped. Every patch comes from the untouched source,
// so overlapping regions are each painted from the original pixels, the later
// on top. The source is rendered once and every region painted into a copy
// of its pixels; the result is that copy. Never fails.
RedactionResult redactRegions(const Image& image, const std::vector<PixelBox>& regions, const RedactionStyle& style);

// The cell size or blur radius a pixelate or blur patch of a target of this
// size uses: the largest of the strength, a quarter of the shorter side and
// 4, at most the longer side (beyond it the look is one flat colour anyway).
double effectiveRedactionStrength(float strength, double width, double height);

} // namespace corvane
