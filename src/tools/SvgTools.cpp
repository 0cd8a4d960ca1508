// export_svg and import_svg: documents written as SVG files, and SVG files
// brought into documents as vector layers or as a rendered picture.
#include "server/McpToolRegistry.hpp"

#include "base/AtomicFile.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "server/DocumentRender.hpp"
#include "svg/SVGExporter.hpp"
#include "tools/DocumentToolSupport.hpp"

#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

bool booleanOr(const Json& arguments, const char* key, bool fallback) {
    auto found = arguments.find(key);
    return found != arguments.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// The assets that visible image layers show, at any depth of visible groups.
void shownAssets(const LayerList& layers, std::set<std::string>& ids) {
    for (const Layer& layer : layers) {
        if (!layer.visible) continue;
        if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
            if (!image->assetId.empty()) ids.insert(image->assetId);
        } else if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            shownAssets(*children, ids);
        }
    }
}

std::span<const std::uint8_t> byteSpan(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

} // namespace

ContentList McpToolRegistry::handleExportSvg(const Json& arguments) {
    const OpenedDocument document = openDocument(store(), arguments);
    const std::string output = requireString(arguments, "output");
    const std::filesystem::path url = store().resolveOutputFile(output);

    SVGExporter::Options options;
    options.includeBackground = booleanOr(arguments, "include_background", true);
    options.prettyPrint = true;
    options.traceImages = booleanOr(arguments, "trace_images", false);
    options.traceThreshold = 0.5f;
    options.traceSimplify = 1.0f;

    // Only what is shown is decoded, each asset once, and the pixels held at
    // once stay within the render budget, checked from the headers first.
    const ProjectBundleIO::Contents& contents = document.contents;
    std::set<std::string> shown;
    shownAssets(contents.project.layers, shown);
    std::vector<const std::pair<const std::string, std::string>*> sources;
    std::vector<std::pair<double, double>> sizes;
    for (const std::string& id : shown) {
        auto payload = contents.assetPayloads.find(id);
        if (payload == contents.assetPayloads.end()) continue;
        std::optional<ImageInfo> info = probeImage(byteSpan(payload->second));
        if (!info || info->width <= 0 || info->height <= 0 || info->width > kMaxDecodeSide ||
            info->height > kMaxDecodeSide)
            continue;
        sources.push_back(&*payload);
        sizes.emplace_back(info->uprightWidth(), info->uprightHeight());
    }
    const CanvasSpec& canvas = contents.project.canvas;
    if (std::optional<std::string> refusal =
            renderBudgetError(renderWorkingSet(sizes, canvas.width, canvas.height), sources.size()))
        throw McpToolError(*refusal);
    SVGExporter::ImageMap images;
    for (const auto* source : sources) {
        std::optional<DecodedImage> decoded = tryDecodeImage(byteSpan(source->second));
        if (decoded && !decoded->pixels.empty()) images.emplace(source->first, std::move(decoded->pixels));
    }

    const std::string text = SVGExporter(options).exportSVG(canvas, contents.project.layers, images);
    writeFileAtomically(url, text);
    return textContent("Exported SVG to " + url.string());
}

} // namespace corvane
