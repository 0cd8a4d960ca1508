#pragma once
// The pieces of save_as_template that turn a document's layers and pictures
// into a template's slots and embedded assets.
#include "model/AssetReference.hpp"
#include "model/Layer.hpp"
#include "model/ProjectBundleIO.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// The same layers in the same order, each whose name is in a list given the
// slot role of that list: text, then image, then value, so the last list
// naming a layer wins. A name in no list keeps the role it had. Group
// children are marked the same way, at every depth. Names match exactly.
LayerList markSlotRoles(const LayerList& layers, const std::vector<std::string>& textSlotNames,
                        const std::vector<std::string>& imageSlotNames,
                        const std::vector<std::string>& valueSlotNames);

// The non-empty asset ids of every image layer, group contents included.
std::set<std::string> collectImageAssetIds(const LayerList& layers);

// The reference a template stores for `assetId`: nothing without bytes in
// `payloads`; the document's own reference when it has one; else a
// reference of a PNG named after the id, of unknown pixel size, sRGB, with
// the payload's byte count.
std::optional<AssetReference> makeEmbeddedAssetReference(const std::string& assetId,
                                                         const std::map<std::string, std::string>& payloads,
                                                         const ProjectBundleIO::Contents& bundle);

} // namespace corvane
