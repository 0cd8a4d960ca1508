/*
 * Builds a colour cube by taking every grid colour from RGB to hue, saturation and lightness,
 * adding the shifts of the nearby hue bands, and converting back through hslToRGB. The active
 * bands are collected once before the loops, so bands without a shift cost nothing per cell. The
 * result holds four floats per cell, with red varying fastest, then green, then blue, and alpha
 * fixed at 1.
 */
#include "model/HSLEngine.hpp"

#include "base/Enum.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// NaN comes out as 0, because max keeps its first argument when the comparison is false.
float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// The band window uses this value of pi, not the exact one.
constexpr float bandPi = 3.1415925f;

} // namespace

std::array<float, 3> HSLEngine::hslToRGB(float h, float s, float l) {
    if (s <= 0.00001f) return {l, l, l};
    const float c = (1.0f - std::fabs(2.0f * l - 1.0f)) * s;
    // The inner difference is h / 60 modulo 2. For h = 90, s = 1, l = 0.5 this gives c = 1, x =
    // 0.5 and m = 0, hence (0.5, 1, 0).
    const float x = c * (1.0f - std::fabs((h / 60.0f - 2.0f * std::trunc(h / 120.0f)) - 1.0f));
    const float m = l - c / 2.0f;
    float r, g, b;
    if (h >= 0 && h < 60) {
        r = c, g = x, b = 0;
    } else if (h >= 60 && h < 120) {
        r = x, g = c, b = 0;
    } else if (h >= 120 && h < 180) {
        r = 0, g = c, b = x;
    } else if (h >= 180 && h < 240) {
        r = 0, g = x, b = c;
    } else if (h >= 240 && h < 300) {
        r = x, g = 0, b = c;
    } else {
        // Also takes a hue of exactly 360, which rounding can produce when a tiny negative hue is
        // wrapped; x is then 0 and the result is the same as for hue 0.
        r = c, g = 0, b = x;
    }
    return {clamp01(r + m), clamp01(g + m), clamp01(b + m)};
}

ColorCube HSLEngine::hslColorCube(const HSLGrading& grading, std::int64_t dimension) const {
    ColorCube cube;
    // Must precede the cast and the divisions: a negative value would become a huge size, and a
    // dimension of 1 would make the divisor "last" zero.
    if (dimension < 2 || dimension > maxDimension) return cube;
    const std::size_t n = static_cast<std::size_t>(dimension);
    cube.dimension = dimension;
    cube.data.resize(n * n * n * 4);

    // Bands that shift something, in band order.
    struct Band {
        float centre;
        HSLChannelAdjustment shift;
    };
    std::vector<Band> bands;
    for (HSLChannel channel : enumCases<HSLChannel>()) {
        auto it = grading.channels.find(channel);
        if (it == grading.channels.end()) continue;
        const auto& a = it->second;
        if (a.hue == 0 && a.saturation == 0 && a.luminance == 0) continue;
        bands.push_back({hslChannelCentreHue(channel), a});
    }

    const float last = static_cast<float>(n - 1);
    std::size_t index = 0;
    for (std::size_t bi = 0; bi < n; ++bi) {
        for (std::size_t gi = 0; gi < n; ++gi) {
            for (std::size_t ri = 0; ri < n; ++ri) {
                const float R = static_cast<float>(ri) / last;
                const float G = static_cast<float>(gi) / last;
                const float B = static_cast<float>(bi) / last;

                const float mx = std::max(R, std::max(G, B));
                const float mn = std::min(R, std::min(G, B));
                const float d = mx - mn;
                float L = (mx + mn) / 2.0f;
                float S = 0, h = 0;
                // Greys skip this block, which avoids dividing by a spread of about zero, and keep
                // hue 0 and saturation 0.
                if (d > 0.00001f) {
                    S = L < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
                    if (mx == R)
                        h = 60.0f * std::fmod((G - B) / d, 6.0f);
                    else if (mx == G)
                        h = 60.0f * ((B - R) / d + 2.0f);
                    else
                        h = 60.0f * ((R - G) / d + 4.0f);
                    // The red case is negative when blue exceeds green: (1, 0, 0.5) gives -30,
                    // which becomes 330.
                    if (h < 0) h += 360.0f;
                }

                // Each band measures from the hue as the earlier bands left it.
                for (const Band& band : bands) {
                    float dist = std::fabs(h - band.centre);
                    // Takes the shorter way round the circle: hue 350 is 10 degrees from a centre
                    // at 0, not 350.
                    if (dist > 180.0f) dist = 360.0f - dist;
                    if (dist < 45.0f) {
                        // A raised cosine: weight 1 at the centre, about 0.5 at 22.5 degrees,
                        // falling to about 0 at 45, so the shift fades out without a visible edge.
                        const float w = (std::cos(dist / 45.0f * bandPi) + 1.0f) / 2.0f;
                        if (w > 0) {
                            h = h + band.shift.hue * w;
                            S = S + band.shift.saturation * w;
                            L = L + band.shift.luminance * w;
                        }
                    }
                }

                h = std::fmod(h, 360.0f);
                if (h < 0) h += 360.0f;
                // Clamped only after the last band, so opposite shifts from overlapping bands can
                // cancel before anything is cut off.
                S = clamp01(S);
                L = clamp01(L);
                const auto rgb = hslToRGB(h, S, L);
                cube.data[index++] = rgb[0];
                cube.data[index++] = rgb[1];
                cube.data[index++] = rgb[2];
                cube.data[index++] = 1.0f;
            }
        }
    }
    return cube;
}

} // namespace corvane
