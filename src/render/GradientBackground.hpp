#pragma once
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "model/GradientFill.hpp"
#include "render/BeautifyStyle.hpp"

#include <vector>

namespace corvane {

// A gradient filling `rect` (the caller passes one at the origin). Linear:
// the gradient line is as long as the rectangle's diagonal and centred on it,
// `angle` degrees counter-clockwise from left-to-right (y up). Radial: from the
// centre out to half the longer side, the last colour beyond. Never fails:
// fewer than two stops, or a surface that cannot be made, give an opaque
// slate fallback colour over the rectangle.
Image makeGradientBackground(GradientType type, const std::vector<GradientStop>& stops, float angle, const Rect& rect);

// The image with everything outside a rectangle of corner radius `radius`
// (pixels of the image) laid over its extent made transparent; same extent.
// A radius of 0 or less, or an image without a bounded extent, comes back
// unchanged.
Image roundCorners(const Image& image, double radius);

// The screenshot (extent at the origin) centred on a gradient canvas padded by
// `padding` of its size on every side, its corners rounded and a blurred
// drop shadow under it, opaque over (0, 0, W, H). The style's lengths are for
// a 1440-pixel screenshot and grow with larger ones. An image without width
// or height comes back unchanged.
Image beautifyImage(const Image& image, const BeautifyStyle& style);

} // namespace corvane
