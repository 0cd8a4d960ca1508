#pragma once
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <array>

namespace corvane::test {

// A constant colour given by its linear-light straight components.
inline Image linearColor(float r, float g, float b, float a = 1) {
    return constantColor(ColorValue{linearToSrgb(r), linearToSrgb(g), linearToSrgb(b), a});
}

// The working-space pixel at (x, y), straight or premultiplied.
inline std::array<float, 4> linearPixel(const Image& image, int x, int y, AlphaMode alpha = AlphaMode::straight) {
    FloatBitmap f = RenderContext({.threads = 1}).renderFloat(image, PixelRect{x, y, 1, 1}, alpha, ColorEncoding::linear);
    const float* p = f.at(0, 0);
    return {p[0], p[1], p[2], p[3]};
}

// An opaque 8-bit bitmap filled by a function of (x, row-from-top).
template <typename F>
Bitmap makeBitmap(int w, int h, F&& fill) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::array<std::uint8_t, 4> c = fill(x, y);
            std::uint8_t* p = b.at(x, y);
            for (int k = 0; k < 4; ++k) p[k] = c[static_cast<std::size_t>(k)];
        }
    return b;
}

} // namespace corvane::test
