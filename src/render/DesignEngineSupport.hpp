#pragma once
// Cairo plumbing shared by the text, shape and stroke drawing.
#include "codecs/CairoHandles.hpp"
#include "imagecore/Bitmap.hpp"
#include "model/ColorValue.hpp"
#include "model/SizeLimits.hpp"
#include "vector/VectorPath.hpp"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace corvane {

// A cleared ARGB32 surface with its context.
class CairoCanvas {
public:
    // Nothing when the size is out of bounds or Cairo cannot make the surface.
    static std::optional<CairoCanvas> make(std::int64_t width, std::int64_t height,
                                           cairo_format_t format = CAIRO_FORMAT_ARGB32);
    cairo_t* cr() const { return cr_.get(); }
    cairo_surface_t* surface() const { return surface_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // A copy of the pixels as 8-bit premultiplied RGBA, rows top-down.
    Bitmap snapshot() const;

private:
    CairoCanvas(CairoSurface s, CairoContext c, int w, int h)
        : surface_(std::move(s)), cr_(std::move(c)), width_(w), height_(h) {}
    // The context goes first, before the surface it draws on.
    CairoSurface surface_;
    CairoContext cr_;
    int width_ = 0, height_ = 0;
};

// A truncated or rounded-up pixel count, or nothing when `value` is not finite
// or leaves the bounds.
std::optional<std::int64_t> boundedPixelCount(double value);

// Colour channels as Cairo takes them; a channel that is not finite makes
// the whole colour opaque black.
ColorValue drawableColor(const ColorValue& c);
void setSourceColor(cairo_t* cr, const ColorValue& c, double alphaFactor = 1);

void appendPath(cairo_t* cr, const VectorPath& path);

// Paints an 8-bit premultiplied RGBA bitmap with its top-left corner at (x, y)
// in user space, source-over, under the current clip.
void paintBitmap(cairo_t* cr, const Bitmap& bitmap, double x, double y);

} // namespace corvane
