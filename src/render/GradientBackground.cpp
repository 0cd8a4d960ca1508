/*
 * Paints gradients into a Cairo bitmap wrapped as an Image, cuts rounded corners with a mask, and
 * combines both into a framed screenshot. beautifyImage drives the rest: it sizes the canvas, has
 * makeGradientBackground fill it, rounds and centres the screenshot, then stacks shadow,
 * screenshot and an opaque base. Inputs that cannot be drawn give a plain colour or the unchanged
 * image rather than an error.
 */
#include "render/GradientBackground.hpp"

#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngineSupport.hpp"
#include "render/ops/EnhanceOps.hpp"
#include "vector/GradientStops.hpp"

#include "codecs/CairoHandles.hpp"

#include <cmath>
#include <memory>
#include <numbers>

namespace corvane {

namespace {

Image fallback(const Rect& rect) { return constantColor(ColorValue{0.3f, 0.3f, 0.35f, 1.0f}).cropped(rect); }

// Cairo is y-down; the gradient geometry is described y-up.
CairoPattern makePattern(GradientType type, float angle, double w, double h) {
    // Both shapes are centred on the bitmap, so the caller's rectangle origin plays no part here.
    const double cx = w / 2, cy = h / 2;
    if (type == GradientType::radial)
        return CairoPattern(cairo_pattern_create_radial(cx, cy, 0, cx, cy, std::max(w, h) / 2));
    double theta = static_cast<double>(angle) * std::numbers::pi / 180;
    // A NaN or infinite angle is drawn as 0 degrees, left to right.
    if (!std::isfinite(theta)) theta = 0;
    const double half = std::sqrt(w * w + h * h) / 2;
    // For 300 by 400, half is 250. At 90 degrees the line runs from (150, 450) to (150, -50),
    // which is upwards on Cairo's y-down surface; hence the opposite signs on dy.
    const double dx = std::cos(theta) * half, dy = std::sin(theta) * half;
    return CairoPattern(cairo_pattern_create_linear(cx - dx, cy + dy, cx + dx, cy - dy));
}

} // namespace

Image makeGradientBackground(GradientType type, const std::vector<GradientStop>& stops, float angle, const Rect& rect) {
    if (rect.isEmpty() || rect.isInfinite()) return fallback(rect);
    // Fractions are cut off before the check, so a rectangle 0.5 wide counts as 0 pixels and gets
    // the fallback.
    auto width = boundedPixelCount(std::trunc(rect.width()));
    auto height = boundedPixelCount(std::trunc(rect.height()));
    if (!width || !height || *width <= 0 || *height <= 0) return fallback(rect);
    std::vector<GradientStop> sorted = stops;
    sortGradientStops(sorted);
    if (sorted.size() < 2) return fallback(rect);
    auto canvas = CairoCanvas::make(*width, *height);
    if (!canvas) return fallback(rect);

    const double w = static_cast<double>(*width), h = static_cast<double>(*height);
    const CairoPattern gradient = makePattern(type, angle, w, h);
    cairo_pattern_t* pattern = gradient.get();
    // Cairo reports a failed creation through the pattern's status, not through a null pointer.
    if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) return fallback(rect);
    for (const GradientStop& stop : sorted) {
        ColorValue c = drawableColor(stop.color);
        // A position that is not finite is placed at the start of the gradient.
        double position = std::isfinite(stop.position) ? stop.position : 0.0;
        cairo_pattern_add_color_stop_rgba(pattern, position, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_t* cr = canvas->cr();
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    // Pending drawing must reach the surface's memory before the snapshot reads it.
    cairo_surface_flush(canvas->surface());

    Image image = imageFromBitmap(canvas->snapshot(), AlphaMode::premultiplied);
    if (image.isEmpty()) return fallback(rect);
    return rect.minX == 0 && rect.minY == 0 ? image : image.translated(rect.minX, rect.minY);
}

Image roundCorners(const Image& image, double radius) {
    // Written as a negation so that a NaN radius also returns the image untouched.
    if (!(radius > 0)) return image;
    const Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return image;
    Image mask = roundedRectangleGenerator(extent, radius, ColorValue{1, 1, 1, 1}).cropped(extent);
    if (mask.isEmpty()) return image;
    return blendWithMask(image, clearImage().cropped(extent), mask).cropped(extent);
}

Image beautifyImage(const Image& image, const BeautifyStyle& style) {
    const Rect extent = image.extent();
    const double w = extent.width(), h = extent.height();
    if (!(w > 0) || !(h > 0) || image.isInfinite()) return image;
    // Padding counts twice per axis: a width of 1440 with padding 0.1 gives 1440 * 1.2 = 1728.
    const double canvasW = std::round(w * (1 + 2 * style.padding)), canvasH = std::round(h * (1 + 2 * style.padding));
    const Rect canvas = Rect::fromXYWH(0, 0, canvasW, canvasH);
    const GradientFill& fill = style.backgroundGradient;
    Image result = makeGradientBackground(fill.type, fill.stops, fill.angle, canvas);
    // A 2880-pixel screenshot gives k = 2, doubling radii and shadow offsets; an 800-pixel one
    // stays at 1, so they never shrink.
    const double k = std::max(std::max(w, h) / 1440.0, 1.0);
    const Image foreground =
        roundCorners(image, k * style.cornerRadius).translated(std::round((canvasW - w) / 2), std::round((canvasH - h) / 2));
    // The silhouette comes from the rounded, already centred foreground, so the shadow follows its
    // corners and needs only the style's offset.
    if (k * style.shadowRadius > 0 && style.shadowOpacity > 0) {
        Image shadow = blurredSilhouette(foreground, {0, 0, 0, style.shadowOpacity}, k * style.shadowRadius)
                           .translated(k * style.shadowOffset.x, -k * style.shadowOffset.y);
        // The blur may spread past the canvas, so the result is cut back to it.
        result = crop(sourceOver(shadow, result), canvas);
    }
    // Over opaque black: alpha 1 everywhere, the colours as they are.
    const Image black = constantColor(ColorValue{0, 0, 0, 1}).cropped(canvas);
    return crop(sourceOver(crop(sourceOver(foreground, result), canvas), black), canvas);
}

} // namespace corvane
