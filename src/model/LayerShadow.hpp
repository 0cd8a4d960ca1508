#pragma once
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

#include <optional>

namespace corvane {

// A drop shadow of an image or shape layer.
struct LayerShadow {
    double radius = 0;   // blur radius, pixels
    double opacity = 0;  // 0...1
    double offsetX = 0;  // pixels, positive to the right
    double offsetY = 0;  // pixels, positive downward
    std::optional<ColorValue> color;  // absent draws as opaque black

    static LayerShadow decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const LayerShadow&) const = default;
};

} // namespace corvane
