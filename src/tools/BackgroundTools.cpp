/*
 * Cuts the background out of one image layer and writes the result back into its document. The
 * requested edge strength becomes three mask settings, which go to the removal engine together
 * with the decoded pixels, the feather and the fringe flag. The cut-out is stored under the asset
 * id the layer already uses, and the document is saved after that, so an exception on the way
 * leaves the save undone. The definition at the end ties the handler to its tool name and argument
 * schema.
 */
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Uuid.hpp"
#include "imaging/BackgroundRemovalEngine.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <variant>

namespace corvane {
namespace {

// The shortest text that reads back as the same float, with ".0" on whole
// numbers (2 prints as 2.0).
std::string floatReplyText(float value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Infinity and NaN print as words, so they get no ".0"; a text with an exponent, such as
    // 1e+10, already reads as a float.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The three mask settings one edge-cleanup strength stands for.
struct EdgeCleanup {
    float erode = 0, low = 0, high = 1;
};
// Clamps the strength to 0...1 and scales all three settings from it. 0 gives erode 0, low 0, high
// 1; 0.5 gives 2, 0.35, 0.9; 1 gives 4, 0.7, 0.8.
EdgeCleanup edgeCleanupSettings(float p) {
    const float pc = p <= 0 ? 0.0f : (p > 1 ? 1.0f : p);
    EdgeCleanup e;
    e.erode = std::max(4.0f * pc, 0.0f);
    e.low = std::min(std::max(0.7f * pc, 0.0f), 0.95f);
    // Keeps high at least 0.05 above low, so the two levels cannot meet if the factors are
    // changed. With the present factors the falling term is the larger one: at strength 1 it is
    // 0.8 against 0.75.
    e.high = std::min(std::max(e.low + 0.05f, -0.2f * pc + 1.0f), 1.0f);
    return e;
}

} // namespace

static ContentList handleRemoveBackground(ToolContext& context, const Json& arguments) {
    OpenedDocument document = openDocument(context.store(), arguments);
    const ImageLayerRef target = requireImageLayer(document, arguments);
    const std::string& id = target.id;
    const std::optional<Layer> layer = target.layer;
    const ImageContent* content = &target.content;
    const std::string assetId = content->assetId;
    // An asset that yields no image ends the call here, before progress starts or the engine is
    // asked for.
    const std::optional<Image> image = imageFromAssetData(document.contents, assetId);
    if (!image) throw McpToolError("no pixel payload for layer " + id);

    const ToolArguments args(arguments);
    const float feather = static_cast<float>(args.number("feather", 2.0));
    const float edge = static_cast<float>(args.number("edge_cleanup", 0.5));
    const bool decontaminate = args.flag("decontaminate", true);
    const EdgeCleanup settings = edgeCleanupSettings(edge);

    ProgressReporter progress = context.progress("remove_background");
    progress.report(0, 3);
    const std::shared_ptr<ForegroundSegmenter> segmenter = BackgroundRemovalEngine::installedSegmenter();
    BackgroundRemovalEngine engine(segmenter);
    const BackgroundRemovalEngine::Removal removal =
        engine.removeBackground(*image, decontaminate, feather, settings.erode, settings.low, settings.high);
    progress.report(1, 3);
    storeLayerPNG(document.contents, assetId, removal.cutOut);
    progress.report(2, 3);
    document.save();
    progress.report(3, 3);
    return textContent("Background removed (feather " + floatReplyText(feather) + ", edge cleanup " +
                       floatReplyText(edge) + ", colour fringe " + (decontaminate ? "removed" : "kept") +
                       "). Render a preview to inspect the edges.\nSegmenter: " + segmenter->displayName());
}

namespace catalog {

std::vector<ToolDefinition> backgroundToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The defaults told to the caller here are written a second time in the handler (2, 0.5,
    // true); change both together.
    tools.push_back(toolDefinition(handleRemoveBackground,
        "remove_background",
        "Remove the background of an image layer (Vision subject mask). Replaces the layer's pixels with a "
        "transparent-background version.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"feather", withDefault(numberProp("edge feather radius, default 2"), 2)},
            {"edge_cleanup", numberProp("0–1: how hard the cut-out's edge is tightened (matte choke + levels) to drop "
                                        "the background rim and ground shadow the segmenter keeps. 0 = raw "
                                        "segmentation matte, default 0.5, 1 = tightest")},
            {"decontaminate", withDefault(booleanProp("remove the background colour that bleeds into soft edges such as hair and "
                                          "fur, default true"), true)},
        },
        {"document", "layer_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
