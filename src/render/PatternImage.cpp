#include "render/PatternImage.hpp"

#include "model/Canvas.hpp"
#include "render/DesignEngineSupport.hpp"

#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// A frame side as whole pixels, halves away from zero, or nothing when it is
// not finite or falls outside 1 ... maxCanvasSide (checked before any
// integer conversion).
std::optional<std::int64_t> patternSide(double side) {
    if (!std::isfinite(side)) return std::nullopt;
    const double rounded = std::round(side);
    if (rounded < 1 || rounded > static_cast<double>(maxCanvasSide)) return std::nullopt;
    return static_cast<std::int64_t>(rounded);
}

// How many of start, start + step, ... are at most `limit`.
double stepsUpTo(double start, double step, double limit) {
    if (start > limit) return 0;
    return std::floor((limit - start) / step) + 1;
}

} // namespace

std::optional<Bitmap> patternImage(PatternKind kind, double frameWidth, double frameHeight, double spacing,
                                   double lineWidth, const ColorValue& color,
                                   const std::optional<PatternExclusion>& exclusion) {
    const std::optional<std::int64_t> w = patternSide(frameWidth), h = patternSide(frameHeight);
    if (!w || !h || !(spacing > 0.5) || !(lineWidth > 0) || !std::isfinite(spacing) || !std::isfinite(lineWidth))
        return std::nullopt;
    if (!withinCanvasLimits(*w, *h)) return std::nullopt;
    const double W = static_cast<double>(*w), H = static_cast<double>(*h), s = spacing;

    if (kind == PatternKind::dots &&
        stepsUpTo(s / 2, s, H) * stepsUpTo(s / 2, s, W) > maxPatternElements)
        return std::nullopt;
    if (kind == PatternKind::waves && stepsUpTo(s / 2, s, H + s / 4) * stepsUpTo(0, 4, W) > maxPatternElements)
        return std::nullopt;

    // A line or dot larger than the layer already covers it: past these sizes
    // only the drawing time grows (Cairo tessellates the whole stroke or arc,
    // and past about 1e20 its fixed-point numbers overflow and it draws
    // nothing), never the pixels. A stroke wider than twice the perimeter covers every
    // pixel it can reach; dots of radius sqrt(2) x spacing overlap into a
    // solid sheet as soon as one dot exists (no pixel lies farther than one
    // spacing from a centre along either axis).
    const double reach = 2 * (W + H) + 2;
    const double width = std::min(lineWidth, reach);
    const bool solidDots = kind == PatternKind::dots && lineWidth >= std::numbers::sqrt2 * s && s / 2 <= W && s / 2 <= H;
    // A wave that wide covers the layer across its whole run by itself: the
    // rows after it would only paint the same pixels again, each over the
    // whole layer.
    const bool oneWave = kind == PatternKind::waves && lineWidth >= reach;

    std::optional<CairoCanvas> canvas = CairoCanvas::make(*w, *h);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    // The pattern's coordinates run from the bottom-left corner upward; the
    // one flip here keeps every position below in that frame.
    cairo_translate(cr, 0, H);
    cairo_scale(cr, 1, -1);
    setSourceColor(cr, color);
    cairo_set_line_width(cr, width);

    switch (kind) {
    case PatternKind::grid:
        for (double i = 0, x = 0; x <= W; x = ++i * s) {
            cairo_move_to(cr, x, 0);
            cairo_line_to(cr, x, H);
        }
        for (double i = 0, y = 0; y <= H; y = ++i * s) {
            cairo_move_to(cr, 0, y);
            cairo_line_to(cr, W, y);
        }
        cairo_stroke(cr);
        break;
    case PatternKind::dots:
        if (solidDots) {
            cairo_paint(cr);
            break;
        }
        // One path per row: no path ever holds every dot of a large frame.
        for (double j = 0, y = s / 2; y <= H; y = s / 2 + ++j * s) {
            for (double i = 0, x = s / 2; x <= W; x = s / 2 + ++i * s) {
                cairo_new_sub_path(cr);
                cairo_arc(cr, x, y, lineWidth, 0, 2 * std::numbers::pi);
            }
            cairo_fill(cr);
        }
        break;
    case PatternKind::stripes:
        for (double i = 0, x = -H; x <= W; x = -H + ++i * s) {
            cairo_move_to(cr, x, 0);
            cairo_line_to(cr, x + H, H);
        }
        cairo_stroke(cr);
        break;
    case PatternKind::waves:
        for (double j = 0, y = s / 2; y <= H + s / 4; y = s / 2 + ++j * s) {
            cairo_move_to(cr, 0, y);
            for (double i = 0, x = 0; x <= W; x = ++i * 4)
                cairo_line_to(cr, x, y + (s / 4) * std::sin((x / s) * std::numbers::pi * 2));
            cairo_stroke(cr);
            if (oneWave) break;
        }
        break;
    }

    if (exclusion) {
        cairo_identity_matrix(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_rectangle(cr, exclusion->x, exclusion->y, exclusion->width, exclusion->height);
        cairo_fill(cr);
    }
    cairo_surface_flush(canvas->surface());
    return canvas->snapshot();
}

} // namespace corvane
