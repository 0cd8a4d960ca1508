#include "tools/support/ImageLayerArguments.hpp"

#include "tools/support/ArgumentReaders.hpp"
#include "base/McpToolError.hpp"
#include "base/Numeric.hpp"
#include "base/Unicode.hpp"
#include "sensitive/SensitivePatterns.hpp"
#include "tools/support/LayerTree.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <string>
#include <variant>

namespace corvane {

namespace {

constexpr std::size_t kMaxRegions = 10000;

std::string allKindNames() {
    std::string out;
    for (const std::string& name : enumCaseNames<SensitiveKind>()) out += (out.empty() ? "" : ", ") + name;
    return out;
}

const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

} // namespace

bool hasArgument(const Json& arguments, const std::string& key) {
    const Json* value = member(arguments, key);
    return value != nullptr && !value->is_null();
}

std::vector<PixelBox> parseRegions(const Json* value) {
    if (value == nullptr) return {};
    const bool objects = value->is_array() && std::all_of(value->begin(), value->end(), [](const Json& e) { return e.is_object(); });
    if (!objects)
        throw McpToolError(
            "regions must be an array of objects — [{\"x\": …, \"y\": …, \"width\": …, \"height\": …}, …] — not [x, y] pairs "
            "(that's the convention clone_heal/apply_perspective use elsewhere in this tool set). Got: " +
            value->dump());
    // Each region becomes a patch and a line of work: a bound keeps one call
    // from asking for millions.
    if (value->size() > kMaxRegions)
        throw McpToolError("regions holds " + std::to_string(value->size()) + " rectangles — at most " +
                           std::to_string(kMaxRegions) + " per call");
    std::vector<PixelBox> regions;
    regions.reserve(value->size());
    for (const Json& element : *value) {
        std::optional<double> width = numberArgument(element, "width");
        std::optional<double> height = numberArgument(element, "height");
        if (!width || !height || !(*width > 0) || !(*height > 0))
            throw McpToolError("each region needs positive numeric width/height: " + element.dump());
        double origin[2] = {0, 0};
        const char* keys[2] = {"x", "y"};
        for (int i = 0; i < 2; ++i) {
            const Json* given = member(element, keys[i]);
            if (given == nullptr) continue;
            std::optional<double> number = numberArgument(*given);
            if (!number)
                throw McpToolError(std::string("region ") + keys[i] + " must be a number, got " + given->dump() + " in " +
                                   element.dump());
            origin[i] = *number;
        }
        regions.push_back({origin[0], origin[1], *width, *height});
    }
    return regions;
}

std::set<SensitiveKind> parseSensitiveKinds(const Json& arguments) {
    const std::vector<SensitiveKind> all = enumCases<SensitiveKind>();
    const Json* kinds = member(arguments, "kinds");
    if (kinds == nullptr || !kinds->is_array() ||
        !std::all_of(kinds->begin(), kinds->end(), [](const Json& e) { return e.is_string(); }))
        return {all.begin(), all.end()};
    std::set<SensitiveKind> out;
    for (const Json& entry : *kinds) {
        const std::string text = entry.get<std::string>();
        std::optional<SensitiveKind> kind = enumFromName<SensitiveKind>(text);
        if (!kind) throw McpToolError("unknown kind \"" + text + "\". Valid: " + allKindNames());
        out.insert(*kind);
    }
    return out;
}

RedactionStyle parseRedactionStyle(const Json& arguments) {
    const Json* styleValue = member(arguments, "style");
    const std::string style = styleValue && styleValue->is_string() ? lowercased(styleValue->get<std::string>()) : "solid";
    auto strength = [&] {
        const Json* given = member(arguments, "strength");
        std::optional<double> number = given ? numberArgument(*given) : std::nullopt;
        return number ? static_cast<float>(*number) : 12.0f;
    };
    if (style == "solid") {
        const Json* colorValue = member(arguments, "color");
        std::optional<ColorValue> color = parseColor(
            colorValue && colorValue->is_string() ? std::optional<std::string>(colorValue->get<std::string>()) : std::nullopt);
        return RedactionStyle::solid(color.value_or(ColorValue{0, 0, 0, 1}));
    }
    if (style == "pixelate") {
        if (hasArgument(arguments, "color"))
            throw McpToolError("color only applies to style: \"solid\" — pixelate has no fill colour to set. Use strength to "
                               "control the block size, or switch to style: \"solid\".");
        return RedactionStyle::pixelate(strength());
    }
    if (style == "blur") {
        if (hasArgument(arguments, "color"))
            throw McpToolError("color only applies to style: \"solid\" — blur has no fill colour to set. Use strength to "
                               "control the blur radius, or switch to style: \"solid\".");
        return RedactionStyle::blur(strength());
    }
    throw McpToolError("style must be solid, pixelate or blur");
}

std::string redactionStyleLabel(const RedactionStyle& style) {
    switch (style.kind) {
    case RedactionStyle::Kind::solid: return "solid " + style.color.hexString();
    case RedactionStyle::Kind::pixelate: return "pixelate " + std::to_string(saturatingInt64(style.strength));
    case RedactionStyle::Kind::blur: return "blur " + std::to_string(saturatingInt64(style.strength));
    }
    return {};
}

void forEachImageLayer(const LayerList& layers, const std::function<void(const Layer&, const ImageContent&)>& body) {
    for (const Layer& layer : layers) {
        if (const auto* image = std::get_if<ImageContent>(&layer.content))
            body(layer, *image);
        else if (const auto* children = std::get_if<LayerList>(&layer.content))
            forEachImageLayer(*children, body);
    }
}

void collectLayersSharingAsset(const Layer& layer, const ImageContent& content, const std::string& assetId,
                               const std::string& leaveOutId, LayerList& into) {
    if (content.assetId == assetId && layer.id != leaveOutId) into.push_back(layer);
}

std::vector<ImageLayerEntry> imageLayersToScan(const LayerList& layers, const std::optional<std::string>& layerId) {
    std::vector<ImageLayerEntry> entries;
    forEachImageLayer(layers, [&](const Layer& layer, const ImageContent& content) { entries.push_back({layer, content}); });
    if (!layerId) return entries;
    for (const ImageLayerEntry& entry : entries)
        if (entry.layer.id == *layerId) return {entry};
    if (!findLayer(layers, *layerId)) throw McpToolError("layer " + *layerId + " not found in the document");
    throw McpToolError("layer " + *layerId + " is not an image layer — text and shape layers have no pixels to scan.");
}

std::string maskSensitiveText(std::string_view text) {
    std::vector<std::string> characters = graphemes(text);
    std::vector<SensitivePatterns::Match> matches = SensitivePatterns::scan(text);
    std::sort(matches.begin(), matches.end(),
              [](const SensitivePatterns::Match& a, const SensitivePatterns::Match& b) { return a.range.start > b.range.start; });
    for (const SensitivePatterns::Match& match : matches) {
        if (match.range.end > characters.size()) continue;
        std::string value;
        for (std::size_t i = match.range.start; i < match.range.end; ++i) value += characters[i];
        std::vector<std::string> masked = graphemes(SensitivePatterns::maskedPreview(value));
        characters.erase(characters.begin() + static_cast<std::ptrdiff_t>(match.range.start),
                         characters.begin() + static_cast<std::ptrdiff_t>(match.range.end));
        characters.insert(characters.begin() + static_cast<std::ptrdiff_t>(match.range.start), masked.begin(), masked.end());
    }
    std::string out;
    const std::size_t shown = std::min<std::size_t>(characters.size(), 14);
    for (std::size_t i = 0; i < shown; ++i) out += characters[i];
    if (characters.size() > 14) out += "\u2026";
    return out;
}

std::string layerNameList(const LayerList& layers) {
    std::string out = layers.size() == 1 ? "layer " : "layers ";
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (i > 0) out += ", ";
        out += '"';
        out += maskSensitiveText(layers[i].name);
        out += "\" ";
        out += layers[i].id;
    }
    return out;
}

FindingGroups groupFindingsByKind(const std::vector<SensitiveFinding>& findings) {
    FindingGroups groups;
    for (const SensitiveFinding& finding : findings) groups[finding.kind].push_back(finding);
    return groups;
}

std::vector<std::string> kindCountSummary(const FindingGroups& groups) {
    std::vector<std::string> out;
    for (const auto& [kind, findings] : groups)
        out.push_back(std::to_string(findings.size()) + "x " + std::string(enumName(kind)));
    return out;
}

} // namespace corvane
