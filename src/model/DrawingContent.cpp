/*
 * Reads and writes the JSON of a freehand drawing, which nests three levels: a drawing holds
 * strokes, and a stroke holds points. Each level's decode is passed to the list reader of the
 * level above, and each encode collects its children's records into an array in their own order.
 */
#include "model/DrawingContent.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

StrokePoint StrokePoint::decode(const RecordReader& r) {
    r.expectObject();
    // The position is read in double precision, the pressure in single, as encode writes them.
    return StrokePoint{r.number("x"), r.number("y"), r.float32("pressure")};
}

Json StrokePoint::encode() const {
    return Json{{"x", jsonDouble(x)}, {"y", jsonDouble(y)}, {"pressure", jsonFloat(pressure)}};
}

BrushStroke BrushStroke::decode(const RecordReader& r) {
    r.expectObject();
    BrushStroke s;
    s.id = readUuid(r, "id");
    s.points = r.list<StrokePoint>("points", StrokePoint::decode);
    s.color = ColorValue::decode(r.at("color"));
    s.brushType = readEnum<BrushType>(r, "brushType");
    s.brushSize = r.float32("brushSize");
    s.opacity = r.float32("opacity");
    s.hardness = r.float32("hardness");
    return s;
}

Json BrushStroke::encode() const {
    // Starts as an explicit array because a default Json is null: a stroke without points must be
    // stored as [] and not as null.
    Json pts = Json::array();
    for (const auto& p : points) pts.push_back(p.encode());
    return Json{{"id", id},
                {"points", std::move(pts)},
                {"color", color.encode()},
                {"brushType", enumJson(brushType)},
                {"brushSize", jsonFloat(brushSize)},
                {"opacity", jsonFloat(opacity)},
                {"hardness", jsonFloat(hardness)}};
}

DrawingContent DrawingContent::decode(const RecordReader& r) {
    r.expectObject();
    return DrawingContent{r.list<BrushStroke>("strokes", BrushStroke::decode)};
}

Json DrawingContent::encode() const {
    // An explicit array again, so that an empty drawing is written with "strokes": [] and keeps
    // the list that decode asks for.
    Json list = Json::array();
    for (const auto& s : strokes) list.push_back(s.encode());
    return Json{{"strokes", std::move(list)}};
}

} // namespace corvane
