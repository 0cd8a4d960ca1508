#pragma once
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"
#include "model/GradientFill.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

template <>
struct EnumTable<FontWeight> {
    static constexpr std::array<std::pair<FontWeight, std::string_view>, 9> entries{{
        {FontWeight::ultraLight, "ultraLight"},
        {FontWeight::thin, "thin"},
        {FontWeight::light, "light"},
        {FontWeight::regular, "regular"},
        {FontWeight::medium, "medium"},
        {FontWeight::semibold, "semibold"},
        {FontWeight::bold, "bold"},
        {FontWeight::heavy, "heavy"},
        {FontWeight::black, "black"},
    }};
};

enum class FontStyle { normal, italic };

template <>
struct EnumTable<FontStyle> {
    static constexpr std::array<std::pair<FontStyle, std::string_view>, 2> entries{{
        {FontStyle::normal, "normal"},
        {FontStyle::italic, "italic"},
    }};
};

enum class TextAlignment { left, center, right, justified };

template <>
struct EnumTable<TextAlignment> {
    static constexpr std::array<std::pair<TextAlignment, std::string_view>, 4> entries{{
        {TextAlignment::left, "left"},
        {TextAlignment::center, "center"},
        {TextAlignment::right, "right"},
        {TextAlignment::justified, "justified"},
    }};
};

enum class TextVerticalAlignment { top, middle, bottom };

template <>
struct EnumTable<TextVerticalAlignment> {
    static constexpr std::array<std::pair<TextVerticalAlignment, std::string_view>, 3> entries{{
        {TextVerticalAlignment::top, "top"},
        {TextVerticalAlignment::middle, "middle"},
        {TextVerticalAlignment::bottom, "bottom"},
    }};
};

// Drawn only when blurRadius > 0 or an offset is not 0; all zero means no shadow.
struct TextShadow {
    ColorValue color;
    float offsetX = 0;  // pixels, positive to the right
    float offsetY = 0;  // pixels, positive downward
    float blurRadius = 0;

    static TextShadow decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const TextShadow&) const = default;
};

struct TextStroke {
    ColorValue color;
    float width = 0;  // drawn only when above 0

    static TextStroke decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const TextStroke&) const = default;
};

struct TextEffects {
    TextShadow shadow;
    TextStroke stroke;
    std::optional<GradientFill> gradientFill;  // stored and compared; glyphs are filled with `color`

    static TextEffects decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const TextEffects&) const = default;
};

// The payload of a text layer.
struct TextContent {
    std::string text;  // line breaks belong to it
    std::string fontFamily;
    float fontSize = 0;  // canvas pixels
    FontWeight fontWeight = FontWeight::regular;
    FontStyle fontStyle = FontStyle::normal;
    ColorValue color;
    TextAlignment alignment = TextAlignment::left;
    float lineSpacing = 1;    // line-height multiple
    float letterSpacing = 0;  // extra pixels between characters
    TextEffects effects;
    std::optional<TextVerticalAlignment> verticalAlignment;  // absent draws as top

    static TextContent decode(const RecordReader& r);
    Json encode() const;
    // Texts by canonical equivalence, everything else by value.
    bool operator==(const TextContent&) const;
};

} // namespace corvane
