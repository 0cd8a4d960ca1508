#pragma once
// Shared helpers of the op files; not part of the public surface.
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace corvane::opsupport {

template <typename Op, typename... Args>
Image make(Args&&... args) {
    return Image(std::make_shared<const Op>(std::forward<Args>(args)...));
}

inline OpValue vec(const std::array<float, 4>& v) { return {v[0], v[1], v[2], v[3]}; }
inline OpValue point(Point p) { return {p.x, p.y}; }
inline OpValue rect(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

inline bool finite(double v) { return std::isfinite(v); }
template <std::size_t N>
bool finite(const std::array<float, N>& v) {
    for (float f : v)
        if (!std::isfinite(f)) return false;
    return true;
}

// Bilinear sample of premultiplied pixels at working-space point (x, y);
// pixels missing from the tile count as transparent.
inline void sampleBilinear(const Tile& t, double x, double y, float* out) {
    double u = x - 0.5, v = y - 0.5;
    double fu = std::floor(u), fv = std::floor(v);
    int i0 = static_cast<int>(fu), j0 = static_cast<int>(fv);
    float ax = static_cast<float>(u - fu), ay = static_cast<float>(v - fv);
    float w00 = (1 - ax) * (1 - ay), w10 = ax * (1 - ay), w01 = (1 - ax) * ay, w11 = ax * ay;
    out[0] = out[1] = out[2] = out[3] = 0;
    auto add = [&](int i, int j, float w) {
        if (w == 0 || !t.contains(i, j)) return;
        const float* p = t.at(i, j);
        for (int c = 0; c < 4; ++c) out[c] += w * p[c];
    };
    add(i0, j0, w00);
    add(i0 + 1, j0, w10);
    add(i0, j0 + 1, w01);
    add(i0 + 1, j0 + 1, w11);
}

// The input pixels a sampling op can use: `want` cut to the pixels the input
// actually has (outside its extent everything is transparent anyway).
inline PixelRect withinInput(const Image& input, const PixelRect& want) {
    return want.intersected(pixelsCovered(input.extent()));
}

} // namespace corvane::opsupport

namespace corvane::opsupport {

// Resampling through a projective map from output to input points.
inline void warpBilinear(const Tile& src, const Homography& outToIn, Tile& dst) {
    for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
        float* q = dst.row(y);
        for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
            auto p = outToIn.apply(Point{x + 0.5, y + 0.5});
            if (!p) continue;
            sampleBilinear(src, p->x, p->y, q);
        }
    }
}

// The input pixels a projective warp reads for `out`: the bounding box of the
// mapped corners, grown by one pixel for the bilinear footprint.
inline PixelRect warpRegion(const Image& input, const Homography& outToIn, const PixelRect& out) {
    const Point corners[4] = {{double(out.x), double(out.y)}, {double(out.maxX()), double(out.y)},
                              {double(out.maxX()), double(out.maxY())}, {double(out.x), double(out.maxY())}};
    Rect box{};
    for (int i = 0; i < 4; ++i) {
        auto p = outToIn.apply(corners[i]);
        if (!p) return pixelsCovered(input.extent());
        if (i == 0) {
            box = {p->x, p->y, p->x, p->y};
        } else {
            box = {std::min(box.minX, p->x), std::min(box.minY, p->y), std::max(box.maxX, p->x), std::max(box.maxY, p->y)};
        }
    }
    if (!std::isfinite(box.minX) || !std::isfinite(box.minY) || !std::isfinite(box.maxX) || !std::isfinite(box.maxY))
        return pixelsCovered(input.extent());
    box.maxX = std::max(box.maxX, box.minX + 1e-9);
    box.maxY = std::max(box.maxY, box.minY + 1e-9);
    return withinInput(input, pixelsEnclosing(box).grownBy(1, 1));
}

} // namespace corvane::opsupport
