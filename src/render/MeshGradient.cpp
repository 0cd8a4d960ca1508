#include "render/MeshGradient.hpp"

#include "base/SplitMix64.hpp"
#include "imagecore/ThreadPool.hpp"
#include "model/Canvas.hpp"
#include "render/DesignEngineSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {

namespace {

struct Anchor {
    double x, y;
};
// Unit positions of the glows, bottom-left origin: the corners first, then
// the centre and the middles of the edges.
constexpr Anchor anchors[maxMeshGlows] = {{0.15, 0.18}, {0.85, 0.15}, {0.82, 0.85}, {0.18, 0.82},
                                          {0.5, 0.45},  {0.95, 0.5},  {0.05, 0.5},  {0.5, 0.95}};

// The largest full mesh side the window form places glows in; far past any
// carousel, and small enough that every pixel position stays exact.
constexpr double maxFullSide = 1e9;

// A side as whole pixels, halves away from zero; nothing when it is not
// finite or below one pixel (or past `limit`).
std::optional<double> meshSide(double side, double limit) {
    if (!std::isfinite(side)) return std::nullopt;
    const double rounded = std::round(side);
    if (rounded < 1 || rounded > limit) return std::nullopt;
    return rounded;
}

std::vector<MeshGlow> placeGlows(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant, double W,
                                 double H) {
    const std::size_t n = colors.size();
    const std::size_t k = std::min(std::max<std::size_t>(n, 2), maxMeshGlows);
    const double jitter = vibrant ? 0.18 : 0.12;
    const double m = std::max(W, H);
    SplitMix64 generator{seed == 0 ? 1 : seed};
    std::vector<MeshGlow> glows;
    glows.reserve(k);
    for (std::size_t i = 0; i < k; ++i) {
        const double u1 = generator.unitDouble(), u2 = generator.unitDouble(), u3 = generator.unitDouble();
        const double factor = vibrant ? 0.35 + 0.25 * u3 : 0.55 + u3 * (0.95 - 0.55);
        glows.push_back({(jitter * (2 * u1 - 1) + anchors[i].x) * W, (jitter * (2 * u2 - 1) + anchors[i].y) * H,
                         m * factor, colors[i % n]});
    }
    return glows;
}

// Pixels (x0, y0, w, h) of the mesh, top-down, of a full mesh fullHeight
// pixels high. The glows are positioned through the context's matrix, so
// any cut of the mesh computes each pixel exactly as the whole does.
std::optional<Bitmap> drawRegion(const std::vector<MeshGlow>& glows, const ColorValue& base, double fullHeight,
                                 double x0, double y0, std::int64_t w, std::int64_t h) {
    std::optional<CairoCanvas> canvas = CairoCanvas::make(w, h);
    if (!canvas) return std::nullopt;
    cairo_t* cr = canvas->cr();
    setSourceColor(cr, base);
    cairo_paint(cr);
    cairo_translate(cr, -x0, fullHeight - y0);
    cairo_scale(cr, 1, -1);
    for (const MeshGlow& glow : glows) {
        cairo_pattern_t* gradient =
            cairo_pattern_create_radial(glow.centerX, glow.centerY, 0, glow.centerX, glow.centerY, glow.radius);
        const ColorValue c = drawableColor(glow.color);
        cairo_pattern_add_color_stop_rgba(gradient, 0, c.r, c.g, c.b, c.a);
        cairo_pattern_add_color_stop_rgba(gradient, 1, c.r, c.g, c.b, 0);
        cairo_pattern_set_extend(gradient, CAIRO_EXTEND_NONE);
        cairo_set_source(cr, gradient);
        cairo_paint(cr);
        cairo_pattern_destroy(gradient);
    }
    cairo_surface_flush(canvas->surface());
    return canvas->snapshot();
}

// The region drawn in bands of rows, in parallel; each band is one cut of
// the same mesh, so the result is byte for byte one pass.
std::optional<Bitmap> drawBands(const std::vector<MeshGlow>& glows, const ColorValue& base, double fullHeight,
                                double x0, std::int64_t w, std::int64_t h) {
    constexpr std::int64_t bandRows = 128;
    const std::size_t bands = static_cast<std::size_t>((h + bandRows - 1) / bandRows);
    Bitmap out(static_cast<int>(w), static_cast<int>(h));
    std::vector<char> failed(bands, 0);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    ThreadPool::shared().parallelFor(bands, [&](std::size_t band) {
        const std::int64_t top = static_cast<std::int64_t>(band) * bandRows;
        const std::int64_t rows = std::min(bandRows, h - top);
        std::optional<Bitmap> part = drawRegion(glows, base, fullHeight, x0, static_cast<double>(top), w, rows);
        if (!part) {
            failed[band] = 1;
            return;
        }
        std::memcpy(out.row(static_cast<int>(top)), part->pixels.data(), rowBytes * static_cast<std::size_t>(rows));
    });
    if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return std::nullopt;
    return out;
}

} // namespace

std::vector<MeshGlow> meshGlows(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant, double width,
                                double height) {
    const std::optional<double> W = meshSide(width, maxFullSide), H = meshSide(height, maxFullSide);
    if (colors.empty() || !W || !H) return {};
    return placeGlows(colors, seed, vibrant, *W, *H);
}

std::optional<Bitmap> meshGradientImage(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant,
                                        double width, double height) {
    const std::optional<double> W = meshSide(width, static_cast<double>(maxCanvasSide)),
                                H = meshSide(height, static_cast<double>(maxCanvasSide));
    if (colors.empty() || !W || !H) return std::nullopt;
    const auto w = static_cast<std::int64_t>(*W), h = static_cast<std::int64_t>(*H);
    if (!withinCanvasLimits(w, h)) return std::nullopt;
    return drawBands(placeGlows(colors, seed, vibrant, *W, *H), colors[0], *H, 0, w, h);
}

std::optional<Bitmap> meshGradientWindow(const std::vector<ColorValue>& colors, std::uint64_t seed, bool vibrant,
                                         double fullWidth, double fullHeight, std::int64_t windowX,
                                         std::int64_t windowWidth) {
    const std::optional<double> W = meshSide(fullWidth, maxFullSide), H = meshSide(fullHeight, maxFullSide);
    if (colors.empty() || !W || !H) return std::nullopt;
    const auto h = static_cast<std::int64_t>(*H);
    if (windowX < 0 || !withinCanvasLimits(windowWidth, h)) return std::nullopt;
    return drawBands(placeGlows(colors, seed, vibrant, *W, *H), colors[0], *H, static_cast<double>(windowX),
                     windowWidth, h);
}

} // namespace corvane
