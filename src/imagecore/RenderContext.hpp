#pragma once
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/Tile.hpp"

#include <cstdint>
#include <vector>

namespace corvane {

enum class AlphaMode { premultiplied, straight };
enum class ColorEncoding { linear, srgb };

// Float RGBA pixels, rows top-down like Bitmap.
struct FloatBitmap {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;  // 4 floats per pixel
    const float* at(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
    }
};

struct RenderOptions {
    unsigned threads = 0;  // 0: every core of the shared pool
    int tileSize = 0;      // output tile side in pixels; 0 picks one from the graph's reach and the area
};

// Computes pixels of image recipes. The requested rectangle is cut into tiles
// that are evaluated independently, in parallel; each tile asks every node
// only for the region it needs, so memory stays proportional to tile size
// times graph depth, not to the canvas. Tiling never changes a byte of the
// output: every pixel is computed by the same arithmetic whatever the tiling.
class RenderContext {
public:
    explicit RenderContext(RenderOptions options = {});
    const RenderOptions& options() const { return options_; }

    // 8-bit sRGB, rows top-down: bitmap row 0 is the top row of `area`
    // (working-space y = area.y + area.height - 1). Premultiplied by default,
    // as Cairo and the layer bitmaps are; straight for encoders.
    Bitmap render(const Image& image, const PixelRect& area, AlphaMode alpha = AlphaMode::premultiplied) const;
    // Float RGBA, rows top-down; linear is the working space itself, srgb the
    // encoded values (device RGB).
    FloatBitmap renderFloat(const Image& image, const PixelRect& area, AlphaMode alpha = AlphaMode::premultiplied,
                            ColorEncoding encoding = ColorEncoding::linear) const;
    // Working-space pixels of `area`, tiled and in parallel like render().
    Tile renderWorking(const Image& image, const PixelRect& area) const;
    // Working-space pixels of one region, rows bottom-up, single-threaded:
    // the primitive the tiled renders are built on, also used by ops that
    // need their input's pixels whole.
    static Tile evaluate(const Image& image, const PixelRect& region);

    // The pixels an image's extent covers (its integral rectangle); the empty
    // rectangle for an infinite extent.
    static PixelRect integralExtent(const Image& image);
    // The tile side a render of `area` uses.
    int tileSizeFor(const Image& image, const PixelRect& area) const;

private:
    template <typename Sink>
    void renderTiles(const Image& image, const PixelRect& area, Sink&& sink) const;
    RenderOptions options_;
};

} // namespace corvane
