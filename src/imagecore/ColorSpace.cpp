/*
 * Converts between sRGB and linear light at three levels of cost. The plain functions evaluate the
 * curves with pow, the 01 variants interpolate in precomputed tables, and the 8-bit pair uses a
 * 256-entry table one way and a threshold search the other. Each table is a function-local static,
 * built at first use and read-only afterwards.
 */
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
// Works in double so that table entries and thresholds are rounded to float just once, at the end.
double srgbToLinearD(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
} // namespace

const std::array<float, 256>& srgb8ToLinearTable() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = static_cast<float>(srgbToLinearD(i / 255.0));
        return t;
    }();
    return table;
}

const Srgb8Encoder& Srgb8Encoder::shared() {
    static const Srgb8Encoder encoder = [] {
        Srgb8Encoder e;
        // Code k gives way to k + 1 halfway between them in sRGB, so the first threshold is 0.5 /
        // 255 / 12.92, about 0.000152.
        for (int k = 0; k < 255; ++k) e.thresholds[static_cast<std::size_t>(k)] = static_cast<float>(srgbToLinearD((k + 0.5) / 255.0));
        // Carried from bucket to bucket: both sequences rise, so one pass over the thresholds
        // serves the whole table.
        std::size_t code = 0;
        for (int b = 0; b <= kBuckets; ++b) {
            const float v = static_cast<float>(b) / kBuckets;
            while (code < e.thresholds.size() && e.thresholds[code] <= v) ++code;
            e.firstCode[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(code);
        }
        return e;
    }();
    return encoder;
}

namespace {
constexpr int kCurveSteps = 4096;

struct CurveTables {
    // The two extra entries let v = 1 (k = 4096) read its right-hand neighbour; that entry repeats
    // the value at 1.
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

// Written so that NaN fails the first comparison and becomes 0, which keeps the table index in
// range.
float clampUnit(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }
} // namespace

float srgbToLinear01(float v) { return interpolate(curveTables().toLinear, clampUnit(v)); }

// The square root undoes the squared spacing of the table: 0.25 becomes 0.5 and reads entry 2048,
// which was built for 0.25.
float linearToSrgb01(float v) { return interpolate(curveTables().toSrgb, std::sqrt(clampUnit(v))); }

float srgb8ToLinear(std::uint8_t v) { return srgb8ToLinearTable()[v]; }

std::uint8_t linearToSrgb8(float v) { return Srgb8Encoder::shared()(v); }

} // namespace corvane
