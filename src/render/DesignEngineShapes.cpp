/*
 * Turns a ShapeContent into pixels. drawShapeLayer makes a canvas, flips it to y up, asks
 * shapeOutline for one path and uses that same path for fill and stroke. shapeOutline chooses the
 * geometry by shape type and shrinks the closed built-in shapes by outlineInset to leave room for
 * the stroke. drawGradient paints everything the current clip lets through, so the outline has to
 * be set as the clip before it is called.
 */
#include "render/DesignEngine.hpp"
#include "codecs/CairoHandles.hpp"
#include "render/DesignEngineSupport.hpp"

#include "vector/GradientStops.hpp"
#include "vector/SVGPathParser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

namespace {

// Outlines with more vertices than this cannot be told apart from a circle
// at any bitmap size we draw, and would only cost time.
constexpr std::int64_t maxVertexCount = 10000;

// At least 3 sides, so that the outline encloses an area: 1 becomes 3, and 20000 becomes 10000.
std::int64_t vertexCount(std::int64_t sides) { return std::clamp<std::int64_t>(sides, 3, maxVertexCount); }

void roundedRect(VectorPath& p, const PathRect& r, double radius) { p.addRoundedRect(r, radius); }

void ellipseIn(VectorPath& p, const PathRect& r) { p.addEllipseInRect(r); }

// Moves all four edges inward: 100 x 50 at the origin, inset by 4, becomes 92 x 42 at (4, 4). An
// inset larger than half a side gives a zero length, not a negative one.
PathRect insetRect(const PathRect& r, double by) {
    return {r.x + by, r.y + by, std::max(r.width - 2 * by, 0.0), std::max(r.height - 2 * by, 0.0)};
}

} // namespace

double DesignEngine::outlineInset(const ShapeContent& shape) {
    // The stroke is centred on the outline: moving the outline in by half the
    // stroke keeps the whole stroke inside the frame, and without a visible
    // stroke the fill reaches the frame's edge.
    const bool strokeShows = shape.strokeWidth > 0 && std::isfinite(shape.strokeWidth) && shape.strokeColor.a > 0;
    return strokeShows ? static_cast<double>(shape.strokeWidth) / 2 : 0.0;
}

// Spaces n vertices evenly on the inscribed circle. n is not checked here; shapeOutline passes it
// through vertexCount first.
void DesignEngine::polygonPath(VectorPath& path, std::int64_t n, const PathRect& rect) {
    const double cx = rect.midX(), cy = rect.midY();
    const double r = std::min(rect.width, rect.height) / 2;
    for (std::int64_t k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n) - std::numbers::pi / 2;
        const double x = cx + r * std::cos(t), y = cy + r * std::sin(t);
        if (k == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    path.closeSubpath();
}

void DesignEngine::starPath(VectorPath& path, std::int64_t n, const PathRect& rect) {
    const double cx = rect.midX(), cy = rect.midY();
    const double r = std::min(rect.width, rect.height) / 2;
    for (std::int64_t k = 0; k < 2 * n; ++k) {
        const double t = std::numbers::pi * static_cast<double>(k) / static_cast<double>(n) - std::numbers::pi / 2;
        // Even vertices are the points and odd ones the notches, at 0.4 of the radius. Five points
        // make ten vertices, 36 degrees apart.
        const double radius = k % 2 == 0 ? r : 0.4 * r;
        const double x = cx + radius * std::cos(t), y = cy + radius * std::sin(t);
        if (k == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    path.closeSubpath();
}

void DesignEngine::drawGradient(GradientType type, const std::vector<GradientStop>& stops, cairo_t* cr, float angle,
                                const PathRect& rect) {
    std::vector<GradientStop> sorted = stops;
    sortGradientStops(sorted);
    if (sorted.size() < 2) return;
    CairoPattern gradient;
    if (type == GradientType::radial) {
        // Half the longer side: in a 200 x 100 rectangle the radius is 100, and the corners beyond
        // it take the last stop's colour through the pad extend.
        const double radius = std::max(rect.width, rect.height) / 2;
        gradient.reset(cairo_pattern_create_radial(rect.midX(), rect.midY(), 0, rect.midX(), rect.midY(), radius));
    } else {
        const double t = static_cast<double>(angle) * std::numbers::pi / 180;
        const double ux = std::cos(t), uy = std::sin(t);
        // Half the diagonal, so the gradient line spans the rectangle at every angle. A 300 x 400
        // rectangle gives 250 on each side of the centre.
        const double half = std::sqrt(rect.width * rect.width + rect.height * rect.height) / 2;
        gradient.reset(cairo_pattern_create_linear(rect.midX() - half * ux, rect.midY() - half * uy,
                                                   rect.midX() + half * ux, rect.midY() + half * uy));
    }
    cairo_pattern_t* pattern = gradient.get();
    if (cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) return;
    for (const GradientStop& s : sorted) {
        const ColorValue c = drawableColor(s.color);
        // Cairo keeps stops of equal offset in insertion order, which the
        // stable sort above relies on.
        const double offset = std::isfinite(s.position) ? s.position : 1.0;
        cairo_pattern_add_color_stop_rgba(pattern, offset, c.r, c.g, c.b, c.a);
    }
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // Cairo takes its own reference to the pattern, so the local handle may release it on return.
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
}

// Dash lengths follow the line width: at width 4, dashed is 12 on and 8 off, dotted 4 on and 8
// off. Cairo puts the context in an error state when all dash lengths are 0, so the patterned
// styles need a width above 0, which drawShapeLayer ensures.
void DesignEngine::applyDash(StrokeStyle style, cairo_t* cr, double width) {
    switch (style) {
    case StrokeStyle::solid: cairo_set_dash(cr, nullptr, 0, 0); break;
    case StrokeStyle::dashed: {
        const double dashes[] = {3 * width, 2 * width};
        cairo_set_dash(cr, dashes, 2, 0);
        break;
    }
    case StrokeStyle::dotted: {
        const double dashes[] = {1 * width, 2 * width};
        cairo_set_dash(cr, dashes, 2, 0);
        break;
    }
    }
}

VectorPath DesignEngine::shapeOutline(const ShapeContent& shape, double w, double h) const {
    VectorPath path;
    const PathRect R{0, 0, w, h};
    const PathRect inset = insetRect(R, outlineInset(shape));
    switch (shape.shapeType) {
    case ShapeType::rectangle: {
        if (shape.cornerRadius > 0 && std::isfinite(shape.cornerRadius))
            roundedRect(path, inset, shape.cornerRadius);
        else
            path.addRect(inset);
        break;
    }
    case ShapeType::ellipse: ellipseIn(path, inset); break;
    // An open path across the full frame width, without the inset; it encloses no area, so only a
    // stroke makes it visible.
    case ShapeType::line:
        path.moveTo(0, h / 2);
        path.lineTo(w, h / 2);
        break;
    case ShapeType::polygon: polygonPath(path, vertexCount(shape.sides), inset); break;
    case ShapeType::star: starPath(path, vertexCount(shape.sides), inset); break;
    case ShapeType::arrow: {
        // The head is limited by both sides of the frame. For 200 x 50, s is min(40, 20) = 20: the
        // shaft runs from x = 2 to 180 and the tip sits at (198, 25). A fill closes open subpaths,
        // so the head fills as a triangle while the shaft needs the stroke.
        const double s = std::min(0.2 * w, 0.4 * h);
        path.moveTo(2, h / 2);
        path.lineTo(w - s, h / 2);
        path.moveTo(w - s, h / 2 - s / 2);
        path.lineTo(w - 2, h / 2);
        path.lineTo(w - s, h / 2 + s / 2);
        break;
    }
    case ShapeType::custom:
        if (shape.customPath) {
            // customPath takes precedence over SVG data and is used in frame coordinates, without
            // scaling.
            path = VectorPath::fromPathData(*shape.customPath);
        } else if (shape.svgPathData && !shape.svgPathData->empty()) {
            try {
                // SVG data is written for a 100 x 100 box with y down.
                const VectorPath parsed = SVGPathParser::parse(*shape.svgPathData);
                // Scales to the frame and flips y: in a 300 x 200 frame the SVG point (50, 25)
                // becomes (150, 150).
                path = parsed.transformed(PathTransform{w / 100, 0, 0, -h / 100, 0, h});
            } catch (const SVGPathParserError&) {
                // Data that does not parse falls back to the full frame, just as absent data does.
                path.addRect(R);
            }
        } else {
            path.addRect(R);
        }
        break;
    }
    return path;
}

std::optional<Bitmap> DesignEngine::drawShapeLayer(const ShapeContent& shape, double w, double h) const {
    const auto W = boundedPixelCount(w);
    const auto H = boundedPixelCount(h);
    // The sizes are already truncated here, so a side of 0.9 counts as 0 and gives no image.
    if (!W || !H || *W < 1 || *H < 1) return std::nullopt;
    std::optional<CairoCanvas> canvas = CairoCanvas::make(*W, *H);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    // Outlines are built y up from the bottom-left corner.
    cairo_translate(cr, 0, static_cast<double>(*H));
    // The flip must follow the shift: y = 0 then lands on the bottom edge and y = H on the top. In
    // the other order the whole drawing would fall above the canvas.
    cairo_scale(cr, 1, -1);

    const VectorPath path = shapeOutline(shape, w, h);
    // Coordinates that are not finite stay out of Cairo; the result is a fully transparent image,
    // not an absent one.
    if (!path.isFinite()) return canvas->snapshot();
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);

    // A gradient replaces the solid colour even when it has too few stops to paint anything.
    if (shape.fillGradient) {
        // The restore drops the clip again; left in place, it would cut off the outer half of the
        // stroke.
        cairo_save(cr);
        cairo_new_path(cr);
        appendPath(cr, path);
        cairo_clip(cr);
        drawGradient(shape.fillGradient->type, shape.fillGradient->stops, cr, shape.fillGradient->angle,
                     PathRect{0, 0, w, h});
        cairo_restore(cr);
    } else if (shape.fillColor) {
        cairo_new_path(cr);
        appendPath(cr, path);
        setSourceColor(cr, *shape.fillColor);
        cairo_fill(cr);
    }

    // The stroke is drawn after the fill and so covers its edge. The path is appended again
    // because cairo_clip and cairo_fill both consume it.
    if (shape.strokeWidth > 0 && std::isfinite(shape.strokeWidth)) {
        cairo_new_path(cr);
        appendPath(cr, path);
        setSourceColor(cr, shape.strokeColor);
        cairo_set_line_width(cr, shape.strokeWidth);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        applyDash(shape.strokeStyle, cr, shape.strokeWidth);
        cairo_stroke(cr);
    }
    return canvas->snapshot();
}

} // namespace corvane
