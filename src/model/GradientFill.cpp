/*
 * Converts gradient fills and their stops to and from JSON records, and hashes single stops. The
 * fill's decode passes each element of "stops" to the stop's own decode, and encode walks the same
 * vector, so the order of the stops survives a round trip.
 */
#include "model/GradientFill.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

GradientStop GradientStop::decode(const RecordReader& r) {
    r.expectObject();
    return GradientStop{ColorValue::decode(r.at("color")), r.float32("position")};
}

Json GradientStop::encode() const { return Json{{"color", color.encode()}, {"position", jsonFloat(position)}}; }

std::size_t GradientStop::hash() const {
    // Stops that compare equal must get the same hash, so a field added here must also take part
    // in operator==.
    std::size_t seed = 0;
    hashCombineFloat(seed, color.r);
    hashCombineFloat(seed, color.g);
    hashCombineFloat(seed, color.b);
    hashCombineFloat(seed, color.a);
    hashCombineFloat(seed, position);
    return seed;
}

GradientFill GradientFill::decode(const RecordReader& r) {
    r.expectObject();
    GradientFill g;
    g.type = readEnum<GradientType>(r, "type");
    g.stops = r.list<GradientStop>("stops", GradientStop::decode);
    g.angle = r.float32("angle");
    return g;
}

Json GradientFill::encode() const {
    Json stopsJson = Json::array();
    for (const auto& s : stops) stopsJson.push_back(s.encode());
    return Json{{"type", enumJson(type)}, {"stops", std::move(stopsJson)}, {"angle", jsonFloat(angle)}};
}

} // namespace corvane
