#include "imagecore/ColorSpace.hpp"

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
    Tables() {
        for (int i = 0; i < 256; ++i) toLinear[static_cast<std::size_t>(i)] = static_cast<float>(srgbToLinearD(i / 255.0));
        for (int k = 0; k < 255; ++k) thresholds[static_cast<std::size_t>(k)] = static_cast<float>(srgbToLinearD((k + 0.5) / 255.0));
    }
    static double srgbToLinearD(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
};
const Tables& tables() {
    static const Tables t;
    return t;
}
} // namespace

float srgb8ToLinear(std::uint8_t v) { return tables().toLinear[v]; }

std::uint8_t linearToSrgb8(float v) {
    const auto& th = tables().thresholds;
    if (!(v >= th[0])) return 0;  // NaN and negatives too
    // Binary search for the number of thresholds <= v.
    int lo = 0, n = 255;
    while (n > 0) {
        int half = n / 2;
        if (th[static_cast<std::size_t>(lo + half)] <= v) {
            lo += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return static_cast<std::uint8_t>(lo);
}

} // namespace corvane
