#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

enum class BrushType { round, pencil, eraser };

template <>
struct EnumTable<BrushType> {
    static constexpr std::array<std::pair<BrushType, std::string_view>, 3> entries{{
        {BrushType::round, "round"},
        {BrushType::pencil, "pencil"},
        {BrushType::eraser, "eraser"},
    }};
};

// One sample of a stroke, local to the layer's frame, from its top left.
struct StrokePoint {
    double x = 0;
    double y = 0;
    float pressure = 1;  // factor on brushSize

    static StrokePoint decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const StrokePoint&) const = default;
};

struct BrushStroke {
    std::string id;  // upper-case UUID text
    std::vector<StrokePoint> points;
    ColorValue color;
    BrushType brushType = BrushType::round;
    float brushSize = 0;  // diameter at pressure 1, pixels
    float opacity = 1;    // per dab; unused by the eraser
    float hardness = 0;   // edge of the round brush

    static BrushStroke decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const BrushStroke&) const = default;
};

// Strokes in painting order: a drawing layer's payload and a mask's coverage.
struct DrawingContent {
    std::vector<BrushStroke> strokes;

    static DrawingContent decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const DrawingContent&) const = default;
};

} // namespace corvane
