/*
 * Converts a shadow to and from its JSON record: four numbers read and written under the same
 * keys, and a color whose key encode leaves out when no color is set.
 */
#include "model/LayerShadow.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

LayerShadow LayerShadow::decode(const RecordReader& r) {
    r.expectObject();
    LayerShadow s;
    s.radius = r.number("radius");
    s.opacity = r.number("opacity");
    s.offsetX = r.number("offsetX");
    s.offsetY = r.number("offsetY");
    s.color = readOptRecord<ColorValue>(r, "color");
    return s;
}

Json LayerShadow::encode() const {
    Json out{{"radius", jsonDouble(radius)},
             {"opacity", jsonDouble(opacity)},
             {"offsetX", jsonDouble(offsetX)},
             {"offsetY", jsonDouble(offsetY)}};
    putOptRecord(out, "color", color);
    return out;
}

} // namespace corvane
