/*
 * Reads and writes one canvas guide as a JSON record with four keys. The position is not compared
 * with the canvas size here, so a guide may lie outside it.
 */
#include "model/Guide.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

Guide Guide::decode(const RecordReader& r) {
    r.expectObject();
    Guide g;
    g.id = readUuid(r, "id");
    g.orientation = readEnum<GuideOrientation>(r, "orientation");
    g.position = r.number("position");
    g.color = ColorValue::decode(r.at("color"));
    return g;
}

Json Guide::encode() const {
    return Json{{"id", id},
                {"orientation", enumJson(orientation)},
                {"position", jsonDouble(position)},
                {"color", color.encode()}};
}

} // namespace corvane
