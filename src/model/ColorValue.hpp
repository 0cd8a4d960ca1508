#pragma once
#include "base/Record.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace corvane {

// One sRGB colour with straight alpha. Components are kept as given: the
// working range is 0...1 but nothing clamps a stored colour.
struct ColorValue {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 1;

    static ColorValue decode(const RecordReader& r);
    Json encode() const;

    // "#RRGGBB", alpha dropped; each channel rounded from c * 255, halves away from zero.
    std::string hexString() const;

    bool operator==(const ColorValue&) const = default;
    // Combines r, g, b, a in order; +0 and -0 hash alike.
    std::size_t hash() const;
};

// WCAG relative luminance of an sRGB colour, in double precision; alpha plays
// no part. Contrast checks, placeholder tints and theme analysis share it.
double relativeLuminance(float r, float g, float b);

// Hash of a float where +0 and -0 agree, combined into `seed`.
void hashCombineFloat(std::size_t& seed, float value);

} // namespace corvane

template <>
struct std::hash<corvane::ColorValue> {
    std::size_t operator()(const corvane::ColorValue& c) const noexcept { return c.hash(); }
};
