#pragma once
// The built-in collage layouts: a canvas divided into photo slots given in
// unit coordinates, filled by create_collage one image per slot.
#include "base/Enum.hpp"
#include "model/ColorValue.hpp"
#include "model/Layer.hpp"

#include <array>
#include <cstdint>
#include <optional>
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

// A straight cut across the canvas, in unit coordinates (y down).
struct UnitLine {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const UnitLine&) const = default;
};

struct CollageSlot {
    std::int64_t id = 0;  // position in the layout, from 0
    UnitRect frame;
    double cornerRadius = 0;
    // When set, the slot shows only the part of its frame on one side of
    // this line: the points q with cross(end - start, q - start) > 0.
    std::optional<UnitLine> seam;
    bool operator==(const CollageSlot&) const = default;

    // The layer mask that hides the far side of the seam, in the frame of a
    // slot placed on a canvasWidth x canvasHeight canvas; none without a seam.
    std::optional<LayerMask> seamMask(double canvasWidth, double canvasHeight) const;
};

// A layout. Background and spacing are recorded with each layout, but its
// slots abut and its background is white. The aspect ratio sizes the canvas
// of a layout made for one format (a story, a carousel) when the caller
// leaves a side out.
struct CollageTemplate {
    std::string id;
    std::string name;
    CollageCategory category = CollageCategory::grid;
    std::vector<CollageSlot> slots;  // fill order, bottom layer first
    ColorValue backgroundColor{1, 1, 1, 1};
    double spacing = 4;
    double aspectRatio = 1;  // width / height

    bool operator==(const CollageTemplate&) const = default;

    // Made for one format, whose proportions it keeps when no size is given.
    bool sizedByFormat() const { return category == CollageCategory::story || id == "social-carousel-3"; }

    // The eighteen layouts: grids, creative, social, story, in listing order.
    static const std::vector<CollageTemplate>& all();
    // The layout whose id equals `id` exactly, if any.
    static const CollageTemplate* find(std::string_view id);
};

} // namespace corvane
