#pragma once
#include "base/Enum.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace corvane {

// How a layer's pixels combine with what lies beneath. Look a mode up by its
// stored name with enumFromName<BlendMode>(text) (exact, letter case included).
enum class BlendMode {
    normal,
    multiply,
    screen,
    overlay,
    darken,
    lighten,
    colorDodge,
    colorBurn,
    softLight,
    hardLight,
    difference,
    exclusion,
    hue,
    saturation,
};

template <>
struct EnumTable<BlendMode> {
    static constexpr std::array<std::pair<BlendMode, std::string_view>, 14> entries{{
        {BlendMode::normal, "normal"},
        {BlendMode::multiply, "multiply"},
        {BlendMode::screen, "screen"},
        {BlendMode::overlay, "overlay"},
        {BlendMode::darken, "darken"},
        {BlendMode::lighten, "lighten"},
        {BlendMode::colorDodge, "colorDodge"},
        {BlendMode::colorBurn, "colorBurn"},
        {BlendMode::softLight, "softLight"},
        {BlendMode::hardLight, "hardLight"},
        {BlendMode::difference, "difference"},
        {BlendMode::exclusion, "exclusion"},
        {BlendMode::hue, "hue"},
        {BlendMode::saturation, "saturation"},
    }};
};

// The compositing filter name of the mode ("CISourceOverCompositing" for normal,
// "CIMultiplyBlendMode" ...). The compositor maps these names onto its own kernels;
// tests and graph dumps show them.
std::string_view ciFilterName(BlendMode mode);

} // namespace corvane
