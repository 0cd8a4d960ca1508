#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/BlendMode.hpp"
#include "model/DrawingContent.hpp"
#include "model/ImageContent.hpp"
#include "model/ShapeContent.hpp"
#include "model/TemplatePaletteRole.hpp"
#include "model/TextContent.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

struct Layer;
// A group's children, bottom first.
using LayerList = std::vector<Layer>;

// The "type" of a LayerContent, in the order of its alternatives.
enum class LayerType { image, shape, text, drawing, group };

template <>
struct EnumTable<LayerType> {
    static constexpr std::array<std::pair<LayerType, std::string_view>, 5> entries{{
        {LayerType::image, "image"},
        {LayerType::shape, "shape"},
        {LayerType::text, "text"},
        {LayerType::drawing, "drawing"},
        {LayerType::group, "group"},
    }};
};

// A layer's payload, stored as {"type": "<kind>", "data": <payload>}; a group's
// data is the array of its child layers. Use it as the variant it is:
// std::get_if<TextContent>(&layer.content), std::visit(..., layer.content).
struct LayerContent : std::variant<ImageContent, ShapeContent, TextContent, DrawingContent, LayerList> {
    using variant::variant;

    LayerType type() const { return static_cast<LayerType>(index()); }

    static LayerContent decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const LayerContent& other) const;
};

// The layer's frame in canvas pixels, origin top left, y downward.
struct LayerTransform {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    double rotation = 0;  // degrees about the frame's centre
    bool flipH = false;   // missing reads as false; always written
    bool flipV = false;

    static LayerTransform decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const LayerTransform&) const = default;
};

// A mask painted with brush strokes in the layer's own frame.
struct LayerMask {
    DrawingContent drawing;
    bool isEnabled = true;
    bool isInverted = false;

    static LayerMask decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const LayerMask&) const = default;
};

enum class TemplateSlotRole { text, image, value };

template <>
struct EnumTable<TemplateSlotRole> {
    static constexpr std::array<std::pair<TemplateSlotRole, std::string_view>, 3> entries{{
        {TemplateSlotRole::text, "text"},
        {TemplateSlotRole::image, "image"},
        {TemplateSlotRole::value, "value"},
    }};
};

// Which palette roles colour a layer's fill, stroke and text.
struct LayerPaletteRoles {
    std::optional<TemplatePaletteRole> fill;
    std::optional<TemplatePaletteRole> stroke;
    std::optional<TemplatePaletteRole> text;

    static LayerPaletteRoles decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const LayerPaletteRoles&) const = default;
};

// One node of the layer tree. "slotRole" and "paletteRole" are read leniently:
// a malformed value makes the annotation absent and the layer reads on.
struct Layer {
    std::string id;  // upper-case UUID text
    std::string name;
    bool visible = true;
    bool locked = false;
    float opacity = 1;
    BlendMode blendMode = BlendMode::normal;
    LayerTransform transform;
    LayerContent content;
    std::optional<LayerMask> mask;
    std::optional<TemplateSlotRole> slotRole;
    std::optional<LayerPaletteRoles> paletteRole;

    // Groups deeper than this fail the reading rather than exhaust the stack.
    static constexpr int maxGroupDepth = 256;

    static Layer decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const Layer& other) const;
};

} // namespace corvane
