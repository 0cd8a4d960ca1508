/*
 * Carries bitmaps, colours and paths between the program's types and Cairo. Callers draw through a
 * CairoCanvas's context, and snapshot copies the surface into an RGBA Bitmap; paintBitmap goes the
 * other way. Both reorder channels without touching the alpha premultiplication. Sizes and colours
 * are screened here, but appendPath passes coordinates through unchecked, so callers test the path
 * first.
 */
#include "render/DesignEngineSupport.hpp"

#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace corvane {

std::optional<CairoCanvas> CairoCanvas::make(std::int64_t width, std::int64_t height, cairo_format_t format) {
    // Checked while the sizes are still 64-bit, because the casts to int below could otherwise
    // change the value.
    if (width < 1 || height < 1 || !withinBitmapLimits(width, height)) return std::nullopt;
    CairoSurface s = makeImageSurface(format, static_cast<int>(width), static_cast<int>(height));
    if (!s) return std::nullopt;
    CairoContext c = makeContext(s.get());
    if (!c) return std::nullopt;
    return CairoCanvas(std::move(s), std::move(c), static_cast<int>(width), static_cast<int>(height));
}

Bitmap CairoCanvas::snapshot() const {
    cairo_surface_t* surface = surface_.get();
    // Completes pending drawing, so that the bytes read below are current.
    cairo_surface_flush(surface);
    Bitmap out(width_, height_);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const bool alphaOnly = cairo_image_surface_get_format(surface) == CAIRO_FORMAT_A8;
    for (int y = 0; y < height_; ++y) {
        // The stride may exceed the row's pixel bytes, because Cairo pads rows for alignment; rows
        // are therefore located by stride, not by width.
        const unsigned char* src = data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        std::uint8_t* dst = out.row(y);
        for (int x = 0; x < width_; ++x, dst += 4) {
            if (alphaOnly) {
                // A mask has coverage only, so it becomes black with that alpha, which is valid
                // premultiplied colour.
                dst[0] = dst[1] = dst[2] = 0;
                dst[3] = src[x];
                continue;
            }
            std::uint32_t px;
            std::memcpy(&px, src + 4 * x, 4);  // native-endian ARGB, premultiplied
            // Shifting the whole word works in either byte order: 0x80402010 gives red 0x40, green
            // 0x20, blue 0x10 and alpha 0x80.
            dst[0] = static_cast<std::uint8_t>(px >> 16);
            dst[1] = static_cast<std::uint8_t>(px >> 8);
            dst[2] = static_cast<std::uint8_t>(px);
            dst[3] = static_cast<std::uint8_t>(px >> 24);
        }
    }
    return out;
}

std::optional<std::int64_t> boundedPixelCount(double value) {
    // Tested before the cast, since converting NaN or an out-of-range double to an integer is
    // undefined. 99.9 gives 99 and 0.4 gives 0, so callers that need a pixel must still check for
    // at least 1.
    if (!std::isfinite(value) || value < 0 || value > static_cast<double>(maxBitmapSide)) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

ColorValue drawableColor(const ColorValue& c) {
    // One bad channel replaces the whole colour, alpha included; finite values pass unchanged.
    if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
        return ColorValue{0, 0, 0, 1};
    return c;
}

void setSourceColor(cairo_t* cr, const ColorValue& color, double alphaFactor) {
    const ColorValue c = drawableColor(color);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alphaFactor);
}

// Adds to the context's current path without clearing it; callers that want only this path call
// cairo_new_path first.
void appendPath(cairo_t* cr, const VectorPath& path) {
    // Cairo has no quadratic segment; raise it to the equivalent cubic.
    double cx = 0, cy = 0;
    for (const VectorPath::Element& e : path.elements()) {
        std::visit(
            [&](const auto& el) {
                using T = std::decay_t<decltype(el)>;
                if constexpr (std::is_same_v<T, PathData::MoveTo>) {
                    cairo_move_to(cr, el.x, el.y);
                } else if constexpr (std::is_same_v<T, PathData::LineTo>) {
                    cairo_line_to(cr, el.x, el.y);
                } else if constexpr (std::is_same_v<T, PathData::QuadCurveTo>) {
                    // With no current point Cairo reports (0, 0), which would pull the curve
                    // towards the origin, so the curve starts at its control point.
                    if (!cairo_has_current_point(cr)) cairo_move_to(cr, el.cpx, el.cpy);
                    cairo_get_current_point(cr, &cx, &cy);
                    // Each cubic control point lies two thirds of the way from an end to the
                    // quadratic one. From (0, 0) by (3, 6) to (6, 0), they are (2, 4) and (4, 4).
                    cairo_curve_to(cr, cx + 2.0 / 3.0 * (el.cpx - cx), cy + 2.0 / 3.0 * (el.cpy - cy),
                                   el.x + 2.0 / 3.0 * (el.cpx - el.x), el.y + 2.0 / 3.0 * (el.cpy - el.y), el.x,
                                   el.y);
                } else if constexpr (std::is_same_v<T, PathData::CurveTo>) {
                    cairo_curve_to(cr, el.cp1x, el.cp1y, el.cp2x, el.cp2y, el.x, el.y);
                } else {
                    cairo_close_path(cr);
                }
            },
            e);
    }
}

// Expects premultiplied pixels, as they are packed unchanged. The position goes through the
// context's current transformation.
void paintBitmap(cairo_t* cr, const Bitmap& bitmap, double x, double y) {
    if (bitmap.empty()) return;
    const CairoSurface image = makeImageSurface(CAIRO_FORMAT_ARGB32, bitmap.width, bitmap.height);
    if (!image) return;
    cairo_surface_t* surface = image.get();
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int row = 0; row < bitmap.height; ++row) {
        const std::uint8_t* in = bitmap.row(row);
        auto* out = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(row) * stride);
        for (int col = 0; col < bitmap.width; ++col, in += 4)
            out[col] = (std::uint32_t(in[3]) << 24) | (std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | in[2];
    }
    // Tells Cairo that the pixels were written directly, so that it does not use stale contents.
    cairo_surface_mark_dirty(surface);
    cairo_save(cr);
    cairo_set_source_surface(cr, surface, x, y);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace corvane
