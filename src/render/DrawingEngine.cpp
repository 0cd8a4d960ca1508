/*
 * Paints brush strokes onto a Cairo canvas as rows of overlapping dabs and returns a bitmap copy.
 * A stroke is split into segments, each segment into evenly spaced dabs, and the brush type
 * decides how a dab is filled. The engine keeps the last canvas with the strokes it shows, so
 * renderStrokes can answer a repeated request at once or draw just the points added to the last
 * stroke. That shortcut holds because a continued stroke issues the same dabs in the same order as
 * a full redraw. One mutex guards the kept canvas through the whole call.
 */
#include "render/DrawingEngine.hpp"
#include "codecs/CairoHandles.hpp"
#include "render/DesignEngineSupport.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane {

// The canvas always shows exactly these strokes at this size. Code that draws on the canvas has to
// update strokes as well, or later comparisons would match the wrong picture.
struct DrawingEngine::Cache {
    double width = 0, height = 0;
    std::vector<BrushStroke> strokes;
    CairoCanvas canvas;
};

namespace {

// More dabs than this on one segment means points far outside any bitmap.
constexpr double maxDabsPerSegment = 1.0e6;

// The operator stays set on the context for the whole stroke, so endStroke must follow before
// another stroke is drawn. CLEAR removes what lies under the dab's shape, whatever the source
// colour.
void beginStroke(cairo_t* cr, const BrushStroke& s) {
    cairo_set_operator(cr, s.brushType == BrushType::eraser ? CAIRO_OPERATOR_CLEAR : CAIRO_OPERATOR_OVER);
}

void endStroke(cairo_t* cr) { cairo_set_operator(cr, CAIRO_OPERATOR_OVER); }

void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * std::numbers::pi);
    cairo_close_path(cr);
}

void dab(cairo_t* cr, const BrushStroke& s, double x, double y, double r) {
    // Written as !(r > 0) so that NaN is refused together with zero and negative radii. A point
    // with zero pressure therefore leaves no mark.
    if (!(r > 0) || !std::isfinite(r) || !std::isfinite(x) || !std::isfinite(y)) return;
    const ColorValue c = drawableColor(s.color);
    // Opacity applies to each dab and not to the stroke as a whole, so overlapping dabs build up
    // to a denser colour. The eraser ignores it.
    const double opacity = std::isfinite(s.opacity) ? std::clamp(static_cast<double>(s.opacity), 0.0, 1.0) : 1.0;
    switch (s.brushType) {
    case BrushType::round: {
        // Full colour out to `hardness` of the radius, then a fade to
        // transparent at the rim: 1 is a hard edge, 0 fades from the centre.
        const float hardRaw = std::isfinite(s.hardness) ? s.hardness : 0.0f;
        const double hardness = std::clamp(static_cast<double>(hardRaw), 0.0, 1.0);
        const CairoPattern fade(cairo_pattern_create_radial(x, y, 0, x, y, r));
        cairo_pattern_t* g = fade.get();
        if (cairo_pattern_status(g) != CAIRO_STATUS_SUCCESS) return;
        cairo_pattern_add_color_stop_rgba(g, 0, c.r, c.g, c.b, c.a);
        cairo_pattern_add_color_stop_rgba(g, hardness, c.r, c.g, c.b, c.a);
        cairo_pattern_add_color_stop_rgba(g, 1, c.r, c.g, c.b, 0);
        cairo_pattern_set_extend(g, CAIRO_EXTEND_NONE);
        // The save and restore pair confines the clip to this dab. Without it, each further dab
        // would be clipped to the overlap of all circles before it.
        cairo_save(cr);
        circle(cr, x, y, r);
        cairo_clip(cr);
        cairo_set_source(cr, g);
        cairo_paint_with_alpha(cr, opacity);
        cairo_restore(cr);
        break;
    }
    case BrushType::pencil:
        circle(cr, x, y, r);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * opacity);
        cairo_fill(cr);
        break;
    case BrushType::eraser:
        circle(cr, x, y, r);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_fill(cr);
        break;
    }
}

// Pressure scales the diameter: a brush of 20 at pressure 0.5 gives a radius of 5.
float radiusAt(float brushSize, float pressure) { return (brushSize * pressure) * 0.5f; }

void drawSegments(cairo_t* cr, const BrushStroke& s, std::size_t from) {
    // Point k closes the segment that starts at k - 1, so from is raised to at least 1. For a
    // continuation, from is the first new point and the first segment drawn starts at the last old
    // one.
    for (std::size_t k = std::max<std::size_t>(from, 1); k < s.points.size(); ++k) {
        const StrokePoint& p0 = s.points[k - 1];
        const StrokePoint& p1 = s.points[k];
        const double length = std::hypot(p1.x - p0.x, p1.y - p0.y);
        const std::int64_t count = DrawingEngine::dabCount(length, s.brushSize);
        if (count == 0) continue;
        // A count that is not 0 is at least 2, so steps is at least 1 and the division below is
        // defined.
        const std::int64_t steps = count - 1;
        // Both ends are included, so an inner point of a stroke gets a dab from each of its two
        // segments.
        for (std::int64_t j = 0; j <= steps; ++j) {
            const double f = static_cast<double>(j) / static_cast<double>(steps);
            const double x = p0.x + (p1.x - p0.x) * f;
            const double y = p0.y + (p1.y - p0.y) * f;
            const float pressure = p0.pressure + (p1.pressure - p0.pressure) * static_cast<float>(f);
            dab(cr, s, x, y, radiusAt(s.brushSize, pressure));
        }
    }
}

void drawStroke(cairo_t* cr, const BrushStroke& s) {
    if (s.points.empty()) return;
    beginStroke(cr, s);
    if (s.points.size() == 1)
        dab(cr, s, s.points[0].x, s.points[0].y, radiusAt(s.brushSize, s.points[0].pressure));
    else
        drawSegments(cr, s, 1);
    endStroke(cr);
}

// The first new point when `next` only appends points to the cached last stroke.
std::optional<std::size_t> continuation(const std::vector<BrushStroke>& old, const std::vector<BrushStroke>& next) {
    const std::size_t n = old.size();
    if (n == 0 || next.size() != n) return std::nullopt;
    // Strokes before the last must be identical, since their pixels are already on the canvas and
    // may lie under later ones.
    for (std::size_t i = 0; i + 1 < n; ++i)
        if (!(old[i] == next[i])) return std::nullopt;
    const BrushStroke& a = old.back();
    const BrushStroke& b = next.back();
    if (a.id != b.id || !(a.color == b.color) || a.brushType != b.brushType || a.brushSize != b.brushSize ||
        a.opacity != b.opacity || a.hardness != b.hardness)
        return std::nullopt;
    const std::size_t m = a.points.size();
    // A stroke cached with one point was drawn as a lone dab. Continuing it would put a second dab
    // on that point, which a full redraw does not do, so it is redrawn instead.
    if (m <= 1 || b.points.size() <= m) return std::nullopt;
    if (!std::equal(a.points.begin(), a.points.end(), b.points.begin())) return std::nullopt;
    return m;
}

} // namespace

// Defined here because destroying the unique_ptr needs the complete Cache type, which the header
// only declares.
DrawingEngine::DrawingEngine() = default;
DrawingEngine::~DrawingEngine() = default;

double DrawingEngine::dabSpacing(float brushSize) { return std::max(static_cast<double>(brushSize) * 0.25, 1.0); }

std::int64_t DrawingEngine::dabCount(double length, float brushSize) {
    const double q = length / dabSpacing(brushSize);
    if (!std::isfinite(q) || q > maxDabsPerSegment) return 0;
    // A brush of 20 has a spacing of 5, so a segment 52 long gives 52 / 5 = 10.4, cut to 10 steps
    // and 11 dabs. A segment of zero length still takes one step, hence two dabs on the same spot.
    const std::int64_t s = std::max<std::int64_t>(static_cast<std::int64_t>(q), 1);
    return s + 1;
}

std::int64_t DrawingEngine::totalDabs(const std::vector<BrushStroke>& strokes) {
    constexpr std::int64_t over = maxDabsPerDrawing + 1;
    std::int64_t total = 0;
    for (const BrushStroke& s : strokes) {
        total += s.points.size() == 1 ? 1 : 0;
        for (std::size_t k = 1; k < s.points.size(); ++k) {
            const double length = std::hypot(s.points[k].x - s.points[k - 1].x, s.points[k].y - s.points[k - 1].y);
            const std::int64_t count = dabCount(length, s.brushSize);
            if (count == 0 && std::isfinite(length) && length > 0) return over;
            total += count;
            // Stops as soon as the bound is passed, so a huge drawing is not counted to its end.
            if (total >= over) return over;
        }
    }
    return total;
}

bool DrawingEngine::hasCache() const {
    std::lock_guard<std::mutex> guard(lock_);
    return cache_ != nullptr;
}

std::optional<Bitmap> DrawingEngine::renderStrokes(const std::vector<BrushStroke>& strokes, double w, double h) {
    if (!(w > 0 && h > 0)) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);

    if (cache_ && cache_->width == w && cache_->height == h) {
        if (cache_->strokes == strokes) return cache_->canvas.snapshot();
        // Draws the new segments onto the kept canvas. The stroke list is replaced afterwards so
        // that it matches the canvas again.
        if (auto m = continuation(cache_->strokes, strokes)) {
            cairo_t* cr = cache_->canvas.cr();
            const BrushStroke& last = strokes.back();
            beginStroke(cr, last);
            drawSegments(cr, last, *m);
            endStroke(cr);
            cache_->strokes = strokes;
            return cache_->canvas.snapshot();
        }
    }

    const auto W = boundedPixelCount(w);
    const auto H = boundedPixelCount(h);
    if (!W || !H) return std::nullopt;
    std::optional<CairoCanvas> canvas = CairoCanvas::make(*W, *H);
    if (!canvas) return std::nullopt;
    for (const BrushStroke& s : strokes) drawStroke(canvas->cr(), s);
    // The copy is taken before the canvas is moved into the cache.
    Bitmap image = canvas->snapshot();
    if (*W * *H <= maxCachedPixels) {
        cache_ = std::make_unique<Cache>(Cache{w, h, strokes, std::move(*canvas)});
    } else {
        cache_.reset();  // the old entry no longer describes the latest drawing worth keeping
    }
    return image;
}

} // namespace corvane
