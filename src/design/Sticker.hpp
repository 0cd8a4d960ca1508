#pragma once
// The built-in stickers: small vector drawings in a 100 x 100 box (y down)
// that add_sticker drops onto a document as custom-path shape layers.
#include "base/Enum.hpp"
#include "model/ColorValue.hpp"
#include "model/ShapeContent.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The group a sticker is listed under.
enum class StickerCategory { arrows, speechBubbles, badges, shapes, social, decorative };

template <>
struct EnumTable<StickerCategory> {
    static constexpr std::array<std::pair<StickerCategory, std::string_view>, 6> entries{{
        {StickerCategory::arrows, "Arrows"},
        {StickerCategory::speechBubbles, "Speech Bubbles"},
        {StickerCategory::badges, "Badges"},
        {StickerCategory::shapes, "Shapes"},
        {StickerCategory::social, "Social"},
        {StickerCategory::decorative, "Decorative"},
    }};
};

struct Sticker {
    std::string id;    // add_sticker's `sticker_id`
    std::string name;  // display name, also the layer's name
    StickerCategory category = StickerCategory::shapes;
    // Absolute M/L/Q/C/A/Z commands in a 100 x 100 box, y growing downward.
    std::string svgPathData;
    ColorValue defaultFill;  // transparent for the line-drawn stickers
    ColorValue defaultStroke;
    float defaultStrokeWidth = 0;  // pixels of a sticker drawn 100 x 100

    bool operator==(const Sticker&) const = default;

    // Drawn by its stroke alone: its open paths have no area to fill.
    bool isLineDrawn() const { return defaultFill.a == 0; }

    // The custom-path shape that draws the sticker in a width x height frame.
    // A chosen colour fills a filled sticker and recolours a line-drawn one's
    // stroke; the stroke keeps its weight relative to the drawing, so a large
    // sticker is not drawn with a hairline.
    ShapeContent shape(const std::optional<ColorValue>& color, double width, double height) const;

    // The thirty stickers in listing order, built once.
    static const std::vector<Sticker>& all();
    // The sticker whose id equals `id` exactly (case-sensitive), if any.
    static const Sticker* find(std::string_view id);
};

} // namespace corvane
