#pragma once
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

class RenderContext;
enum class AlphaMode;

// How the rows are predicted and compressed. The standard way suits flat
// areas, sharp edges and photos. Pictures that are mostly smooth shades (a
// mesh or gradient background under a few words) come out smaller and
// compress several times faster with the Paeth predictor and run-length
// matching; flat and text-heavy pictures grow a little that way.
enum class PngProfile { standard, smoothShades };

// 8-bit RGBA PNG encoding (sRGB chunk written). A premultiplied bitmap is
// un-premultiplied first. Absent for an empty bitmap or when libpng fails.
std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap, AlphaMode alpha, int compressionLevel = 6,
                                                   PngProfile profile = PngProfile::standard);

// Renders the image's whole (integral) extent and encodes it as PNG with
// straight alpha. Absent for an empty or infinite extent, an extent larger
// than 16384 a side or 300 MP, or a failed encode. Never throws.
std::optional<std::vector<std::uint8_t>> pngData(const Image& image, const RenderContext& context,
                                                 PngProfile profile = PngProfile::standard);
std::optional<std::vector<std::uint8_t>> pngData(const Image& image);

} // namespace corvane
