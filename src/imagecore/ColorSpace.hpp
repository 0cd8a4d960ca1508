#pragma once
#include <array>
#include <cstdint>

namespace corvane {

// The sRGB transfer curves (IEC 61966-2-1), extended to negative values by odd
// symmetry so that out-of-gamut values survive round trips.
float srgbToLinear(float v);
float linearToSrgb(float v);

// The same curves for per-pixel kernels: the value clamped to 0...1, then
// looked up in tables with linear interpolation (the encoding's over the
// square root of its input, where it is smooth), within 1e-6 of the curves.
float srgbToLinear01(float v);
float linearToSrgb01(float v);

// 8-bit sRGB code to linear value (exact table).
float srgb8ToLinear(std::uint8_t v);
// Linear value to the nearest 8-bit sRGB code, clamped to 0...255; exact rounding.
std::uint8_t linearToSrgb8(float v);

// The tables behind the two, for loops over many pixels (fetched once, not
// once per value).
const std::array<float, 256>& srgb8ToLinearTable();
struct Srgb8Encoder {
    static constexpr int kBuckets = 8192;
    // thresholds[k]: the smallest linear value that rounds to code k + 1.
    std::array<float, 255> thresholds{};
    // firstCode[b]: the code of b / kBuckets, where the count for any value
    // of bucket b starts (codes are at most a step or two apart in a bucket).
    std::array<std::uint8_t, kBuckets + 1> firstCode{};

    std::uint8_t operator()(float v) const {
        if (!(v >= thresholds[0])) return 0;  // NaN and negatives too
        if (v >= thresholds[254]) return 255;
        // The bucket index rounds down, so its first code never overshoots.
        std::size_t code = firstCode[static_cast<std::size_t>(v * kBuckets)];
        while (thresholds[code] <= v) ++code;
        return static_cast<std::uint8_t>(code);
    }
    static const Srgb8Encoder& shared();
};

// Rec. 709 luma weights, used for saturation and luminosity in linear light.
inline constexpr std::array<float, 3> kLumaWeights{0.2125f, 0.7154f, 0.0721f};

} // namespace corvane
