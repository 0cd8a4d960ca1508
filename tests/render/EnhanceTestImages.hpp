#pragma once
// Small pictures and pixel probes for the beautify, enhancement and
// perspective tests.
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <array>
#include <cstdint>

namespace corvane::test {

// An opaque w x h image filled by fill(x, rowFromTop) -> {r, g, b, a} bytes.
template <typename F>
Image pictureOf(int w, int h, F&& fill) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<std::uint8_t, 4> c = fill(x, y);
            std::uint8_t* p = b.at(x, y);
            for (int k = 0; k < 4; ++k) p[k] = c[static_cast<std::size_t>(k)];
        }
    return imageFromBitmap(std::move(b), AlphaMode::premultiplied);
}

inline Image solidPicture(int w, int h, std::array<std::uint8_t, 4> c) {
    return pictureOf(w, h, [&](int, int) { return c; });
}

// Straight 8-bit sRGB of the working-space pixel (x, y) (y up).
inline std::array<int, 4> pixelAt(const Image& image, int x, int y) {
    Bitmap b = RenderContext({.threads = 1}).render(image, PixelRect{x, y, 1, 1}, AlphaMode::straight);
    const std::uint8_t* p = b.at(0, 0);
    return {p[0], p[1], p[2], p[3]};
}

} // namespace corvane::test
