/*
 * Enlarges the pixels of one image layer two or four times with a neural network and stores them
 * back under the same asset id. The handler opens the document, checks the factor and the layer,
 * renders the asset to a straight-alpha bitmap, runs the engine and saves the document last, so an
 * error on the way leaves the saved document as it was. Crops are kept in asset pixels, so they
 * are scaled after the new pixels are stored and before the save. Layer frames are not touched.
 */
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Uuid.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/UpscaleEngine.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace corvane {
namespace {

// Gives nothing both for a missing factor and for one that is neither 2 nor 4; the handler tells
// the two apart to choose its message. The exact comparison works because 2 and 4 have exact
// double values.
std::optional<MLEngine::UpscaleFactor> factorArgument(const ToolArguments& args) {
    const std::optional<double> value = args.number("factor");
    if (!value) return std::nullopt;
    if (*value == 2.0) return MLEngine::UpscaleFactor::x2;
    if (*value == 4.0) return MLEngine::UpscaleFactor::x4;
    return std::nullopt;
}

// Crops are stored in the asset's pixels: every layer that shows the asset
// gets its crop enlarged with the pixels, so it shows the same part as before.
void scaleCrops(LayerList& layers, const std::string& assetId, double factor) {
    // Goes through groups at every depth, since layers in different groups can show the same
    // asset.
    for (Layer& layer : layers) {
        if (auto* group = std::get_if<LayerList>(&layer.content)) {
            scaleCrops(*group, assetId, factor);
        } else if (auto* image = std::get_if<ImageContent>(&layer.content)) {
            // Layers showing another asset, or the whole picture without a crop, need no change.
            if (image->assetId != assetId || !image->crop) continue;
            CropRect& crop = *image->crop;
            // At factor 2 a crop at (10, 20) of 100x50 becomes one at (20, 40) of 200x100, the
            // same part of the enlarged picture.
            crop = {crop.x * factor, crop.y * factor, crop.width * factor, crop.height * factor};
        }
    }
}

} // namespace

static ContentList handleUpscaleLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(args.requiredText("layer_id"));
    const std::optional<MLEngine::UpscaleFactor> factor = factorArgument(args);
    if (!factor && !args.has("factor"))
        throw McpToolError("factor is required (2 or 4)");
    if (!factor) throw McpToolError("factor must be 2 or 4");

    const ImageLayerRef target = requireImageLayer(document, arguments);
    const std::optional<Layer> layer = target.layer;
    const ImageContent* content = &target.content;
    const std::string assetId = content->assetId;
    const std::optional<Image> image = imageFromAssetData(document.contents, assetId);
    if (!image) throw McpToolError("no pixel payload for layer " + id);

    MLEngine mlEngine;
    UpscaleEngine engine(mlEngine);
    // The engine's own size checks, before the picture is rendered to bytes.
    const PixelRect pixels = RenderContext::integralExtent(*image);
    // The number is used for the size check, the crops and the reply, so the enumerators must have
    // the values 2 and 4.
    const int f = static_cast<int>(*factor);
    UpscaleEngine::checkSize(pixels.width, pixels.height, f, engine.memoryBudget());
    const Bitmap input = RenderContext().render(*image, pixels, AlphaMode::straight);

    ProgressReporter progress = context.progress("upscale_layer");
    const Bitmap output = engine.upscaleWithProgress(
        input, *factor, {[&](std::int64_t done, std::int64_t total) { progress.report(done, total); }, [] {}});

    storeLayerPNG(document.contents, assetId, imageFromBitmap(output, AlphaMode::straight));
    // The whole document is walked, not just the chosen layer, because the new pixels replace the
    // asset for each layer that uses it. This must run once per upscale, or the crops would grow
    // twice.
    scaleCrops(document.contents.project.layers, assetId, f);
    document.save();
    return textContent("Upscaled " + std::to_string(f) + "x: layer pixels are now " + std::to_string(output.width) +
                       "x" + std::to_string(output.height) + " (frame unchanged)");
}

namespace catalog {

std::vector<ToolDefinition> upscaleToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleUpscaleLayer,
        "upscale_layer",
        "AI-upscale an image layer's pixels with RealESRGAN (2x or 4x). Replaces the layer's pixels; the layer frame "
        "stays put. May take a while on large images.",
        {{"document", f.document}, {"layer_id", f.layerId}, {"factor", withEnum(integerProp(), Schema::array({2, 4}))}},
        {"document", "layer_id", "factor"}));
    tools.back().fractionsTaken = {"factor"};

    return tools;
}

} // namespace catalog

} // namespace corvane
