#pragma once
// SVG files drawn as pictures by librsvg, after our own reading of the file
// has made that safe: the file is parsed first with the guarded XML reader,
// embedded images are checked against the decode limits from their headers
// before librsvg (and its image loaders) could decode them, and a file that
// declares a document type is handed to librsvg rewritten with its entities
// already expanded and no declarations left, so librsvg's XML parser never
// expands an entity.
#include "imagecore/Bitmap.hpp"
#include "imagecore/RenderContext.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// A bitmap size fitted to the limits: each side at most 16384 pixels, then
// the area at most 100 MP by scaling both sides alike.
struct FittedRasterSize {
    int width = 0;
    int height = 0;
    bool reduced = false;
};
FittedRasterSize fitRasterSize(double width, double height);

// The size an SVG root states, in pixels at 96 dpi: absolute units converted
// (pt, pc, mm, cm, in, px; em and ex against a 16 px font); a missing side
// taken from the view box's aspect, missing or unusable sizes from the view
// box, then 800 x 600. Sizes that are not finite or not positive are
// ignored with a warning.
struct SVGIntrinsicSize {
    double width = 800;
    double height = 600;
    std::vector<std::string> warnings;
};
SVGIntrinsicSize intrinsicSvgSize(std::string_view width, std::string_view height, std::string_view viewBox);

class SVGRasterizer {
public:
    // Reads and checks the file. Throws McpToolError "Could not render SVG
    // at <path>: <reason>" when the file cannot be read or librsvg refuses
    // it, and "embedded image <W>x<H> in <file> is over the 16384 px / 100
    // MP limit" for an embedded image too large to decode.
    SVGRasterizer(std::string_view bytes, const std::string& path);
    ~SVGRasterizer();
    SVGRasterizer(const SVGRasterizer&) = delete;
    SVGRasterizer& operator=(const SVGRasterizer&) = delete;

    double width() const { return size_.width; }
    double height() const { return size_.height; }
    // What was ignored or left out while reading, as sentences.
    const std::vector<std::string>& warnings() const { return size_.warnings; }

    // The whole picture stretched over width x height pixels, premultiplied
    // or (for encoders, without a second copy) straight. Throws McpToolError
    // with librsvg's reason when drawing fails.
    Bitmap render(int width, int height, AlphaMode alpha = AlphaMode::premultiplied) const;

private:
    struct Handle;
    std::string path_;
    std::string bytes_;  // what librsvg reads, for the handles of parallel bands
    bool hasText_ = false;  // drawn in one piece, under the glyph lock
    SVGIntrinsicSize size_;
    std::unique_ptr<Handle> handle_;
};

} // namespace corvane
