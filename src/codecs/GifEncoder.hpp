#pragma once
#include "codecs/ColorProfiles.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// An image reduced to at most 256 palette entries.
struct PalettedImage {
    int width = 0;
    int height = 0;
    std::vector<std::array<std::uint8_t, 3>> palette;  // at most 256 entries
    std::vector<std::uint8_t> indices;                 // one per pixel, rows top-down
    int transparentIndex = -1;                         // palette entry of pixels below half alpha, or -1
};

// Pictures with at most 256 colours (255 when some pixels are transparent)
// keep them exactly; others get a median-cut palette and Floyd–Steinberg
// dithering, serpentine so the error does not drift to one side.
PalettedImage quantizeForGif(const RasterView& image);

// Encodes a single-frame GIF89a; the view's profile goes into an ICCRGBG1012
// application extension. Throws std::runtime_error when giflib refuses.
std::string encodeGif(const RasterView& image);

} // namespace corvane
