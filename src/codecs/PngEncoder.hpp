#pragma once
#include "imagecore/Bitmap.hpp"
#include "imagecore/Image.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class RenderContext;
struct RasterView;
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

struct PngFileOptions {
    int compressionLevel = 6;
    PngProfile profile = PngProfile::standard;
    // Threads of the shared pool that compress (0: all). The bytes are the
    // same for any count: the rows are cut into strips by size alone.
    unsigned threads = 0;
};

// An export file: the view's pixels (un-premultiplied row by row when
// `premultiplied`, never copied whole), its `icc` as an iCCP chunk when not
// empty and its `dpi` as pHYs, the bytes tagPng would give. Strips of rows
// are compressed in parallel a few at a time and appended as they finish,
// so beside the pixels only the file itself and those strips are held.
// Absent for an empty view or when compression fails.
std::optional<std::string> encodePngFile(const RasterView& view, const PngFileOptions& options = {});

// Renders the image's whole (integral) extent and encodes it as PNG with
// straight alpha. Absent for an empty or infinite extent, an extent larger
// than 16384 a side or 300 MP, or a failed encode. Never throws.
std::optional<std::vector<std::uint8_t>> pngData(const Image& image, const RenderContext& context,
                                                 PngProfile profile = PngProfile::standard);
std::optional<std::vector<std::uint8_t>> pngData(const Image& image);

} // namespace corvane
