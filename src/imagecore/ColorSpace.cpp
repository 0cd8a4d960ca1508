#include "imagecore/ColorSpace.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace corvane {

float srgbToLinear(float v) {
    float a = std::fabs(v);
    float r = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
    return v < 0 ? -r : r;
}

float linearToSrgb(float v) {
    float a = std::fabs(v);
    float r = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
    return v < 0 ? -r : r;
}

namespace {
struct Tables {
    std::array<float, 256> toLinear{};
    // thresholds[k]: the smallest linear value that rounds to code k + 1.
    std::array<float, 255> thresholds{};
    // firstCode[b]: the code of the value b / kBuckets, where the search for
    // any value of bucket b starts (codes are at most a step or two apart
    // within a bucket).
    static constexpr int kBuckets = 8192;
    std::array<std::uint8_t, kBuckets + 1> firstCode{};
    Tables() {
        for (int i = 0; i < 256; ++i) toLinear[static_cast<std::size_t>(i)] = static_cast<float>(srgbToLinearD(i / 255.0));
        for (int k = 0; k < 255; ++k) thresholds[static_cast<std::size_t>(k)] = static_cast<float>(srgbToLinearD((k + 0.5) / 255.0));
        std::size_t code = 0;
        for (int b = 0; b <= kBuckets; ++b) {
            const float v = static_cast<float>(b) / kBuckets;
            while (code < thresholds.size() && thresholds[code] <= v) ++code;
            firstCode[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(code);
        }
    }
    static double srgbToLinearD(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
};
const Tables& tables() {
    static const Tables t;
    return t;
}
} // namespace

namespace {
constexpr int kCurveSteps = 4096;

struct CurveTables {
    std::array<float, kCurveSteps + 2> toLinear{};  // at v = k / steps
    std::array<float, kCurveSteps + 2> toSrgb{};    // at v = (k / steps)^2
    CurveTables() {
        for (int k = 0; k <= kCurveSteps + 1; ++k) {
            const double v = std::min(1.0, static_cast<double>(k) / kCurveSteps);
            toLinear[static_cast<std::size_t>(k)] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
            const double x = v * v;
            toSrgb[static_cast<std::size_t>(k)] = static_cast<float>(x <= 0.0031308 ? x * 12.92 : 1.055 * std::pow(x, 1 / 2.4) - 0.055);
        }
    }
};

const CurveTables& curveTables() {
    static const CurveTables t;
    return t;
}

float interpolate(const std::array<float, kCurveSteps + 2>& table, float position) {
    const float scaled = position * kCurveSteps;
    const int k = static_cast<int>(scaled);
    const float f = scaled - static_cast<float>(k);
    const float a = table[static_cast<std::size_t>(k)], b = table[static_cast<std::size_t>(k) + 1];
    return a + (b - a) * f;
}

float clampUnit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
} // namespace

float srgbToLinear01(float v) { return interpolate(curveTables().toLinear, clampUnit(v)); }

float linearToSrgb01(float v) { return interpolate(curveTables().toSrgb, std::sqrt(clampUnit(v))); }

float srgb8ToLinear(std::uint8_t v) { return tables().toLinear[v]; }

std::uint8_t linearToSrgb8(float v) {
    const Tables& t = tables();
    const auto& th = t.thresholds;
    if (!(v >= th[0])) return 0;  // NaN and negatives too
    if (v >= th[254]) return 255;
    // The number of thresholds <= v, counted on from the bucket's first code.
    // The bucket index rounds down, so its first code never overshoots.
    std::size_t code = t.firstCode[static_cast<std::size_t>(v * Tables::kBuckets)];
    while (th[code] <= v) ++code;
    return static_cast<std::uint8_t>(code);
}

} // namespace corvane
