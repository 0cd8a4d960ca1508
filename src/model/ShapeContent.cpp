/*
 * Converts a shape layer's payload to and from JSON and compares two payloads. decode reads each
 * field under the key that encode writes, so a key renamed in one must be renamed in the other or
 * a stored shape no longer reads back. Nothing is checked across fields: a payload with both a
 * colour and a gradient keeps both.
 */
#include "model/ShapeContent.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

ShapeContent ShapeContent::decode(const RecordReader& r) {
    r.expectObject();
    ShapeContent s;
    s.shapeType = readEnum<ShapeType>(r, "shapeType");
    s.fillColor = readOptRecord<ColorValue>(r, "fillColor");
    s.fillGradient = readOptRecord<GradientFill>(r, "fillGradient");
    s.strokeColor = ColorValue::decode(r.at("strokeColor"));
    s.strokeWidth = r.float32("strokeWidth");
    s.strokeStyle = readEnum<StrokeStyle>(r, "strokeStyle");
    s.cornerRadius = r.float32("cornerRadius");
    s.sides = r.integer("sides");
    s.customPath = readOptRecord<PathData>(r, "customPath");
    s.svgPathData = r.optString("svgPathData");
    s.shadow = readOptRecord<LayerShadow>(r, "shadow");
    return s;
}

Json ShapeContent::encode() const {
    Json out{{"shapeType", enumJson(shapeType)},
             {"strokeColor", strokeColor.encode()},
             {"strokeWidth", jsonFloat(strokeWidth)},
             {"strokeStyle", enumJson(strokeStyle)},
             {"cornerRadius", jsonFloat(cornerRadius)},
             {"sides", sides}};
    putOptRecord(out, "fillColor", fillColor);
    putOptRecord(out, "fillGradient", fillGradient);
    putOptRecord(out, "customPath", customPath);
    // An absent path is left out, while a present but empty string is still written.
    if (svgPathData) out["svgPathData"] = *svgPathData;
    putOptRecord(out, "shadow", shadow);
    return out;
}

bool ShapeContent::operator==(const ShapeContent& o) const {
    // Presence is compared first, so the dereference runs only when both sides hold a string. Two
    // absent paths are equal; an absent and an empty one are not.
    const bool svgEqual = svgPathData.has_value() == o.svgPathData.has_value() &&
                          (!svgPathData || canonicallyEqual(*svgPathData, *o.svgPathData));
    return shapeType == o.shapeType && fillColor == o.fillColor && fillGradient == o.fillGradient &&
           strokeColor == o.strokeColor && strokeWidth == o.strokeWidth && strokeStyle == o.strokeStyle &&
           cornerRadius == o.cornerRadius && sides == o.sides && customPath == o.customPath && svgEqual &&
           shadow == o.shadow;
}

} // namespace corvane
