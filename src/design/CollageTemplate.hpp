#pragma once
// The built-in collage layouts: a canvas divided into photo slots given in
// unit coordinates, filled by create_collage one image per slot.
#include "base/Enum.hpp"
#include "model/ColorValue.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

enum class CollageCategory { grid, creative, social, story };

template <>
struct EnumTable<CollageCategory> {
    static constexpr std::array<std::pair<CollageCategory, std::string_view>, 4> entries{{
        {CollageCategory::grid, "Grid"},
        {CollageCategory::creative, "Creative"},
        {CollageCategory::social, "Social"},
        {CollageCategory::story, "Story"},
    }};
};

// A rectangle in unit coordinates: 0 to 1 across the canvas, origin top left, y down.
struct UnitRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const UnitRect&) const = default;
};

struct CollageSlot {
    std::int64_t id = 0;  // position in the layout, from 0
    UnitRect frame;
    double cornerRadius = 0;
    bool operator==(const CollageSlot&) const = default;
};

// A layout. Background, spacing and aspect ratio are recorded with each
// layout, but a collage is sized by its width and height alone, its slots
// abut and its background is white.
struct CollageTemplate {
    std::string id;
    std::string name;
    CollageCategory category = CollageCategory::grid;
    std::vector<CollageSlot> slots;  // fill order, bottom layer first
    ColorValue backgroundColor{1, 1, 1, 1};
    double spacing = 4;
    double aspectRatio = 1;  // width / height

    bool operator==(const CollageTemplate&) const = default;

    // The eighteen layouts: grids, creative, social, story, in listing order.
    static const std::vector<CollageTemplate>& all();
    // The layout whose id equals `id` exactly, if any.
    static const CollageTemplate* find(std::string_view id);
};

} // namespace corvane
