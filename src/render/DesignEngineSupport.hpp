#pragma once
// Cairo plumbing shared by the text, shape and stroke drawing.
#include "imagecore/Bitmap.hpp"
#include "model/ColorValue.hpp"
#include "vector/VectorPath.hpp"

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

// Largest bitmap side and area a layer image may have; Cairo itself refuses
// sides above 32767.
inline constexpr std::int64_t maxLayerBitmapSide = 32767;
inline constexpr std::int64_t maxLayerBitmapPixels = 16384LL * 16384LL;

// A cleared ARGB32 surface with its context.
class CairoCanvas {
public:
    // Nothing when the size is out of bounds or Cairo cannot make the surface.
    static std::optional<CairoCanvas> make(std::int64_t width, std::int64_t height,
                                           cairo_format_t format = CAIRO_FORMAT_ARGB32);
    CairoCanvas(CairoCanvas&& other) noexcept;
    CairoCanvas& operator=(CairoCanvas&& other) noexcept;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;
    ~CairoCanvas();

    cairo_t* cr() const { return cr_; }
    cairo_surface_t* surface() const { return surface_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // A copy of the pixels as 8-bit premultiplied RGBA, rows top-down.
    Bitmap snapshot() const;

private:
    CairoCanvas(cairo_surface_t* s, cairo_t* c, int w, int h) : surface_(s), cr_(c), width_(w), height_(h) {}
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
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
