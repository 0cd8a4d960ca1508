#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

enum class GradientType { linear, radial };

template <>
struct EnumTable<GradientType> {
    static constexpr std::array<std::pair<GradientType, std::string_view>, 2> entries{{
        {GradientType::linear, "linear"},
        {GradientType::radial, "radial"},
    }};
};

struct GradientStop {
    ColorValue color;
    float position = 0;  // 0 at the start of the gradient, 1 at its end

    static GradientStop decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const GradientStop&) const = default;
    // r, g, b, a of the colour, then the position; +0 and -0 alike.
    std::size_t hash() const;
};

// The stops stay in the order given; drawing code sorts its own copy.
struct GradientFill {
    GradientType type = GradientType::linear;
    std::vector<GradientStop> stops;
    float angle = 0;  // degrees, counter-clockwise from rightward; ignored by radial

    static GradientFill decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const GradientFill&) const = default;
};

} // namespace corvane

template <>
struct std::hash<corvane::GradientStop> {
    std::size_t operator()(const corvane::GradientStop& s) const noexcept { return s.hash(); }
};
