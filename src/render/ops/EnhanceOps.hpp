#pragma once
// Ops of the beautify and automatic-enhancement services that the image core
// does not provide. Like the core's factories they never throw: a parameter
// that cannot be used gives back the input (or the empty image for a
// generator).
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"
#include "model/ColorValue.hpp"

#include <vector>

namespace corvane {

class OpRegistry;

// "CIRoundedRectangleGenerator": `color` (sRGB, straight alpha) inside the
// rectangle `extent` with corners of `radius` (at most half the shorter
// side), anti-aliased over one pixel; transparent outside. Extent: `extent`.
Image roundedRectangleGenerator(const Rect& extent, double radius, const ColorValue& color);

// How strongly red an sRGB-encoded colour is, 0 (not at all) to 1: red well
// above both green and blue, as a flash-lit pupil is. Skin and lips inside an
// eye's box stay below the threshold.
float redEyeWeight(float r, float g, float b);

// "CIRedEyeCorrection": inside the ellipse inscribed in each eye rectangle
// (working space), the red of strongly red pixels is pulled down to the
// mean of their green and blue, in proportion to redEyeWeight. Pixels
// outside the ellipses are copied unchanged. No rectangles: the input.
Image redEyeCorrection(const Image& image, const std::vector<Rect>& eyes);

// Adds the ops above to the registry (graph dumps and diagnostics).
void registerEnhanceOps(OpRegistry& registry);

} // namespace corvane
