#pragma once
// Layer makers for the catalogue families written as code: every layer is
// visible, unlocked, fully opaque and unrotated, with a fresh id; shapes carry
// no stroke unless given one, texts carry no effects.
#include "model/Layer.hpp"

#include <optional>
#include <string>

namespace corvane::TemplateLibrary {

inline constexpr ColorValue clearColor{0, 0, 0, 0};

// A rectangle (4 sides) or an ellipse (0 sides) filled with `fill` or `gradient`.
Layer shapeLayer(std::string name, ShapeType type, double x, double y, double w, double h,
                 std::optional<ColorValue> fill, float cornerRadius = 0,
                 std::optional<GradientFill> gradient = std::nullopt);

struct TextSpec {
    std::string text;
    std::string family;
    float size = 0;
    FontWeight weight = FontWeight::regular;
    ColorValue color;
    TextAlignment alignment = TextAlignment::left;
    float lineSpacing = 1;
    float letterSpacing = 0;
};
// A text layer without a slot role: the catalogue assembly tags it.
Layer textLayer(std::string name, const TextSpec& spec, double x, double y, double w, double h);

// An empty image slot with neutral adjustments and effects.
Layer imageSlotLayer(std::string name, double x, double y, double w, double h, double cornerRadius);

// A two-stop linear gradient from `from` at 0 to `to` at 1.
GradientFill linearGradient(ColorValue from, ColorValue to, float angle);

} // namespace corvane::TemplateLibrary
