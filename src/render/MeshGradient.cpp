#include "render/MeshGradient.hpp"

#include "base/SplitMix64.hpp"
#include "imagecore/ThreadPool.hpp"
#include "model/Canvas.hpp"
#include "render/DesignEngineSupport.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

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

// One glow as the row loop uses it: premultiplied colour and alpha, the
// reciprocal of the radius and the squared horizontal distance of every
// column's pixel centre (padded to whole groups of four columns).
struct GlowTerms {
    float r, g, b, a;
    float inverseRadius;
    double centerY;
    std::vector<float> dx2;
};

constexpr std::size_t lanes = 4;

std::size_t paddedWidth(std::int64_t w) { return (static_cast<std::size_t>(w) + lanes - 1) / lanes * lanes; }

float unitChannel(float v) { return std::clamp(v, 0.0f, 1.0f); }

std::vector<GlowTerms> glowTerms(const std::vector<MeshGlow>& glows, double x0, std::int64_t w) {
    std::vector<GlowTerms> terms;
    terms.reserve(glows.size());
    for (const MeshGlow& glow : glows) {
        if (!(glow.radius > 0) || !std::isfinite(glow.radius)) continue;
        const ColorValue c = drawableColor(glow.color);
        const float a = unitChannel(c.a);
        GlowTerms t{unitChannel(c.r) * a, unitChannel(c.g) * a, unitChannel(c.b) * a, a,
                    static_cast<float>(1.0 / glow.radius), glow.centerY, std::vector<float>(paddedWidth(w), 0.0f)};
        // Differences are taken in double on whole-mesh positions, so a
        // window computes every pixel exactly as the whole mesh does.
        for (std::int64_t x = 0; x < w; ++x) {
            const auto dx = static_cast<float>(x0 + static_cast<double>(x) + 0.5 - glow.centerX);
            t.dx2[static_cast<std::size_t>(x)] = dx * dx;
        }
        terms.push_back(std::move(t));
    }
    return terms;
}

// A glow as one row meets it: its terms and the squared vertical distance
// of the row's pixel centres.
struct RowGlow {
    const GlowTerms* terms;
    float dy2;
};

// Row pixels from column x (a multiple of four) on, four at a time: the
// base, then each glow in order laid over it as its premultiplied colour
// scaled by the fade 1 - distance / radius (nothing past the radius). Kept
// in float until the final bytes, so the soft falloff does not band. Every
// column runs the same instructions wherever it falls in a group of four,
// so a window's pixels are the whole mesh's. `out` receives the four
// pixels' R, G, B, A bytes.
void shadeColumns(const RowGlow* glows, std::size_t glowCount, const float (&base)[4], std::size_t x,
                  std::uint8_t* out) {
#if defined(__SSE2__)
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    __m128 r = _mm_set1_ps(base[0]), g = _mm_set1_ps(base[1]), b = _mm_set1_ps(base[2]), a = _mm_set1_ps(base[3]);
    for (std::size_t i = 0; i < glowCount; ++i) {
        const GlowTerms& t = *glows[i].terms;
        const __m128 distance = _mm_sqrt_ps(_mm_add_ps(_mm_loadu_ps(t.dx2.data() + x), _mm_set1_ps(glows[i].dy2)));
        const __m128 reach = _mm_mul_ps(distance, _mm_set1_ps(t.inverseRadius));
        const __m128 fade = _mm_max_ps(zero, _mm_sub_ps(one, reach));
        const __m128 keep = _mm_sub_ps(one, _mm_mul_ps(_mm_set1_ps(t.a), fade));
        r = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.r), fade), _mm_mul_ps(r, keep));
        g = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.g), fade), _mm_mul_ps(g, keep));
        b = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.b), fade), _mm_mul_ps(b, keep));
        a = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t.a), fade), _mm_mul_ps(a, keep));
    }
    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
    const auto bytes = [&](__m128 v) {
        return _mm_cvttps_epi32(_mm_min_ps(_mm_add_ps(_mm_mul_ps(v, scale), half), scale));
    };
    const __m128i packed = _mm_or_si128(_mm_or_si128(bytes(r), _mm_slli_epi32(bytes(g), 8)),
                                        _mm_or_si128(_mm_slli_epi32(bytes(b), 16), _mm_slli_epi32(bytes(a), 24)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
#else
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        float r = base[0], g = base[1], b = base[2], a = base[3];
        for (std::size_t i = 0; i < glowCount; ++i) {
            const GlowTerms& t = *glows[i].terms;
            const float fade = std::max(0.0f, 1.0f - std::sqrt(t.dx2[x + lane] + glows[i].dy2) * t.inverseRadius);
            const float keep = 1.0f - t.a * fade;
            r = t.r * fade + r * keep;
            g = t.g * fade + g * keep;
            b = t.b * fade + b * keep;
            a = t.a * fade + a * keep;
        }
        const auto byte = [](float v) { return static_cast<std::uint8_t>(std::min(v * 255.0f + 0.5f, 255.0f)); };
        const std::uint8_t px[4] = {byte(r), byte(g), byte(b), byte(a)};
        std::memcpy(out + 4 * lane, px, 4);
    }
#endif
}

// Rows [top, top + rows) of the region: colour 0 as the base and the glows
// over it.
void drawRows(const std::vector<GlowTerms>& terms, const ColorValue& base, double fullHeight, std::int64_t w,
              std::int64_t top, std::int64_t rows, Bitmap& out) {
    const ColorValue c = drawableColor(base);
    const float alpha = unitChannel(c.a);
    const float premultiplied[4] = {unitChannel(c.r) * alpha, unitChannel(c.g) * alpha, unitChannel(c.b) * alpha,
                                    alpha};
    const auto width = static_cast<std::size_t>(w);
    const std::size_t whole = width / lanes * lanes;
    std::vector<RowGlow> glows(terms.size());
    for (std::int64_t row = top; row < top + rows; ++row) {
        // The pixel centre in bottom-up mesh coordinates.
        const double y = fullHeight - static_cast<double>(row) - 0.5;
        std::size_t count = 0;
        for (const GlowTerms& t : terms) {
            const auto dy = static_cast<float>(y - t.centerY);
            const float dy2 = dy * dy;
            if (dy2 * t.inverseRadius * t.inverseRadius >= 1.0f) continue;  // the row misses the glow
            glows[count++] = {&t, dy2};
        }
        std::uint8_t* pixels = out.row(static_cast<int>(row));
        for (std::size_t x = 0; x < whole; x += lanes)
            shadeColumns(glows.data(), count, premultiplied, x, pixels + 4 * x);
        if (whole < width) {
            std::uint8_t tail[4 * lanes];
            shadeColumns(glows.data(), count, premultiplied, whole, tail);
            std::memcpy(pixels + 4 * whole, tail, (width - whole) * 4);
        }
    }
}

// Pixels (x0, 0, w, h) of the mesh, top-down, of a full mesh h pixels high,
// in bands of rows drawn in parallel. Every pixel depends on its position
// alone, so the result is the same for any split of the work.
std::optional<Bitmap> drawBands(const std::vector<MeshGlow>& glows, const ColorValue& base, double fullHeight,
                                double x0, std::int64_t w, std::int64_t h) {
    constexpr std::int64_t bandRows = 32;
    const std::size_t bands = static_cast<std::size_t>((h + bandRows - 1) / bandRows);
    Bitmap out(static_cast<int>(w), static_cast<int>(h));
    const std::vector<GlowTerms> terms = glowTerms(glows, x0, w);
    ThreadPool::shared().parallelFor(bands, [&](std::size_t band) {
        const std::int64_t top = static_cast<std::int64_t>(band) * bandRows;
        drawRows(terms, base, fullHeight, w, top, std::min(bandRows, h - top), out);
    });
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
