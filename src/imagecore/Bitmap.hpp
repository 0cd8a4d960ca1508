#pragma once
#include <cstdint>
#include <vector>

namespace corvane {

// An 8-bit RGBA bitmap with premultiplied alpha, rows top-down, tightly packed
// (stride = 4 * width). Layer bitmaps drawn with Cairo (text, shapes, drawings)
// are handed to the image core in this form; Cairo's native ARGB32 words are
// converted at that boundary.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // R, G, B, A per pixel, premultiplied

    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0) {}
    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4; }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    }
    std::uint8_t* at(int x, int y) { return row(y) + static_cast<std::size_t>(x) * 4; }
    const std::uint8_t* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }
};

} // namespace corvane
