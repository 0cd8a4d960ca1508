/*
 * Builds single layers for the templates written in code. The shape, text and image makers each
 * fill one content record and pass it to a shared helper that adds the id, the name and an
 * unrotated, unflipped frame. No state is kept between calls, so a caller may change the returned
 * layer freely before storing it.
 */
#include "templates/builtin/BuiltinLayers.hpp"

#include "base/Uuid.hpp"

#include <utility>

namespace corvane::TemplateLibrary {

namespace {

Layer framed(std::string name, LayerContent content, double x, double y, double w, double h) {
    Layer layer;
    // The id is made per call, so two layers built from equal arguments are still distinct.
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = LayerTransform{x, y, w, h, 0, false, false};
    layer.content = std::move(content);
    return layer;
}

} // namespace

Layer shapeLayer(std::string name, ShapeType type, double x, double y, double w, double h,
                 std::optional<ColorValue> fill, float cornerRadius, std::optional<GradientFill> gradient) {
    ShapeContent shape;
    shape.shapeType = type;
    shape.fillColor = fill;
    shape.fillGradient = std::move(gradient);
    // Set explicitly so that no outline shows; beforeAfterDecorLayer overwrites it for its hollow
    // square.
    shape.strokeColor = clearColor;
    shape.cornerRadius = cornerRadius;
    shape.sides = type == ShapeType::rectangle ? 4 : 0;
    return framed(std::move(name), std::move(shape), x, y, w, h);
}

Layer textLayer(std::string name, const TextSpec& spec, double x, double y, double w, double h) {
    TextContent text;
    text.text = spec.text;
    text.fontFamily = spec.family;
    text.fontSize = spec.size;
    text.fontWeight = spec.weight;
    text.color = spec.color;
    text.alignment = spec.alignment;
    text.lineSpacing = spec.lineSpacing;
    text.letterSpacing = spec.letterSpacing;
    text.effects.shadow.color = clearColor;
    text.effects.stroke.color = clearColor;
    return framed(std::move(name), std::move(text), x, y, w, h);
}

Layer imageSlotLayer(std::string name, double x, double y, double w, double h, double cornerRadius) {
    ImageContent image;
    image.cornerRadius = cornerRadius;
    Layer layer = framed(std::move(name), std::move(image), x, y, w, h);
    // Marks the layer as an image slot; shapes and texts leave here without a role.
    layer.slotRole = TemplateSlotRole::image;
    return layer;
}

GradientFill linearGradient(ColorValue from, ColorValue to, float angle) {
    GradientFill gradient;
    gradient.type = GradientType::linear;
    gradient.stops = {GradientStop{from, 0}, GradientStop{to, 1}};
    gradient.angle = angle;
    return gradient;
}

} // namespace corvane::TemplateLibrary
