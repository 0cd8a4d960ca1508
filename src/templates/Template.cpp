/*
 * Converts a template to and from its JSON record and compares two templates. Reading and writing
 * use the same keys, so a field added to one must be added to the other and to the comparison.
 * Optional fields are written just when set, which keeps an absent value apart from an empty one.
 */
#include "templates/Template.hpp"

#include "base/Unicode.hpp"
#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

namespace {

bool sameOptionalText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // Absent and empty differ; two absent texts are equal.
    if (a.has_value() != b.has_value()) return false;
    return !a || canonicallyEqual(*a, *b);
}

} // namespace

Template Template::decode(const RecordReader& r) {
    r.expectObject();
    Template t;
    t.id = r.string("id");
    t.name = r.string("name");
    t.category = readEnum<TemplateCategory>(r, "category");
    t.canvas = CanvasSpec::decode(r.at("canvas"));
    t.layers = r.list<Layer>("layers", Layer::decode);
    t.thumbnailName = r.optString("thumbnailName");
    // Missing assets stay unset rather than becoming an empty list, a difference that encode and
    // the comparison both keep.
    if (r.has("assets")) t.assets = r.list<AssetReference>("assets", AssetReference::decode);
    t.folder = r.optString("folder");
    t.familyId = r.optString("familyId");
    t.familyRole = r.optString("familyRole");
    t.familyOrder = r.optInteger("familyOrder");
    return t;
}

Json Template::encode() const {
    // Starts as an array because a default Json is null: a template without layers must write [].
    Json layersJson = Json::array();
    for (const auto& l : layers) layersJson.push_back(l.encode());
    Json out{{"id", id},
             {"name", name},
             {"category", enumJson(category)},
             {"canvas", canvas.encode()},
             {"layers", std::move(layersJson)}};
    if (thumbnailName) out["thumbnailName"] = *thumbnailName;
    if (assets) {
        Json list = Json::array();
        for (const auto& a : *assets) list.push_back(a.encode());
        out["assets"] = std::move(list);
    }
    if (folder) out["folder"] = *folder;
    if (familyId) out["familyId"] = *familyId;
    if (familyRole) out["familyRole"] = *familyRole;
    if (familyOrder) out["familyOrder"] = *familyOrder;
    return out;
}

bool Template::operator==(const Template& o) const {
    // Texts go through canonicallyEqual, while the other fields use their own ==.
    return canonicallyEqual(id, o.id) && canonicallyEqual(name, o.name) && category == o.category &&
           canvas == o.canvas && layers == o.layers && sameOptionalText(thumbnailName, o.thumbnailName) &&
           assets == o.assets && sameOptionalText(folder, o.folder) && sameOptionalText(familyId, o.familyId) &&
           sameOptionalText(familyRole, o.familyRole) && familyOrder == o.familyOrder;
}

} // namespace corvane
