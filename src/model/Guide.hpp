#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class GuideOrientation { horizontal, vertical };

template <>
struct EnumTable<GuideOrientation> {
    static constexpr std::array<std::pair<GuideOrientation, std::string_view>, 2> entries{{
        {GuideOrientation::horizontal, "horizontal"},
        {GuideOrientation::vertical, "vertical"},
    }};
};

// A ruler guide of the canvas, kept as stored.
struct Guide {
    std::string id;  // upper-case UUID text
    GuideOrientation orientation = GuideOrientation::horizontal;
    double position = 0;  // canvas pixels
    ColorValue color;

    static Guide decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const Guide&) const = default;
};

} // namespace corvane
