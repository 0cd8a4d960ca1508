// The design catalogue's picture tools: photo frames baked into an image
// layer, device mockups around a screenshot, and the screenshot beautifier.
#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "design/BeautifyPresets.hpp"
#include "design/DeviceFrame.hpp"
#include "design/DeviceMockupEngine.hpp"
#include "design/FrameEngine.hpp"
#include "design/FrameStyle.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/SizeLimits.hpp"
#include "render/ScreenshotBeautifier.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace corvane {

namespace {

// The largest side a stored picture may have: one beyond it would never
// decode again, and its layer would show nothing.

// Index of the first top-level layer with the id, if any.
std::optional<std::int64_t> topLevelIndex(const LayerList& layers, const std::string& id) {
    // Only the given list is scanned, not the children of groups, so the id of a nested layer
    // yields nullopt and both callers refuse it with their TOP-LEVEL message. The index is a
    // position in this list and goes stale once layers are inserted or removed before it.
    for (std::size_t i = 0; i < layers.size(); ++i)
        if (layers[i].id == id) return static_cast<std::int64_t>(i);
    return std::nullopt;
}

// Layers that show the framed asset through a crop keep showing the same part
// of the photo, which now stands inside the frame; the framed layer itself
// shows the whole framed picture. Returns whether that layer had a crop.
bool moveCropsIntoFrame(LayerList& layers, const std::string& framedLayerId, const std::string& assetId, double dx,
                        double dy) {
    // Collects the answer across the whole tree, since the framed layer may sit inside a group at
    // any depth.
    bool framedHadCrop = false;
    for (Layer& layer : layers) {
        if (auto* children = std::get_if<LayerList>(&layer.content)) {
            // The recursive call has to stand left of the ||. With the operands swapped, a flag
            // that is already true would short-circuit the call, and crops inside later groups
            // would stay unmoved.
            framedHadCrop = moveCropsIntoFrame(*children, framedLayerId, assetId, dx, dy) || framedHadCrop;
            continue;
        }
        auto* image = std::get_if<ImageContent>(&layer.content);
        // Layers showing another asset are not touched by the frame, and a layer without a crop
        // has no offset to correct.
        if (!image || image->assetId != assetId || !image->crop) continue;
        if (layer.id == framedLayerId) {
            // This crop was measured in the unframed photo and would cut the new frame away again.
            image->crop.reset();
            framedHadCrop = true;
        } else {
            // Only the origin shifts; width and height stay, because the same part of the photo is
            // still wanted. With dx = 35 and dy = 60, a crop at (100, 50) moves to (135, 110).
            image->crop->x += dx;
            image->crop->y += dy;
        }
    }
    return framedHadCrop;
}

} // namespace

// The id at the start of each line is the value that apply_frame expects as frame_id, compared
// there with exact case.
static ContentList handleListFrames(ToolContext&, const Json&) {
    std::vector<std::string> lines;
    for (const FrameStyle& style : FrameStyle::all())
        lines.push_back(style.id + " \u2014 " + style.name + " [" + std::string(enumName(style.category)) + "]");
    return textContent(joined(lines, "\n"));
}

// Bakes the frame into the asset itself: find the style, decode the picture, check the resulting
// size, render, then store the pixels and adapt the layers that use them. All of it happens in the
// opened contents, and save() comes last, so a refused call throws before save() is reached.
static ContentList handleApplyFrame(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string layerId = upperAscii(args.requiredText("layer_id"));
    const std::string frameId = args.requiredText("frame_id");
    const FrameStyle* style = nullptr;
    // The pointer is used long after the loop, so all() has to hand back a list that outlives it
    // and not a temporary.
    for (const FrameStyle& candidate : FrameStyle::all())
        if (candidate.id == frameId) style = &candidate;
    if (!style) throw McpToolError(unknownIdMessage("frame_id", frameId, catalogueIds(FrameStyle::all()), "list_frames"));

    ProjectBundleIO::Contents& contents = document.contents;
    const std::string noPixels = "layer " + args.requiredText("layer_id") + " has no pixels to frame";
    const ImageLayerRef target = requireImageLayer(document, arguments);
    const std::optional<Layer> layer = target.layer;
    const auto* content = &target.content;
    // Kept as a copy of its own, because the layer list is reassigned further down while the id is
    // still needed to adjust the crops.
    const std::string assetId = content->assetId;
    const std::optional<Image> picture = imageFromAssetData(contents, assetId);
    // An asset that cannot be decoded and one that decodes to an empty picture get the same
    // refusal, so the size calculation below works on real dimensions.
    if (!picture || picture->isEmpty()) throw McpToolError(noPixels);

    const Rect extent = picture->extent();
    // The size is worked out from the style before anything is drawn, so an oversized result is
    // refused without the cost of rendering it.
    const FramedSize size = FrameEngine::framedSize(extent.width(), extent.height(), *style);
    // The casts drop a fraction: a side of 1000.7 is tested and reported as 1000.
    const auto framedWidth = static_cast<std::int64_t>(size.width);
    const auto framedHeight = static_cast<std::int64_t>(size.height);
    if (framedWidth > maxCanvasSide || framedHeight > maxCanvasSide)
        throw McpToolError("Framed picture would be " + std::to_string(framedWidth) + "x" +
                           std::to_string(framedHeight) + " pixels, over the limit of " +
                           std::to_string(maxCanvasSide) + " per side");

    const Image framed = FrameEngine().apply(*picture, *style);
    // The framed pixels are stored under the same asset id, so other layers that share the asset
    // now refer to the framed picture too. That is why their crops need the shift below.
    storeLayerPNG(contents, assetId, framed);

    bool found = false;
    contents.project.layers = replacingLayerWithFramedImage(contents.project.layers, layerId, framed, found);
    // The photo's place inside the framed picture, whose origin is bottom-left.
    const double side = style->borderWidth + style->innerPadding + FrameEngine::shadowMargin(*style);
    // A polaroid has a deeper strip under the photo, so its vertical offset is larger than the
    // horizontal one. With a border of 20, a padding of 10 and a shadow margin of 5, side is 35;
    // below is 35 + 2.5 * 10 = 60 for a polaroid and 35 for other styles.
    const double below = side + (style->style == FrameRenderStyle::polaroid ? 2.5 * style->innerPadding : 0);
    const bool cropCleared = moveCropsIntoFrame(contents.project.layers, layerId, assetId, side, below);
    document.save();

    // The reply reports the extent of the rendered picture, not the size predicted before
    // rendering.
    const Rect e = framed.extent();
    std::string reply = "Applied frame '" + style->name + "' (pixels now " +
                        std::to_string(static_cast<std::int64_t>(e.width())) + "x" +
                        std::to_string(static_cast<std::int64_t>(e.height())) + ")";
    // Said only when the framed layer itself lost a crop; crops shifted on other layers are not
    // mentioned.
    if (cropCleared) reply += "\nThe layer's crop was cleared: the frame goes around the whole picture.";
    return textContent(reply);
}

// Each line starts with the id to pass to apply_mockup as device_id.
static ContentList handleListMockups(ToolContext&, const Json&) {
    std::vector<std::string> lines;
    for (const DeviceFrame& frame : DeviceFrame::all()) lines.push_back(frame.id + " \u2014 " + frame.name);
    return textContent(joined(lines, "\n"));
}

// Hands the project and the decoded screenshot to the engine, which adds its pictures to the
// images map. Afterwards the handler encodes those that belong to new assets and saves. The layer
// must be top level because the engine addresses it by its index in the project's layer list.
static ContentList handleApplyMockup(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string layerId = upperAscii(args.requiredText("layer_id"));
    const std::string deviceId = args.requiredText("device_id");
    const DeviceFrame* frame = nullptr;
    for (const DeviceFrame& candidate : DeviceFrame::all())
        if (candidate.id == deviceId) frame = &candidate;
    if (!frame) throw McpToolError(unknownIdMessage("device_id", deviceId, catalogueIds(DeviceFrame::all()), "list_mockups"));

    ProjectBundleIO::Contents& contents = document.contents;
    const std::optional<std::int64_t> index = topLevelIndex(contents.project.layers, layerId);
    if (!index) throw McpToolError("layer " + layerId + " must be a TOP-LEVEL image layer for mockups");

    // Only the screenshot's own pixels are needed; other assets stay encoded.
    std::map<std::string, Image> images;
    // This reference points into the layer list, so it is used only before renderMockup is given
    // the project.
    const Layer& shot = contents.project.layers[static_cast<std::size_t>(*index)];
    // A layer that is no image, or whose picture cannot be decoded, raises no error at this point:
    // the map stays empty and the outcome is left to renderMockup.
    if (const auto* content = std::get_if<ImageContent>(&shot.content))
        if (std::optional<Image> picture = imageFromAssetData(contents, content->assetId))
            images.emplace(content->assetId, *picture);

    // Comparing optionals also covers the absent argument: nullopt differs from "fit", so the
    // default is fill.
    const bool fit = choiceArgument(arguments, "fit", {"fill", "fit"}) == std::optional<std::string>("fit");
    DeviceMockupEngine::renderMockup(*frame, contents.project, *index, images, fit);

    // New assets have a record but no payload yet; a picture that cannot be
    // encoded fails the call before anything is written.
    for (const AssetReference& asset : std::vector<AssetReference>(contents.project.assets)) {
        // Assets that already have a payload keep their stored bytes and are not encoded again.
        // The loop runs over a copy of the asset list because storeLayerPNG receives the contents
        // that own the original.
        if (contents.assetPayloads.count(asset.id)) continue;
        auto picture = images.find(asset.id);
        if (picture != images.end()) storeLayerPNG(contents, asset.id, picture->second);
    }
    document.save();
    return textContent("Framed in " + frame->name + " (screen fit: " + (fit ? "fit" : "fill") +
                       "). Render a preview to inspect.");
}

// A preset is a pair of name and style; the name alone serves as its identifier.
static ContentList handleListBeautifyStyles(ToolContext&, const Json&) {
    std::vector<std::string> lines;
    for (const BeautifyPreset& preset : beautifyPresets()) lines.push_back(preset.first);
    return textContent(joined(lines, "\n"));
}

// The style is built in three steps, each overriding the one before: the default style, then a
// named preset, then the single values given. A preset with padding 0.2 therefore keeps everything
// of the preset except its padding.
static ContentList handleBeautifyLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string layerId = upperAscii(args.requiredText("layer_id"));

    const std::optional<std::string> styleName = args.text("style");
    BeautifyStyle style = defaultBeautifyStyle();
    if (styleName) {
        const BeautifyPreset* preset = nullptr;
        for (const BeautifyPreset& candidate : beautifyPresets())
            if (candidate.first == *styleName) preset = &candidate;
        if (!preset) {
            std::vector<std::string> names;
            for (const BeautifyPreset& candidate : beautifyPresets()) names.push_back(candidate.first);
            throw McpToolError(unknownIdMessage("style", *styleName, names, "list_beautify_styles"));
        }
        // Replaces the whole style, so it has to run before the single values are applied; later
        // it would wipe them out.
        style = preset->second;
    }
    if (std::optional<double> padding = args.number("padding")) {
        // Written as a negated in-range test so that NaN is refused as well: every comparison with
        // NaN is false, and a test for "below or above" would let it through.
        if (!(*padding >= 0.05 && *padding <= 0.40))
            throw McpToolError("padding must be between 0.05 and 0.40 (a fraction of each side)");
        style.padding = *padding;
    }
    if (std::optional<double> radius = args.number("corner_radius")) {
        // Both ends are allowed, so 0 gives square corners. The value goes into the style
        // unscaled, in the unit the message names.
        if (!(*radius >= 0 && *radius <= 40))
            throw McpToolError("corner_radius must be between 0 and 40 (points of a 1440 px screenshot)");
        style.cornerRadius = *radius;
    }
    if (std::optional<double> radius = args.number("shadow_radius")) {
        if (!(*radius >= 0 && *radius <= 50))
            throw McpToolError("shadow_radius must be between 0 and 50 (points of a 1440 px screenshot)");
        style.shadowRadius = *radius;
    }

    ProjectBundleIO::Contents& contents = document.contents;
    // The layer is looked up after the style values are checked, so a call with both a bad style
    // and a bad layer is told about the style first.
    const std::optional<std::int64_t> index = topLevelIndex(contents.project.layers, layerId);
    if (!index) throw McpToolError("layer " + layerId + " must be a TOP-LEVEL image layer to beautify");

    // The project is changed in place. A result comes back only when the background is a bitmap
    // that still has to be stored; otherwise there is no new picture to encode.
    std::optional<ScreenshotBeautifier::MeshBackground> mesh =
        ScreenshotBeautifier::beautify(contents.project, *index, style);
    // The bitmap is moved out, so mesh->bitmap must not be read afterwards. Its colours are
    // already multiplied by alpha, and declaring another mode would distort translucent pixels.
    if (mesh) storeLayerPNG(contents, mesh->assetId, imageFromBitmap(std::move(mesh->bitmap), AlphaMode::premultiplied));
    document.save();
    return textContent(styleName ? "Beautified (" + *styleName + "). Render a preview to inspect."
                                 : std::string("Beautified. Render a preview to inspect."));
}

namespace catalog {

// Binds each handler to its tool name, description, arguments and, in the last braces, the names
// of the required arguments. Those names must match the keys the handlers read.
std::vector<ToolDefinition> designToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleListFrames, "list_frames", "List photo frame styles.", {}, {}));

    tools.push_back(toolDefinition(handleApplyFrame,
        "apply_frame", "Bake a photo frame around an image layer's pixels.",
                                   {{"document", f.document}, {"layer_id", f.layerId}, {"frame_id", stringProp()}},
                                   {"document", "layer_id", "frame_id"}));

    tools.push_back(
        toolDefinition(handleListMockups,
            "list_mockups", "List device mockup frames (Mac, iPhone, iPad, browser, watch).", {}, {}));

    // The default announced for fit has to agree with the handler, which treats a missing value as
    // fill.
    tools.push_back(toolDefinition(handleApplyMockup,
        "apply_mockup",
        "Frame a TOP-LEVEL image layer inside a device mockup. A capture whose aspect ratio differs from the device "
        "screen is center-cropped to fill it (never stretched); pass fit=fit to letterbox the whole capture inside the "
        "screen instead.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"device_id", stringProp()},
            {"fit", withDefault(stringEnum({"fill", "fit"},
                               "fill (default): cover the screen, center-crop the overflow; fit: the whole capture, "
                               "letterboxed"), "fill")},
        },
        {"document", "layer_id", "device_id"}));

    tools.push_back(toolDefinition(handleListBeautifyStyles,
        "list_beautify_styles", "List screenshot beautifier styles.", {}, {}));

    // The ranges appear here and again in the checks of handleBeautifyLayer, so change both
    // together. For a value left out, the handler keeps what the chosen style holds; it does not
    // read the defaults announced here.
    tools.push_back(toolDefinition(handleBeautifyLayer,
        "beautify_layer",
        "Screenshot beautifier: gradient backdrop, padding, rounded corners and shadow around a TOP-LEVEL image layer. "
        "Corner radius and shadow are points of a 1440 px screenshot and scale with the capture, so a retina shot gets "
        "proportionally larger corners.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"style", withDefault(stringProp("preset name from list_beautify_styles; default Ocean Blue"), "Ocean Blue")},
            {"padding", withDefault(withRange(numberProp("backdrop margin as a fraction of each side, 0.05–0.40; default 0.15"), 0.05, 0.4), 0.15)},
            {"corner_radius", withDefault(withRange(numberProp("corner radius in points of a 1440 px screenshot, 0–40; default 12"), 0, 40), 12)},
            {"shadow_radius", withDefault(withRange(numberProp("shadow blur in points of a 1440 px screenshot, 0–50; default 20"), 0, 50), 20)},
        },
        {"document", "layer_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
