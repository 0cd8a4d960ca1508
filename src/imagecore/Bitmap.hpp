#pragma once
#include "base/McpToolError.hpp"
#include "model/SizeLimits.hpp"

#include <cstdint>
#include <string>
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
    // Refuses (McpToolError) a negative size or one past the bitmap limits, so
    // that a size no check caught becomes a reply instead of a wrapped-around
    // allocation.
    Bitmap(int w, int h) : width(w), height(h), pixels(checkedByteCount(w, h), 0) {}
    bool empty() const { return width <= 0 || height <= 0; }
    std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4; }
    const std::uint8_t* row(int y) const {
        return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4;
    }
    std::uint8_t* at(int x, int y) { return row(y) + static_cast<std::size_t>(x) * 4; }
    const std::uint8_t* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * 4; }

private:
    static std::size_t checkedByteCount(int w, int h) {
        if (!withinBitmapLimits(w, h))
            throw McpToolError("An image of " + std::to_string(w) + "x" + std::to_string(h) +
                               " pixels cannot be made: a picture in memory is at most " +
                               std::to_string(maxBitmapSide) + " px a side and " +
                               std::to_string(maxBitmapPixels / 1'000'000) + " MP; use a smaller size");
        return static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    }
};

} // namespace corvane
