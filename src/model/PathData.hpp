#pragma once
#include "base/Record.hpp"

#include <variant>
#include <vector>

namespace corvane {

// A stored vector outline: path elements in drawing order, plain coordinates.
// Each element is stored as {"<case>": {payload}}, e.g. {"moveTo": {"x": 1, "y": 2}}.
struct PathData {
    struct MoveTo {
        double x = 0, y = 0;
        bool operator==(const MoveTo&) const = default;
    };
    struct LineTo {
        double x = 0, y = 0;
        bool operator==(const LineTo&) const = default;
    };
    struct QuadCurveTo {
        double cpx = 0, cpy = 0, x = 0, y = 0;
        bool operator==(const QuadCurveTo&) const = default;
    };
    struct CurveTo {
        double cp1x = 0, cp1y = 0, cp2x = 0, cp2y = 0, x = 0, y = 0;
        bool operator==(const CurveTo&) const = default;
    };
    struct CloseSubpath {
        bool operator==(const CloseSubpath&) const = default;
    };
    // Alternatives in case order: moveTo, lineTo, quadCurveTo, curveTo, closeSubpath.
    using PathElement = std::variant<MoveTo, LineTo, QuadCurveTo, CurveTo, CloseSubpath>;

    std::vector<PathElement> elements;

    static PathData decode(const RecordReader& r);
    Json encode() const;
    static PathElement decodeElement(const RecordReader& r);
    static Json encodeElement(const PathElement& element);

    bool operator==(const PathData&) const = default;
};

} // namespace corvane
