/*
 * Converts the whole project to and from its JSON manifest, compares projects, and gathers the
 * asset ids that layers use. decode and encode work field by field and leave each nested record to
 * its own type, keeping lists in their stored order.
 */
#include "model/Project.hpp"

#include "base/Unicode.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

Project Project::decode(const RecordReader& r) {
    r.expectObject();
    Project p;
    p.version = r.string("version");
    p.canvas = CanvasSpec::decode(r.at("canvas"));
    p.layers = r.list<Layer>("layers", Layer::decode);
    p.assets = r.list<AssetReference>("assets", AssetReference::decode);
    // Documents from before guides existed have no "guides" key.
    if (r.has("guides")) p.guides = r.list<Guide>("guides", Guide::decode);
    return p;
}

Json Project::encode() const {
    Json layersJson = Json::array();
    for (const auto& l : layers) layersJson.push_back(l.encode());
    Json assetsJson = Json::array();
    for (const auto& a : assets) assetsJson.push_back(a.encode());
    Json guidesJson = Json::array();
    for (const auto& g : guides) guidesJson.push_back(g.encode());
    return Json{{"version", version},
                {"canvas", canvas.encode()},
                {"layers", std::move(layersJson)},
                {"assets", std::move(assetsJson)},
                {"guides", std::move(guidesJson)}};
}

// The version goes through canonicallyEqual instead of plain string equality, so this operator is
// written out by hand. A new field has to be added here as well, or projects differing only in it
// compare equal.
bool Project::operator==(const Project& o) const {
    return canonicallyEqual(version, o.version) && canvas == o.canvas && layers == o.layers && assets == o.assets &&
           guides == o.guides;
}

namespace {

// Groups are searched recursively into the same set, so an image used twice yields one id. Other
// content is passed over.
void collectAssetIds(const std::vector<Layer>& layers, std::set<std::string>& out) {
    for (const auto& layer : layers) {
        if (const auto* image = std::get_if<ImageContent>(&layer.content))
            out.insert(image->assetId);
        else if (const auto* children = std::get_if<LayerList>(&layer.content))
            collectAssetIds(*children, out);
    }
}

} // namespace

std::set<std::string> Project::referencedAssetIds(const std::vector<Layer>& layers) {
    std::set<std::string> ids;
    collectAssetIds(layers, ids);
    return ids;
}

} // namespace corvane
