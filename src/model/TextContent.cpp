/*
 * Converts a text layer's payload, with its nested shadow, stroke and effects, to and from JSON
 * and compares payloads. TextContent hands the "effects" object to TextEffects, which hands its
 * parts to TextShadow and TextStroke, and encoding nests the same way. Each decode must read the
 * keys its encode writes.
 */
#include "model/TextContent.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

TextShadow TextShadow::decode(const RecordReader& r) {
    r.expectObject();
    // The braces fill the members in declaration order, so reordering the three floats in the
    // struct would swap their values without a compile error.
    return TextShadow{ColorValue::decode(r.at("color")), r.float32("offsetX"), r.float32("offsetY"),
                      r.float32("blurRadius")};
}

Json TextShadow::encode() const {
    return Json{{"color", color.encode()},
                {"offsetX", jsonFloat(offsetX)},
                {"offsetY", jsonFloat(offsetY)},
                {"blurRadius", jsonFloat(blurRadius)}};
}

TextStroke TextStroke::decode(const RecordReader& r) {
    r.expectObject();
    return TextStroke{ColorValue::decode(r.at("color")), r.float32("width")};
}

Json TextStroke::encode() const { return Json{{"color", color.encode()}, {"width", jsonFloat(width)}}; }

TextEffects TextEffects::decode(const RecordReader& r) {
    r.expectObject();
    TextEffects e;
    e.shadow = TextShadow::decode(r.at("shadow"));
    e.stroke = TextStroke::decode(r.at("stroke"));
    e.gradientFill = readOptRecord<GradientFill>(r, "gradientFill");
    return e;
}

Json TextEffects::encode() const {
    // Shadow and stroke are written even when all their numbers are 0 and nothing is drawn,
    // because decode reads both keys through at(). Only the gradient is optional.
    Json out{{"shadow", shadow.encode()}, {"stroke", stroke.encode()}};
    putOptRecord(out, "gradientFill", gradientFill);
    return out;
}

TextContent TextContent::decode(const RecordReader& r) {
    r.expectObject();
    TextContent t;
    t.text = r.string("text");
    t.fontFamily = r.string("fontFamily");
    t.fontSize = r.float32("fontSize");
    t.fontWeight = readEnum<FontWeight>(r, "fontWeight");
    t.fontStyle = readEnum<FontStyle>(r, "fontStyle");
    t.color = ColorValue::decode(r.at("color"));
    t.alignment = readEnum<TextAlignment>(r, "alignment");
    t.lineSpacing = r.float32("lineSpacing");
    t.letterSpacing = r.float32("letterSpacing");
    t.effects = TextEffects::decode(r.at("effects"));
    // Absence is kept as such and not turned into top, so encoding the value again adds no key
    // that the record lacked.
    t.verticalAlignment = readOptEnum<TextVerticalAlignment>(r, "verticalAlignment");
    return t;
}

Json TextContent::encode() const {
    Json out{{"text", text},
             {"fontFamily", fontFamily},
             {"fontSize", jsonFloat(fontSize)},
             {"fontWeight", enumJson(fontWeight)},
             {"fontStyle", enumJson(fontStyle)},
             {"color", color.encode()},
             {"alignment", enumJson(alignment)},
             {"lineSpacing", jsonFloat(lineSpacing)},
             {"letterSpacing", jsonFloat(letterSpacing)},
             {"effects", effects.encode()}};
    if (verticalAlignment) out["verticalAlignment"] = enumJson(*verticalAlignment);
    return out;
}

bool TextContent::operator==(const TextContent& o) const {
    // Canonical equivalence makes a precomposed accented letter equal to the base letter followed
    // by its combining accent, so two equal payloads can differ in bytes. Code that hashes or
    // compares the encoded form must allow for that.
    return canonicallyEqual(text, o.text) && canonicallyEqual(fontFamily, o.fontFamily) && fontSize == o.fontSize &&
           fontWeight == o.fontWeight && fontStyle == o.fontStyle && color == o.color && alignment == o.alignment &&
           lineSpacing == o.lineSpacing && letterSpacing == o.letterSpacing && effects == o.effects &&
           verticalAlignment == o.verticalAlignment;
}

} // namespace corvane
