#pragma once
// Readers of the pixel tools' arguments (regions, kinds, redaction style) and
// walkers of a document's image layers, shared by the sensitive-data,
// inpainting and video tools. Layer names and finding counts are written into
// replies here without ever printing a sensitive value whole.
#include "base/Record.hpp"
#include "model/Layer.hpp"
#include "sensitive/RedactionPainter.hpp"
#include "sensitive/SensitiveContentDetector.hpp"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ImageLayerEntry {
    Layer layer;
    ImageContent content;
};
using FindingGroups = std::map<SensitiveKind, std::vector<SensitiveFinding>>;

bool hasArgument(const Json& arguments, const std::string& key);
// `value` is the `regions` value, null when the key is missing.
std::vector<PixelBox> parseRegions(const Json* value);
std::set<SensitiveKind> parseSensitiveKinds(const Json& arguments);
RedactionStyle parseRedactionStyle(const Json& arguments);
std::string redactionStyleLabel(const RedactionStyle& style);
void forEachImageLayer(const LayerList& layers, const std::function<void(const Layer&, const ImageContent&)>& body);
void collectLayersSharingAsset(const Layer& layer, const ImageContent& content, const std::string& assetId,
                               const std::string& leaveOutId, LayerList& into);
std::vector<ImageLayerEntry> imageLayersToScan(const LayerList& layers, const std::optional<std::string>& layerId);
std::string maskSensitiveText(std::string_view text);
std::string layerNameList(const LayerList& layers);
FindingGroups groupFindingsByKind(const std::vector<SensitiveFinding>& findings);
std::vector<std::string> kindCountSummary(const FindingGroups& groups);

} // namespace corvane
