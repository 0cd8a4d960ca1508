#pragma once
#include "model/ColorCube.hpp"
#include "model/HSLGrading.hpp"

#include <array>
#include <cstdint>

namespace corvane {

// Turns an HSL grading into a colour cube. Applying the cube to pixels is the
// image core's work; this class only builds it.
class HSLEngine {
public:
    // The graded cube of the given dimension, single-precision arithmetic.
    // Dimensions below 2 or above maxDimension give an empty cube.
    static constexpr std::int64_t maxDimension = 128;
    ColorCube hslColorCube(const HSLGrading& grading, std::int64_t dimension) const;

    // Hue in degrees, saturation and lightness in 0...1 → (red, green, blue) in 0...1.
    static std::array<float, 3> hslToRGB(float h, float s, float l);
};

} // namespace corvane
