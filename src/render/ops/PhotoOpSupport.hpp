#pragma once
// Small helpers shared by the photo op files; not used outside src/render/ops.
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"
#include "imagecore/Tile.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane::photosupport {

template <typename Op, typename... Args>
Image make(Args&&... args) {
    return Image(std::make_shared<const Op>(std::forward<Args>(args)...));
}

inline OpValue point(Point p) { return {p.x, p.y}; }

inline bool finite(double v) { return std::isfinite(v); }
inline bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

inline float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

inline float luma(const float* rgb) {
    return kLumaWeights[0] * rgb[0] + kLumaWeights[1] * rgb[1] + kLumaWeights[2] * rgb[2];
}

inline float smoothstep(float edge0, float edge1, float x) {
    if (!(edge1 > edge0)) return x < edge0 ? 0.0f : 1.0f;
    float t = clamp01((x - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

// The centre of a finite extent; the origin for an empty or infinite one.
inline Point centreOf(const Rect& extent) {
    if (extent.isEmpty() || extent.isInfinite()) return {0, 0};
    return {(extent.minX + extent.maxX) / 2, (extent.minY + extent.maxY) / 2};
}

// Bilinear sample of premultiplied pixels at working-space point (x, y);
// pixels the tile lacks count as transparent.
inline void sampleBilinear(const Tile& t, double x, double y, float* out) {
    double u = x - 0.5, v = y - 0.5;
    double fu = std::floor(u), fv = std::floor(v);
    int i0 = static_cast<int>(fu), j0 = static_cast<int>(fv);
    float ax = static_cast<float>(u - fu), ay = static_cast<float>(v - fv);
    const float w[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
    const int di[4] = {0, 1, 0, 1}, dj[4] = {0, 0, 1, 1};
    out[0] = out[1] = out[2] = out[3] = 0;
    for (int k = 0; k < 4; ++k) {
        if (w[k] == 0 || !t.contains(i0 + di[k], j0 + dj[k])) continue;
        const float* p = t.at(i0 + di[k], j0 + dj[k]);
        for (int c = 0; c < 4; ++c) out[c] += w[k] * p[c];
    }
}

// The part of `want` that the input has pixels for.
inline PixelRect withinInput(const Image& input, const PixelRect& want) {
    return want.intersected(pixelsCovered(input.extent()));
}

} // namespace corvane::photosupport
