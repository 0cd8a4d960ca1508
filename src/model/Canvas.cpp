#include "model/Canvas.hpp"

#include "model/RecordCoding.hpp"

namespace corvane {

CanvasSpec CanvasSpec::decode(const RecordReader& r) {
    r.expectObject();
    CanvasSpec c;
    c.width = r.integer("width");
    c.height = r.integer("height");
    c.dpi = r.integer("dpi");
    c.colorProfile = readEnum<ColorProfileType>(r, "colorProfile");
    c.backgroundColor = ColorValue::decode(r.at("backgroundColor"));
    return c;
}

Json CanvasSpec::encode() const {
    return Json{{"width", width},
                {"height", height},
                {"dpi", dpi},
                {"colorProfile", enumJson(colorProfile)},
                {"backgroundColor", backgroundColor.encode()}};
}

} // namespace corvane
