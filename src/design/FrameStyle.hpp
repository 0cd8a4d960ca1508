#pragma once
// The built-in photo frame styles: borders, mats, shadows and decorative
// surrounds baked into the pixels of an image layer.
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/ColorValue.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The group a style is listed under.
enum class FrameCategory { simple, photo, decorative, shadow };

template <>
struct EnumTable<FrameCategory> {
    static constexpr std::array<std::pair<FrameCategory, std::string_view>, 4> entries{{
        {FrameCategory::simple, "Simple"},
        {FrameCategory::photo, "Photo"},
        {FrameCategory::decorative, "Decorative"},
        {FrameCategory::shadow, "Shadow"},
    }};
};

// How the band between the shadow margin and the photo is painted.
enum class FrameRenderStyle { solid, gradient, double_, inset, polaroid, filmstrip };

template <>
struct EnumTable<FrameRenderStyle> {
    static constexpr std::array<std::pair<FrameRenderStyle, std::string_view>, 6> entries{{
        {FrameRenderStyle::solid, "solid"},
        {FrameRenderStyle::gradient, "gradient"},
        {FrameRenderStyle::double_, "double"},
        {FrameRenderStyle::inset, "inset"},
        {FrameRenderStyle::polaroid, "polaroid"},
        {FrameRenderStyle::filmstrip, "filmstrip"},
    }};
};

// One frame style. Lengths are pixels of the framed image.
struct FrameStyle {
    std::string id;
    std::string name;
    FrameCategory category = FrameCategory::simple;
    float borderWidth = 0;
    ColorValue borderColor;
    float cornerRadius = 0;   // 0: square corners
    float innerPadding = 0;   // the mat between border and photo
    float shadowRadius = 0;   // blur of the drop shadow, and the transparent margin kept for it
    float shadowOffset = 0;   // the drop shadow moves this far right and down
    ColorValue shadowColor;   // drop shadow and glow
    float outerGlow = 0;      // 0: no glow
    FrameRenderStyle style = FrameRenderStyle::solid;

    // Every key is required when reading.
    static FrameStyle decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const FrameStyle&) const = default;

    // The eighteen styles in listing order (simple, photo, decorative, shadow).
    static const std::vector<FrameStyle>& all();
};

} // namespace corvane
