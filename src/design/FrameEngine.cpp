/*
 * Builds a new bitmap that holds a picture surrounded by a decorative frame. apply works out the
 * canvas from framedSize and shadowMargin, then has renderFrame paint from back to front: shadow,
 * glow, the frame of the chosen style, the photo, and for the inset style a shade on top. Size and
 * placement must use the same margin, border and padding, or the photo would sit off centre or run
 * over the edge. When the picture has no usable size or no canvas can be made, the original
 * picture comes back.
 */
#include "design/FrameEngine.hpp"

#include "codecs/CairoHandles.hpp"
#include "design/CairoShadow.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngineSupport.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

VectorPath rectPath(const PathRect& r, double radius) {
    VectorPath path;
    if (radius > 0) path.addRoundedRect(r, radius);
    else path.addRect(r);
    return path;
}

// The mirror of growing: a negative `by` enlarges the rectangle, which renderFrame uses for the
// photo's clip.
PathRect inset(const PathRect& r, double by) { return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by}; }

void fill(cairo_t* cr, const VectorPath& path, const ColorValue& color) {
    cairo_new_path(cr);
    appendPath(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    setSourceColor(cr, color);
    cairo_fill(cr);
}

// The line is centred on the path, so to keep a band inside an edge the path has to be inset by
// half the width.
void stroke(cairo_t* cr, const VectorPath& path, const ColorValue& color, double width) {
    cairo_new_path(cr);
    appendPath(cr, path);
    setSourceColor(cr, color);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

void clipTo(cairo_t* cr, const VectorPath& path) {
    cairo_new_path(cr);
    appendPath(cr, path);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr);
}

const ColorValue opaqueWhite{1, 1, 1, 1};

// Sprocket holes in two columns, pairs climbing from the bottom of the strip
// while they stay clear of its top.
void punchSprocketHoles(cairo_t* cr, const PathRect& r, double b) {
    const double holeWidth = 0.4 * b, holeHeight = 0.3 * b;
    const double bottom = r.y + r.height, top = r.y;
    const ColorValue grey{0.25f, 0.25f, 0.25f, 1};
    // The loop below steps by 0.75 b, so a border of zero would never end it. The negated test
    // also stops a NaN.
    if (!(b > 0)) return;
    // For b = 40 on a strip 200 high the centres lie at 180, 150, 120, 90, 60 and 30 above a top
    // of 0; the next would be 0, which is not more than 20 from the top. Both columns are centred
    // in the side borders.
    for (double centreY = bottom - 0.5 * b; centreY - top > 0.5 * b; centreY -= 0.75 * b) {
        for (double centreX : {r.x + 0.5 * b, r.x + r.width - 0.5 * b}) {
            VectorPath hole;
            hole.addRoundedRect({centreX - holeWidth / 2, centreY - holeHeight / 2, holeWidth, holeHeight}, 1);
            fill(cr, hole, grey);
        }
    }
}

} // namespace

// The offset is applied both across and down, and its sign may be either, so its absolute size is
// added on all sides: radius 10 and offset -4 give 14. Without a radius there is no shadow, and
// the offset is ignored.
double FrameEngine::shadowMargin(const FrameStyle& style) {
    if (!(style.shadowRadius > 0)) return 0;
    return static_cast<double>(style.shadowRadius) + std::abs(static_cast<double>(style.shadowOffset));
}

FramedSize FrameEngine::framedSize(double w, double h, const FrameStyle& style) {
    const double b = style.borderWidth, p = style.innerPadding, s = shadowMargin(style);
    // An 800 by 600 picture with border 10, padding 20 and margin 14 becomes 888 by 688. As a
    // polaroid it is 738 high, since 2.5 * 20 is added below.
    const double band = b + p;
    // A polaroid keeps a deeper mat below the photo.
    const double extra = style.style == FrameRenderStyle::polaroid ? 2.5 * p : 0;
    return {w + 2 * band + 2 * s, h + 2 * band + 2 * s + extra};
}

Image FrameEngine::apply(const Image& image, const FrameStyle& style) const {
    const Rect extent = image.extent();
    const double w = extent.width(), h = extent.height();
    // The negated comparisons also catch NaN sizes, and an unbounded picture has no edge to frame.
    if (extent.isInfinite() || !(w > 0) || !(h > 0)) return image;
    const FramedSize canvas = framedSize(w, h, style);
    const double extra = style.style == FrameRenderStyle::polaroid ? 2.5 * style.innerPadding : 0;
    std::optional<Bitmap> framed = renderFrame(image, style, w, h, canvas.width, canvas.height, shadowMargin(style),
                                               style.shadowOffset, extra);
    if (!framed) return image;
    return imageFromBitmap(std::move(*framed), AlphaMode::premultiplied);
}

std::optional<Bitmap> FrameEngine::renderFrame(const Image& image, const FrameStyle& style, double imageWidth,
                                               double imageHeight, double canvasWidth, double canvasHeight,
                                               double margin, double shadowOffset, double bottomExtra) const {
    // Converting an infinite or NaN double to an integer is undefined, so this check has to
    // precede the casts. Finite sizes lose their fraction.
    if (!std::isfinite(canvasWidth) || !std::isfinite(canvasHeight)) return std::nullopt;
    std::optional<CairoCanvas> canvas =
        CairoCanvas::make(static_cast<std::int64_t>(canvasWidth), static_cast<std::int64_t>(canvasHeight));
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    const double s = margin, b = style.borderWidth, p = style.innerPadding, radius = style.cornerRadius;
    (void)bottomExtra;  // the photo stands from the top, so the extra mat simply lies below it

    const PathRect frameRect{s, s, canvasWidth - 2 * s, canvasHeight - 2 * s};
    // Two outlines are kept: `shape` follows the corner radius, while the glow, the ground of the
    // double style and the filmstrip use the square `plain`.
    const VectorPath shape = rectPath(frameRect, radius);
    const VectorPath plain = rectPath(frameRect, 0);

    if (style.shadowRadius > 0) {
        paintShadow(cr, shape, {style.shadowRadius, shadowOffset, shadowOffset, style.shadowColor});
        // The opaque white hides the shadow inside the outline, so a translucent border colour
        // shows white beneath it.
        fill(cr, shape, opaqueWhite);
    }
    if (style.outerGlow > 0) {
        paintShadow(cr, plain, {20.0 * style.outerGlow, 0, 0, style.shadowColor});
        fill(cr, plain, opaqueWhite);
    }

    switch (style.style) {
    case FrameRenderStyle::solid: fill(cr, shape, style.borderColor); break;
    case FrameRenderStyle::gradient: drawGradientBorder(cr, style, frameRect, radius); break;
    case FrameRenderStyle::double_: {
        fill(cr, plain, opaqueWhite);
        // A width of 0.4 b centred 0.2 b in covers the outer 0.4 b. The second line covers 0.625 b
        // to 0.875 b, with white between. For b = 40 the bands are 0 to 16 and 25 to 35.
        stroke(cr, rectPath(inset(frameRect, 0.2 * b), radius), style.borderColor, 0.4 * b);
        const double innerRadius = std::max(radius - 0.75 * b, 0.0);
        stroke(cr, rectPath(inset(frameRect, 0.75 * b), innerRadius), style.borderColor, 0.25 * b);
        break;
    }
    case FrameRenderStyle::inset: fill(cr, shape, {0.15f, 0.15f, 0.15f, 1}); break;
    case FrameRenderStyle::polaroid:
        fill(cr, shape, opaqueWhite);
        // A hairline in light grey keeps the white card visible on a white background.
        stroke(cr, shape, {0.88f, 0.88f, 0.88f, 1}, 0.5);
        break;
    case FrameRenderStyle::filmstrip:
        fill(cr, plain, style.borderColor);
        punchSprocketHoles(cr, frameRect, b);
        break;
    }

    // The photo at its own pixels, never resampled.
    const PathRect photoRect{s + b + p, s + b + p, imageWidth, imageHeight};
    const PixelRect area = RenderContext::integralExtent(image);
    // An empty pixel area skips the photo, but the frame is still delivered.
    if (!area.isEmpty()) {
        const Bitmap photo = RenderContext().render(image, area, AlphaMode::premultiplied);
        cairo_save(cr);
        // The photo's corners follow the border's inner edge: radius 24 and border 10 give 14, and
        // a border as wide as the radius gives square corners. The clip is a pixel larger all
        // round, so its antialiased straight edges do not soften the photo's.
        if (radius > 0) clipTo(cr, rectPath(inset(photoRect, -1), std::max(radius - b, 0.0)));
        paintBitmap(cr, photo, photoRect.x, photoRect.y);
        cairo_restore(cr);
    }

    if (style.style == FrameRenderStyle::inset) {
        cairo_save(cr);
        // The shade lies over the photo, so it has to follow it. It fades from 30% black to
        // nothing over 3 pixels, and the clip keeps it inside photos shorter than that.
        clipTo(cr, rectPath(photoRect, 0));
        const CairoPattern shade(cairo_pattern_create_linear(0, photoRect.y, 0, photoRect.y + 3));
        cairo_pattern_add_color_stop_rgba(shade.get(), 0, 0, 0, 0, 0.3);
        cairo_pattern_add_color_stop_rgba(shade.get(), 1, 0, 0, 0, 0);
        cairo_set_source(cr, shade.get());
        cairo_rectangle(cr, photoRect.x, photoRect.y, photoRect.width, 3);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    return canvas->snapshot();
}

void FrameEngine::drawGradientBorder(cairo_t* cr, const FrameStyle& style, const PathRect& rect,
                                     double cornerRadius) {
    // Fills the entire rectangle, relying on the photo painted later to cover the middle. The clip
    // is what bounds cairo_paint, and the restore removes it again.
    cairo_save(cr);
    clipTo(cr, rectPath(rect, cornerRadius));
    const ColorValue from = drawableColor(style.borderColor);
    // The far end is lighter by 0.3 per channel, capped at 1, so 0.8 becomes 1. The base colour is
    // at the bottom left and the light end at the top right.
    const ColorValue to{std::min(from.r + 0.3f, 1.0f), std::min(from.g + 0.3f, 1.0f), std::min(from.b + 0.3f, 1.0f),
                        from.a};
    const CairoPattern gradient(
        cairo_pattern_create_linear(rect.x, rect.y + rect.height, rect.x + rect.width, rect.y));
    cairo_pattern_add_color_stop_rgba(gradient.get(), 0, from.r, from.g, from.b, from.a);
    cairo_pattern_add_color_stop_rgba(gradient.get(), 1, to.r, to.g, to.b, to.a);
    // Nothing is painted beyond the end points, but with the line running corner to corner every
    // point of the rectangle falls between them, so no gap appears.
    cairo_pattern_set_extend(gradient.get(), CAIRO_EXTEND_NONE);
    cairo_set_source(cr, gradient.get());
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace corvane
