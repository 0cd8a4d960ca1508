#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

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

// The largest canvas any document may have: 16384 px a side and 100 MP.
inline constexpr std::int64_t maxCanvasSide = 16384;
inline constexpr std::int64_t maxCanvasPixels = 100'000'000;

// True when width x height pixels is a canvas the program may allocate.
inline bool withinCanvasLimits(std::int64_t width, std::int64_t height) {
    return width >= 1 && height >= 1 && width <= maxCanvasSide && height <= maxCanvasSide &&
           width * height <= maxCanvasPixels;
}

// Why a canvas of width x height cannot be made or read, in the words
// create_document answers with; nothing when it is within the limits.
std::optional<std::string> canvasSizeProblem(std::int64_t width, std::int64_t height);

} // namespace corvane
