/*
 * Converts a frame style to and from a JSON record and holds the table of built-in styles.
 * encode() and decode() share the same twelve keys, so a key renamed in one must be renamed in the
 * other or saved records stop loading. The table is put together on the first call of all() and
 * handed out by reference from then on.
 */
#include "design/FrameStyle.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

FrameStyle FrameStyle::decode(const RecordReader& r) {
    r.expectObject();
    FrameStyle s;
    s.id = r.string("id");
    s.name = r.string("name");
    // The category and the render style travel as text, so reordering the enumerators leaves
    // stored records readable, while changing a name in EnumTable does not.
    // FrameRenderStyle::double_ is stored as "double", without the underscore.
    s.category = r.enumeration<FrameCategory>("category", enumFromName<FrameCategory>);
    s.borderWidth = r.float32("borderWidth");
    s.borderColor = ColorValue::decode(r.object("borderColor"));
    s.cornerRadius = r.float32("cornerRadius");
    s.innerPadding = r.float32("innerPadding");
    s.shadowRadius = r.float32("shadowRadius");
    s.shadowOffset = r.float32("shadowOffset");
    s.shadowColor = ColorValue::decode(r.object("shadowColor"));
    s.outerGlow = r.float32("outerGlow");
    s.style = r.enumeration<FrameRenderStyle>("style", enumFromName<FrameRenderStyle>);
    return s;
}

Json FrameStyle::encode() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = name;
    j["category"] = std::string(enumName(category));
    j["borderWidth"] = borderWidth;
    j["borderColor"] = borderColor.encode();
    j["cornerRadius"] = cornerRadius;
    j["innerPadding"] = innerPadding;
    j["shadowRadius"] = shadowRadius;
    j["shadowOffset"] = shadowOffset;
    j["shadowColor"] = shadowColor.encode();
    j["outerGlow"] = outerGlow;
    j["style"] = std::string(enumName(style));
    return j;
}

namespace {

FrameStyle row(const char* id, const char* name, FrameCategory category, float border, ColorValue borderColor,
               float corner, float padding, float shadow, float offset, float glow, FrameRenderStyle style) {
    // The shadow colour is derived, not listed: black at alpha 0.3 when the row has a glow,
    // otherwise 0.5. Soft Glow, with glow 0.5, gets 0.3; Drop Shadow, with glow 0, gets 0.5. Rows
    // without any shadow still carry black at 0.5.
    const ColorValue shadowColor{0, 0, 0, glow > 0 ? 0.3f : 0.5f};
    // Filled by position, so this list must follow the member order of FrameStyle. Neighbouring
    // floats that change places would still compile.
    return {id, name, category, border, borderColor, corner, padding, shadow, offset, shadowColor, glow, style};
}

std::vector<FrameStyle> buildAll() {
    using C = FrameCategory;
    using S = FrameRenderStyle;
    const ColorValue black{0, 0, 0, 1}, white{1, 1, 1, 1};
    // The five numbers after the border colour are corner, padding, shadow blur, shadow offset and
    // glow. Polaroid's 0, 12, 6, 3, 0 means square corners, a mat of 12, a blur of 6, an offset of
    // 3 and no glow. The row order is the listing order.
    return {
        row("simple-thin-black", "Thin Black", C::simple, 2, black, 0, 0, 0, 0, 0, S::solid),
        row("simple-thin-white", "Thin White", C::simple, 2, white, 0, 0, 0, 0, 0, S::solid),
        row("simple-medium-gray", "Medium Gray", C::simple, 6, {0.5f, 0.5f, 0.5f, 1}, 0, 0, 0, 0, 0, S::solid),
        row("simple-thick-accent", "Thick Accent", C::simple, 12, {0.2f, 0.5f, 0.9f, 1}, 0, 0, 0, 0, 0, S::solid),
        row("simple-rounded", "Rounded", C::simple, 4, black, 12, 0, 0, 0, 0, S::solid),
        row("photo-white-mat", "White Mat", C::photo, 2, {0.85f, 0.85f, 0.85f, 1}, 0, 20, 0, 0, 0, S::solid),
        row("photo-black-mat", "Black Mat", C::photo, 2, {0.15f, 0.15f, 0.15f, 1}, 0, 20, 0, 0, 0, S::solid),
        row("photo-gallery-mat", "Gallery Mat", C::photo, 1, {0.9f, 0.9f, 0.9f, 1}, 0, 40, 0, 0, 0, S::solid),
        row("photo-canvas-wrap", "Canvas Wrap", C::photo, 8, {0.95f, 0.93f, 0.88f, 1}, 0, 4, 4, 2, 0, S::solid),
        row("decorative-double", "Double Border", C::decorative, 6, black, 0, 4, 0, 0, 0, S::double_),
        row("decorative-inset", "Inset", C::decorative, 3, {0.3f, 0.3f, 0.3f, 1}, 0, 8, 0, 0, 0, S::inset),
        row("decorative-polaroid", "Polaroid", C::decorative, 4, white, 0, 12, 6, 3, 0, S::polaroid),
        row("decorative-filmstrip", "Filmstrip", C::decorative, 20, {0.12f, 0.12f, 0.12f, 1}, 0, 4, 0, 0, 0,
            S::filmstrip),
        row("decorative-gradient-border", "Gradient Border", C::decorative, 8, {0.9f, 0.3f, 0.5f, 1}, 0, 0, 0, 0, 0,
            S::gradient),
        row("shadow-drop", "Drop Shadow", C::shadow, 0, black, 0, 0, 12, 6, 0, S::solid),
        row("shadow-soft-glow", "Soft Glow", C::shadow, 0, black, 0, 0, 16, 0, 0.5f, S::solid),
        row("shadow-hard", "Hard Shadow", C::shadow, 0, black, 0, 0, 2, 8, 0, S::solid),
        row("shadow-inner", "Inner Shadow", C::shadow, 0, black, 0, 4, 8, 0, 0, S::inset),
    };
}

} // namespace

const std::vector<FrameStyle>& FrameStyle::all() {
    // Built once, on first use, and alive until the program ends, so callers may keep references
    // to its entries.
    static const std::vector<FrameStyle> styles = buildAll();
    return styles;
}

} // namespace corvane
