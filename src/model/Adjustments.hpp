/*
 * Defines the photo adjustment values of an image layer, their neutral defaults and the stored
 * names of the blur types.
 */
#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/HSLGrading.hpp"
#include "model/ToneCurve.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

enum class BlurType { gaussian, motion, radial };

// These strings are the stored form of the blur type, so changing one changes the file format. The
// array length is written out and has to grow with the enum.
template <>
struct EnumTable<BlurType> {
    static constexpr std::array<std::pair<BlurType, std::string_view>, 3> entries{{
        {BlurType::gaussian, "gaussian"},
        {BlurType::motion, "motion"},
        {BlurType::radial, "radial"},
    }};
};

// Photo adjustments of an image layer. A default-constructed value is the
// neutral one (Adjustments{}); every key is required on reading.
struct Adjustments {
    float brightness = 0;
    float contrast = 0;
    float saturation = 0;
    float exposure = 0;
    float highlights = 0;
    float shadows = 0;
    // Neutral is 6500 here, not 0, so a zero-filled record does not equal Adjustments{}.
    float temperature = 6500;
    float tint = 0;
    float sharpness = 0;
    float blurRadius = 0;
    BlurType blurType = BlurType::gaussian;
    float blurAngle = 0;
    float hue = 0;
    float vibrance = 0;
    float blacks = 0;
    float whites = 0;
    float noiseReduction = 0;
    float noiseReductionSharpness = 0.5f;
    ToneCurves toneCurves;
    HSLGrading hslGrading;

    static Adjustments decode(const RecordReader& r);
    Json encode() const;
    // Compares member by member with exact float equality, so a NaN anywhere makes a value unequal
    // even to itself.
    bool operator==(const Adjustments&) const = default;
};

} // namespace corvane
