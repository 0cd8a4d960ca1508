#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"
#include "model/GradientFill.hpp"
#include "model/LayerShadow.hpp"
#include "model/PathData.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class ShapeType { rectangle, ellipse, line, polygon, star, arrow, custom };

template <>
struct EnumTable<ShapeType> {
    static constexpr std::array<std::pair<ShapeType, std::string_view>, 7> entries{{
        {ShapeType::rectangle, "rectangle"},
        {ShapeType::ellipse, "ellipse"},
        {ShapeType::line, "line"},
        {ShapeType::polygon, "polygon"},
        {ShapeType::star, "star"},
        {ShapeType::arrow, "arrow"},
        {ShapeType::custom, "custom"},
    }};
};

enum class StrokeStyle { solid, dashed, dotted };

template <>
struct EnumTable<StrokeStyle> {
    static constexpr std::array<std::pair<StrokeStyle, std::string_view>, 3> entries{{
        {StrokeStyle::solid, "solid"},
        {StrokeStyle::dashed, "dashed"},
        {StrokeStyle::dotted, "dotted"},
    }};
};

// The payload of a shape layer. Nothing ties the fields together: every field
// is stored and compared whatever the shape kind.
struct ShapeContent {
    ShapeType shapeType = ShapeType::rectangle;
    std::optional<ColorValue> fillColor;
    std::optional<GradientFill> fillGradient;  // drawn instead of fillColor when present
    ColorValue strokeColor;
    float strokeWidth = 0;  // 0 or less: no outline stroke
    StrokeStyle strokeStyle = StrokeStyle::solid;
    float cornerRadius = 0;  // rectangles only
    std::int64_t sides = 0;  // polygons and stars; below 3 draws as 3
    std::optional<PathData> customPath;  // frame pixels, origin bottom-left, y up
    std::optional<std::string> svgPathData;  // 100 x 100 box, y down; used when customPath is absent
    std::optional<LayerShadow> shadow;

    static ShapeContent decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ShapeContent&) const;
};

} // namespace corvane
