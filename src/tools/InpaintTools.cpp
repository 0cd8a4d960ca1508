// inpaint_layer: removes rectangles and/or the recognised text lines of an
// image layer with the content-aware fill, and stores the filled pixels as
// the layer's asset (every layer showing that asset changes with it).
#include "base/McpToolError.hpp"
#include "base/ProcessMemory.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Unicode.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/Ops.hpp"
#include "imaging/InpaintEngine.hpp"
#include "base/Uuid.hpp"
#include "imaging/TextRegionDetector.hpp"
#include "model/CorvaneError.hpp"
#include "model/SizeLimits.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ImageLayerArguments.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/ToolSchema.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/InpaintTools.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

namespace corvane {

namespace {

// The grain matcher's generator starts here on every run, so the same call
// fills the same pixels.
constexpr std::uint64_t kGrainSeed = 0x1A2B3C4D5E6F7081ULL;

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The one recogniser of this tool, loaded on first use.
TextRecognizer& recognizer() {
    static TextRecognizer engine;
    return engine;
}

std::string gigabytes(double bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bytes / 1e9);
    return text;
}

} // namespace

namespace inpaint {

std::optional<std::string> pixelBudgetRefusal(std::int64_t pixels) {
    if (pixels <= renderBudgetPixels) return std::nullopt;
    return "this layer's pixels are ~" + std::to_string(pixels / 1'000'000) + " MP — over the " +
           std::to_string(renderBudgetPixels / 1'000'000) + " MP budget; downscale first";
}

double fillMemoryNeed(std::int64_t pixels, std::int64_t largestCropPixels) {
    return static_cast<double>(kBytesPerPicturePixel) * static_cast<double>(pixels) +
           static_cast<double>(kBytesPerCropPixel) * static_cast<double>(largestCropPixels);
}

std::optional<std::string> memoryRefusal(double needBytes, std::uint64_t usableBytes) {
    // Nothing known about the machine: the fill is tried rather than refused.
    if (usableBytes == 0) return std::nullopt;
    const double allowed = 0.6 * static_cast<double>(usableBytes);
    if (needBytes <= allowed) return std::nullopt;
    return "this layer's pixels need ~" + gigabytes(needBytes) + " GB to fill — over the " + gigabytes(allowed) +
           " GB this machine allows; downscale first";
}

std::int64_t clampedPadding(const std::optional<double>& value) {
    if (!value) return 6;
    // Clamped while still a double: a huge value must not reach an integer conversion.
    return static_cast<std::int64_t>(std::trunc(std::clamp(*value, 0.0, 64.0)));
}

} // namespace inpaint

static ContentList handleInpaintLayer(ToolContext& context, const Json& arguments) {
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string name = requireString(arguments, "document");
    ProjectBundleIO::Contents& contents = opened.contents;

    const std::string id = upperAscii(requireString(arguments, "layer_id"));
    std::optional<Layer> found = findLayer(contents.project.layers, id);
    if (!found) throw McpToolError(noLayerMessage(requireString(arguments, "layer_id"), name));
    const Layer layer = *found;
    const auto* image = std::get_if<ImageContent>(&layer.content);
    if (!image)
        throw McpToolError("layer " + id + " (" + inQuotes(maskSensitiveText(layer.name)) +
                           ") is not an image layer — only image layers have pixels to fill");

    std::optional<DecodedImage> decoded;
    if (auto payload = contents.assetPayloads.find(image->assetId); payload != contents.assetPayloads.end())
        decoded = tryDecodeImage({reinterpret_cast<const std::uint8_t*>(payload->second.data()), payload->second.size()});
    if (!decoded || decoded->pixels.empty()) throw McpToolError("no pixel payload for layer " + id);
    const Bitmap& picture = decoded->pixels;
    const std::int64_t width = picture.width, height = picture.height;
    const std::int64_t pixels = width * height;

    const ToolArguments args(arguments);
    const std::vector<PixelBox> regions = parseRegions(args.find("regions"));

    auto checkSize = [&] {
        if (auto refusal = inpaint::pixelBudgetRefusal(pixels)) throw McpToolError(*refusal);
        if (auto refusal = inpaint::memoryRefusal(inpaint::fillMemoryNeed(pixels, 0), usableMemoryBytes()))
            throw McpToolError(*refusal);
    };

    ProgressReporter progress = context.progress("inpaint_layer");
    const bool autoText = args.flag("auto_text", false);
    const std::optional<std::string> filter = args.text("text_contains");
    std::vector<TextRegionDetector::Hit> hits;
    if (autoText) {
        // Refused before recognition, which would spend minutes on a picture
        // that cannot be filled anyway.
        checkSize();
        try {
            hits = TextRegionDetector::recognizeText(picture, recognizer(), filter);
        } catch (const CorvaneError& failure) {
            throw McpToolError("text detection failed (" + failure.message() + ") — nothing was changed");
        } catch (const std::exception& failure) {
            throw McpToolError("text detection failed (" + std::string(failure.what()) + ") — nothing was changed");
        }
        progress.update(0.3);
    } else if (args.has("text_contains")) {
        throw McpToolError("text_contains only applies with auto_text: true");
    }

    std::vector<Rect> rects;
    for (const PixelBox& r : regions) rects.push_back(Rect::fromXYWH(r.x, r.y, r.width, r.height));
    for (const TextRegionDetector::Hit& hit : hits) rects.push_back(hit.rect);
    if (rects.empty()) {
        if (autoText)
            throw McpToolError("auto_text found no text" + (filter ? " containing " + inQuotes(*filter) : std::string()) +
                               " and no regions were given — nothing was changed");
        throw McpToolError(
            "nothing to remove: pass regions ([{x,y,width,height}] in image pixels, top-left origin) and/or auto_text: true");
    }
    if (!autoText) checkSize();

    const std::int64_t padding = inpaint::clampedPadding(args.number("padding"));
    const InpaintMask mask = InpaintMask::fromRects(width, height, rects, padding);
    if (!mask.hasHole())
        throw McpToolError("all regions fall outside the " + std::to_string(width) + "x" + std::to_string(height) +
                           " px image — regions are IMAGE PIXELS with a TOP-LEFT origin, measured against the layer's "
                           "own pixel size, not its canvas frame");
    const std::int64_t holes = std::count(mask.hole.begin(), mask.hole.end(), std::uint8_t{1});
    const double coverage = static_cast<double>(holes) / static_cast<double>(pixels);
    if (coverage > 0.5)
        throw McpToolError("regions cover " + std::to_string(static_cast<std::int64_t>(coverage * 100)) +
                           "% of the image — content-aware fill needs most of the picture intact to copy from (limit 50%)");
    std::int64_t largestCrop = 0;
    for (const InpaintEngine::Cluster& c : InpaintEngine::clusterHoles(width, height, mask.hole))
        largestCrop = std::max<std::int64_t>(largestCrop, static_cast<std::int64_t>(c.crop.width) * c.crop.height);
    if (auto refusal = inpaint::memoryRefusal(inpaint::fillMemoryNeed(pixels, largestCrop), usableMemoryBytes()))
        throw McpToolError(*refusal);

    std::optional<Image> filled;
    if (std::optional<InpaintImage> source = InpaintImage::fromBitmap(picture, AlphaMode::straight)) {
        InpaintEngine engine(3, true, GrainMatcher{SplitMix64{kGrainSeed}});
        std::optional<InpaintEngine::State> state;
        InpaintImage result = engine.inpaint(*source, mask, state);
        source.reset();
        if (std::optional<Bitmap> bitmap = result.makeBitmap())
            filled = imageFromBitmap(std::move(*bitmap), AlphaMode::premultiplied);
    }
    if (!filled) throw McpToolError("could not read or write this layer's pixels");
    progress.update(0.9);

    storeLayerPNG(contents, image->assetId, *filled);
    ProjectBundleIO::write(contents, opened.bundle);
    progress.finish();

    const std::size_t areas = holeComponents(width, height, mask.hole).size();
    std::string text = "Filled " + std::to_string(holes) + " px in " + std::to_string(areas) + " area(s) on " +
                       inQuotes(maskSensitiveText(layer.name)) + " (" + std::to_string(rects.size()) + " region(s), padding " +
                       std::to_string(padding) + " px). Render a preview to inspect.";
    if (autoText && !hits.empty()) {
        text += "\nauto_text removed " + std::to_string(hits.size()) + " line(s): ";
        for (std::size_t i = 0; i < std::min<std::size_t>(hits.size(), 8); ++i) text += (i ? ", " : "") + inQuotes(hits[i].text);
        if (hits.size() > 8) text += ", \u2026";
        text += ".";
    } else if (autoText) {
        text += "\nauto_text found nothing; only explicit regions were filled.";
    }
    LayerList sharing;
    forEachImageLayer(contents.project.layers, [&](const Layer& other, const ImageContent& content) {
        collectLayersSharingAsset(other, content, image->assetId, layer.id, sharing);
    });
    if (!sharing.empty()) {
        text += "\nNOTE: " + std::to_string(sharing.size()) +
                " other layer(s) share these pixels (duplicate_layer shares assets) and changed too: ";
        for (std::size_t i = 0; i < sharing.size(); ++i) text += (i ? ", " : "") + inQuotes(maskSensitiveText(sharing[i].name));
        text += ".";
    }
    if (auto note = clampNote("padding", args.number("padding"), 0, 64)) text += "\n" + *note;
    return textContent(text);
}

namespace catalog {

// The tool entries declare their own `document` and `layer_id` rather than the
// shared fragments: the fragments belong to the entries before the last
// three, and the counts that clients and tests rely on are taken over those.
//
// The entries of inpaint_layer.
std::vector<ToolDefinition> inpaintToolDefinitions() {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleInpaintLayer,
        "inpaint_layer",
        "Content-aware fill: remove objects, text or blemishes from an image layer and fill the gap with matching "
        "surroundings. Pass regions (IMAGE PIXELS, TOP-LEFT origin, y down — the layer's own pixel size, NOT its "
        "frame on the canvas) and/or auto_text: true to find the text in the picture and remove every line "
        "(text_contains narrows it to matching lines). At most half of the picture may be filled. DESTRUCTIVE: the "
        "layer's pixels are replaced in the saved document, and layers that share them (duplicate_layer copies) "
        "change too.",
        {
            {"document", stringProp("document to edit (name/path relative to the workspace)")},
            {"layer_id", stringProp("id of the image layer to fill (from get_document)")},
            {"regions", pixelRegionList("[{x, y, width, height}, …] to remove, in IMAGE PIXELS, top-left origin, y down")},
            {"padding", withDefault(numberProp(kRegionPaddingText), 6)},
            {"auto_text", withDefault(booleanProp("also find the text in the picture and remove every line found; default false"), false)},
            {"text_contains", stringProp("with auto_text: only lines containing this text (case-insensitive)")},
        },
        {"document", "layer_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
