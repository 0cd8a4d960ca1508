#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"
#include "model/SizeLimits.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// Look a profile up by name with enumFromName<ColorProfileType>(text).
enum class ColorProfileType { sRGB, adobeRGB, displayP3, system };

template <>
struct EnumTable<ColorProfileType> {
    static constexpr std::array<std::pair<ColorProfileType, std::string_view>, 4> entries{{
        {ColorProfileType::sRGB, "sRGB"},
        {ColorProfileType::adobeRGB, "adobeRGB"},
        {ColorProfileType::displayP3, "displayP3"},
        {ColorProfileType::system, "system"},
    }};
};

// The canvas: pixels, origin top left, y downward.
struct CanvasSpec {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t dpi = 72;
    ColorProfileType colorProfile = ColorProfileType::sRGB;
    ColorValue backgroundColor;

    static CanvasSpec decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const CanvasSpec&) const = default;
};

// Why a canvas of width x height cannot be made or read, in the words
// create_document answers with; nothing when it is within the limits.
std::optional<std::string> canvasSizeProblem(std::int64_t width, std::int64_t height);

} // namespace corvane
