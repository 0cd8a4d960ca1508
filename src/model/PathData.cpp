/*
 * Converts path elements to and from JSON objects in which one key names the kind of element and
 * its value holds the coordinates. decode and encode handle the list and pass each entry to
 * decodeElement or encodeElement, which must agree on every key.
 */
#include "model/PathData.hpp"

#include <nlohmann/json.hpp>
#include <array>
#include <string_view>

namespace corvane {

namespace {

// Used for reading only; the encoder spells the same names itself, so a change to one needs the
// same change in the other.
constexpr std::array<std::string_view, 5> caseNames{"moveTo", "lineTo", "quadCurveTo", "curveTo", "closeSubpath"};

template <class... Pairs>
Json payload(Pairs... pairs) {
    Json out = Json::object();
    ((out[pairs.first] = jsonDouble(pairs.second)), ...);
    return out;
}

using Pair = std::pair<const char*, double>;

} // namespace

PathData::PathElement PathData::decodeElement(const RecordReader& r) {
    r.expectObject();
    // Only the case names count; any other key is ignored.
    std::string_view found;
    int count = 0;
    for (auto name : caseNames) {
        if (r.json().contains(name)) {
            found = name;
            ++count;
        }
    }
    // Both none and several fail: an object with "moveTo" and "lineTo" counts 2.
    if (count != 1) r.fail("Invalid number of keys found, expected one.");

    RecordReader v = r.object(found);
    if (found == "moveTo") return MoveTo{v.number("x"), v.number("y")};
    if (found == "lineTo") return LineTo{v.number("x"), v.number("y")};
    if (found == "quadCurveTo") return QuadCurveTo{v.number("cpx"), v.number("cpy"), v.number("x"), v.number("y")};
    if (found == "curveTo")
        return CurveTo{v.number("cp1x"), v.number("cp1y"), v.number("cp2x"),
                       v.number("cp2y"), v.number("x"),    v.number("y")};
    // With exactly one name found, only closeSubpath is left. A name added to caseNames without
    // its own branch above would also end up here.
    return CloseSubpath{};
}

Json PathData::encodeElement(const PathElement& element) {
    struct Encoder {
        Json operator()(const MoveTo& e) const { return {{"moveTo", payload(Pair{"x", e.x}, Pair{"y", e.y})}}; }
        Json operator()(const LineTo& e) const { return {{"lineTo", payload(Pair{"x", e.x}, Pair{"y", e.y})}}; }
        Json operator()(const QuadCurveTo& e) const {
            return {{"quadCurveTo", payload(Pair{"cpx", e.cpx}, Pair{"cpy", e.cpy}, Pair{"x", e.x}, Pair{"y", e.y})}};
        }
        Json operator()(const CurveTo& e) const {
            return {{"curveTo", payload(Pair{"cp1x", e.cp1x}, Pair{"cp1y", e.cp1y}, Pair{"cp2x", e.cp2x},
                                        Pair{"cp2y", e.cp2y}, Pair{"x", e.x}, Pair{"y", e.y})}};
        }
        Json operator()(const CloseSubpath&) const { return {{"closeSubpath", Json::object()}}; }
    };
    // std::visit needs a call operator that accepts each alternative, so a new element type
    // without one does not compile.
    return std::visit(Encoder{}, element);
}

PathData PathData::decode(const RecordReader& r) {
    r.expectObject();
    return PathData{r.list<PathElement>("elements", decodeElement)};
}

Json PathData::encode() const {
    Json list = Json::array();
    for (const auto& e : elements) list.push_back(encodeElement(e));
    return Json{{"elements", std::move(list)}};
}

} // namespace corvane
