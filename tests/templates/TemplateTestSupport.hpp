/*
 * Builders that put together layers and templates for tests from a few values, leaving the rest at
 * the model's defaults. The content builders fill in their own part and hand it to layerOf, and
 * templateOf gathers the finished layers onto a canvas.
 */
#pragma once
// Small templates built in code: a few layers with frames, roles and content.
#include "base/Uuid.hpp"
#include "imagecore/Ops.hpp"
#include "templates/Template.hpp"

#include <string>
#include <utility>
#include <vector>

namespace corvane::test {

inline LayerTransform frameAt(double x, double y, double w, double h) { return LayerTransform{x, y, w, h, 0, false, false}; }

// Gives each layer a fresh id, so two layers built from the same arguments are still unequal. A
// test that compares templates must copy a layer instead of building it twice.
inline Layer layerOf(std::string name, LayerContent content, LayerTransform frame,
                     std::optional<TemplateSlotRole> role = std::nullopt) {
    Layer l;
    l.id = makeUuid();
    l.name = std::move(name);
    l.transform = frame;
    l.content = std::move(content);
    l.slotRole = role;
    return l;
}

// The role is a text slot unless another is passed; std::nullopt makes plain text that is no slot.
inline Layer textSlot(std::string name, std::string text, float size, LayerTransform frame = frameAt(0, 0, 400, 100),
                      std::optional<TemplateSlotRole> role = TemplateSlotRole::text) {
    TextContent t;
    t.text = std::move(text);
    t.fontFamily = "Archivo";
    t.fontSize = size;
    return layerOf(std::move(name), t, frame, role);
}

// Without an asset id this is an empty slot, a case that theme analysis treats differently from a
// filled one.
inline Layer imageSlot(std::string name, LayerTransform frame, std::string assetId = {}) {
    ImageContent image;
    image.assetId = std::move(assetId);
    return layerOf(std::move(name), image, frame, TemplateSlotRole::image);
}

// Fill and gradient are independent, so both may be set at once. No slot role is given.
inline Layer shapeLayer(std::string name, LayerTransform frame, std::optional<ColorValue> fill,
                        std::optional<GradientFill> gradient = std::nullopt) {
    ShapeContent s;
    s.fillColor = fill;
    s.fillGradient = std::move(gradient);
    return layerOf(std::move(name), s, frame);
}

// Id and name are the same for every template built here; tests that depend on them set their own
// afterwards.
inline Template templateOf(std::vector<Layer> layers, std::int64_t w = 1080, std::int64_t h = 1080,
                           ColorValue background = {1, 1, 1, 1}) {
    Template t;
    t.id = "test";
    t.name = "Test";
    t.category = TemplateCategory::socialMedia;
    t.canvas.width = w;
    t.canvas.height = h;
    t.canvas.backgroundColor = background;
    t.layers = std::move(layers);
    return t;
}

// A picture of w x h pixels with its extent at the origin.
inline Image pictureOf(double w, double h, ColorValue color = {0, 0, 1, 1}) {
    return constantColor(color).cropped(Rect::fromXYWH(0, 0, w, h));
}

} // namespace corvane::test
