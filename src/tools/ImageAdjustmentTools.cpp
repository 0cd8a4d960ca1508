// Tools that change how an image layer is presented without touching its
// pixels: photo adjustments, filter presets, the crop rectangle, HSL bands and
// tone curves. Each opens the document, edits the image layer's payload and
// writes the document back.
#include "base/Enum.hpp"
#include "base/McpToolError.hpp"
#include "base/Numeric.hpp"
#include "base/Record.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/HSLGrading.hpp"
#include "render/FilterPreset.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// Runs `edit` on every image layer with id `id` (upper case) in the opened
// document, then saves it. Other layers with that id are left as they are.
ContentList editImageLayer(OpenedDocument& document, const Json& arguments, const std::string& id,
                           const std::function<std::string(ImageContent&)>& edit) {
    requireImageLayer(document, arguments);
    bool found = false;
    std::string reply;
    LayerList& layers = document.contents.project.layers;
    LayerList edited = replacingLayer(layers, id, [&](const Layer& source) {
        auto* image = std::get_if<ImageContent>(&source.content);
        if (image == nullptr) return source;
        found = true;
        Layer layer = source;
        reply = edit(std::get<ImageContent>(layer.content));
        return layer;
    });
    if (!found) throw McpToolError("layer " + id + " is not an image layer (or does not exist)");
    layers = std::move(edited);
    document.save();
    return textContent(std::move(reply));
}

std::optional<float> floatArgument(const ToolArguments& args, const char* key) {
    std::optional<double> value = args.number(key);
    if (!value) return std::nullopt;
    return narrowedToFloat(*value);
}

// The upright pixel size of the layer's asset, from the header alone: the
// same numbers a decode gives, without decoding. Absent when the layer is not
// an image layer or its payload is missing or unreadable.
struct PixelSize {
    int width = 0;
    int height = 0;
};

std::optional<PixelSize> assetPixelSize(const ProjectBundleIO::Contents& contents, const std::string& id) {
    std::optional<Layer> layer = findLayer(contents.project.layers, id);
    if (!layer) return std::nullopt;
    const auto* image = std::get_if<ImageContent>(&layer->content);
    if (image == nullptr) return std::nullopt;
    auto payload = contents.assetPayloads.find(image->assetId);
    if (payload == contents.assetPayloads.end()) return std::nullopt;
    const std::string& bytes = payload->second;
    std::optional<ImageInfo> info =
        probeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!info) return std::nullopt;
    const int width = info->uprightWidth(), height = info->uprightHeight();
    // The decoder refuses these sizes, so such an asset has no pixels to crop.
    if (!withinDecodeBudget(width, height)) return std::nullopt;
    return PixelSize{width, height};
}

std::string cropStep(ImageContent& image, const Json& arguments, const std::optional<PixelSize>& size,
                     const std::string& id) {
    const Json* rect = ToolArguments(arguments).find("rect");
    if (rect == nullptr) {
        image.crop.reset();
        return "Crop cleared";
    }
    // A rectangle written another way is a crop asked for, not a crop to clear.
    if (!rect->is_object())
        throw McpToolError("rect must be an object {x, y, width, height} (got " +
                           shortenedForMessage(rect->dump(-1, ' ', false, Json::error_handler_t::replace), 80) + ")");
    const ToolArguments box(*rect);
    std::optional<double> width = box.number("width");
    std::optional<double> height = box.number("height");
    if (!width || !height || !(*width > 0) || !(*height > 0)) throw McpToolError("rect needs positive width/height");
    if (!size) throw McpToolError("layer " + id + " has no pixels to crop");
    const double x = box.number("x", 0);
    const double y = box.number("y", 0);
    const double assetWidth = size->width, assetHeight = size->height;

    // Stored with the origin at the bottom-left corner, as the renderer crops.
    image.crop = CropRect{x, assetHeight - y - *height, *width, *height};

    std::string reply = "Cropped to (" + truncatedText(x) + "," + truncatedText(y) + " " + truncatedText(*width) +
                        "x" + truncatedText(*height) + ") in IMAGE PIXELS, top-left origin";
    if (x < 0 || y < 0 || x + *width > assetWidth || y + *height > assetHeight)
        reply += "\nWARNING: that rect leaves the asset's " + std::to_string(size->width) + "x" +
                 std::to_string(size->height) +
                 " px bounds \u2014 the crop is the overlap only. Pixel coordinates are NOT the layer's frame on the "
                 "canvas; get_document prints the pixel size next to \"image\".";
    return reply;
}

constexpr const char* pointsShapeMessage = "points must be 2-5 [x,y] pairs, each 0-1";
constexpr const char* pointValueMessage = "each point is [x,y] with values 0-1";

std::vector<ToneCurvePoint> readCurvePoints(const Json& arguments) {
    const Json* points = ToolArguments(arguments).find("points");
    if (points == nullptr) throw McpToolError("points is required \u2014 2-5 [x,y] pairs, each 0-1");
    if (points == nullptr || !points->is_array() || points->size() < 2 || points->size() > 5)
        throw McpToolError(pointsShapeMessage);
    for (const Json& point : *points)
        if (!point.is_array()) throw McpToolError(pointsShapeMessage);

    std::vector<ToneCurvePoint> curve;
    for (const Json& point : *points) {
        if (point.size() != 2) throw McpToolError(pointValueMessage);
        std::optional<double> x = numberArgument(point[0]);
        std::optional<double> y = numberArgument(point[1]);
        auto unit = [](const std::optional<double>& v) { return v && *v >= 0 && *v <= 1; };
        if (!unit(x) || !unit(y)) throw McpToolError(pointValueMessage);
        curve.push_back(ToneCurvePoint{*x, *y});
    }
    return curve;
}

std::string bandNames() {
    std::string names;
    for (const auto& [channel, name] : EnumTable<HSLChannel>::entries) {
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}

} // namespace

// The steps the image-layer editing tools share: opens `document`, runs
// `edit` on every image layer whose id is the upper-cased `layer_id`, saves
// and answers with the text `edit` returned. Throws "No layer <id> in
// <document>" or "layer <id> is a <kind> layer, not an image layer" (the id
// as sent); when `edit` throws, nothing is written.
static ContentList editImageAdjustments(ToolContext& context, const Json& arguments,
                                        const std::function<std::string(ImageContent&)>& edit) {
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(requireString(arguments, "layer_id"));
    return editImageLayer(document, arguments, id, edit);
}

static ContentList handleSetAdjustments(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    return editImageAdjustments(context, arguments, [&](ImageContent& image) {
        Adjustments& a = image.adjustments;
        const std::array<std::pair<const char*, float*>, 15> fields{{
            {"exposure", &a.exposure},
            {"brightness", &a.brightness},
            {"contrast", &a.contrast},
            {"saturation", &a.saturation},
            {"vibrance", &a.vibrance},
            {"highlights", &a.highlights},
            {"shadows", &a.shadows},
            {"whites", &a.whites},
            {"blacks", &a.blacks},
            {"temperature", &a.temperature},
            {"tint", &a.tint},
            {"hue", &a.hue},
            {"sharpness", &a.sharpness},
            {"blur_radius", &a.blurRadius},
            {"noise_reduction", &a.noiseReduction},
        }};
        for (const auto& [key, field] : fields)
            if (std::optional<float> value = floatArgument(args, key)) *field = *value;
        return std::string("Adjustments updated");
    });
}

static ContentList handleListFilters(ToolContext&, const Json&) {
    std::string text;
    for (const FilterPreset& preset : FilterPreset::all()) {
        if (!text.empty()) text += "\n";
        text += preset.id + " \u2014 " + preset.name + " [" + std::string(enumName(preset.category)) + "]";
    }
    return textContent(std::move(text));
}

static ContentList handleApplyFilter(ToolContext& context, const Json& arguments) {
    const std::string filterId = requireString(arguments, "filter_id");
    const FilterPreset* preset = FilterPreset::find(filterId);
    if (preset == nullptr) throw McpToolError(unknownIdMessage("filter_id", filterId, catalogueIds(FilterPreset::all()), "list_filters"));
    return editImageAdjustments(context, arguments, [&](ImageContent& image) {
        image.adjustments = preset->adjustments;
        return "Applied '" + preset->name + "'";
    });
}

static ContentList handleCropLayer(ToolContext& context, const Json& arguments) {
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string id = upperAscii(requireString(arguments, "layer_id"));
    // Measured against the full asset, never the current crop, so a second
    // crop re-crops the whole picture.
    const std::optional<PixelSize> size = assetPixelSize(document.contents, id);
    return editImageLayer(document, arguments, id,
                          [&](ImageContent& image) { return cropStep(image, arguments, size, id); });
}

static ContentList handleSetHsl(ToolContext& context, const Json& arguments) {
    const std::string bandName = requireString(arguments, "band");
    std::optional<HSLChannel> band = enumFromName<HSLChannel>(bandName);
    if (!band) throw McpToolError("band must be one of: " + bandNames());
    const ToolArguments args(arguments);
    return editImageAdjustments(context, arguments, [&](ImageContent& image) {
        auto& channels = image.adjustments.hslGrading.channels;
        HSLChannelAdjustment values;
        if (auto current = channels.find(*band); current != channels.end()) values = current->second;
        if (std::optional<float> hue = floatArgument(args, "hue")) values.hue = *hue;
        if (std::optional<float> saturation = floatArgument(args, "saturation")) values.saturation = *saturation;
        if (std::optional<float> luminance = floatArgument(args, "luminance")) values.luminance = *luminance;
        // A band without shifts has no entry, so an ungraded layer stays neutral.
        if (values.hue == 0 && values.saturation == 0 && values.luminance == 0)
            channels.erase(*band);
        else
            channels[*band] = values;
        return "HSL " + bandName + ": hue " + shortestDecimalText(values.hue) + ", sat " +
               shortestDecimalText(values.saturation) + ", lum " + shortestDecimalText(values.luminance);
    });
}

static ContentList handleSetToneCurve(ToolContext& context, const Json& arguments) {
    const std::string channel = requireString(arguments, "channel");
    const std::vector<ToneCurvePoint> points = readCurvePoints(arguments);
    return editImageAdjustments(context, arguments, [&](ImageContent& image) {
        ToneCurves& curves = image.adjustments.toneCurves;
        ToneCurve* curve = channel == "rgb"     ? &curves.rgb
                           : channel == "red"   ? &curves.red
                           : channel == "green" ? &curves.green
                           : channel == "blue"  ? &curves.blue
                                                : nullptr;
        if (curve == nullptr) throw McpToolError("channel must be rgb/red/green/blue");
        curve->points = points;
        return "Tone curve " + channel + " set (" + std::to_string(points.size()) + " points)";
    });
}

namespace catalog {

std::vector<ToolDefinition> imageAdjustmentToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleSetAdjustments,
        "set_adjustments", "Set photo adjustments on an image layer (only provided fields change; 0 = neutral).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"exposure", numberProp("-5..5 stops")},
            {"brightness", numberProp("-1..1")},
            {"contrast", numberProp("-1..1")},
            {"saturation", numberProp("-1..1")},
            {"vibrance", numberProp("-1..1")},
            {"highlights", numberProp("-1..1")},
            {"shadows", numberProp("-1..1")},
            {"whites", numberProp("-1..1")},
            {"blacks", numberProp("-1..1")},
            {"temperature", numberProp("2000..10000 Kelvin, 6500 = neutral")},
            {"tint", numberProp("-50..50")},
            {"hue", numberProp("-180..180 degrees")},
            {"sharpness", numberProp("0..1")},
            {"blur_radius", numberProp("0..50")},
            {"noise_reduction", numberProp("0..1")},
        },
        {"document", "layer_id"}));

    tools.push_back(toolDefinition(handleListFilters,
        "list_filters", "List the built-in filter presets (id, name, category).", {}, {}));

    tools.push_back(toolDefinition(handleApplyFilter,
        "apply_filter", "Apply a filter preset to an image layer (replaces its adjustments).",
                                   {{"document", f.document}, {"layer_id", f.layerId}, {"filter_id", stringProp()}},
                                   {"document", "layer_id", "filter_id"}));

    tools.push_back(toolDefinition(handleCropLayer,
        "crop_layer",
        "Crop an image layer to a rect in IMAGE PIXELS, TOP-LEFT origin, y down — the same convention "
        "detect_sensitive_data reports and redact_layer's `regions` expects, so a rectangle from either can be passed "
        "straight through. The rect is measured against the FULL, UNCROPPED asset pixels (the layer's own pixel size, "
        "NOT its frame on the canvas), so cropping twice re-crops the original rather than the cropped view. Pass no "
        "rect to clear the crop.",
        {{"document", f.document}, {"layer_id", f.layerId}, {"rect", rectObject()}}, {"document", "layer_id"}));

    tools.push_back(toolDefinition(handleSetHsl,
        "set_hsl", "Per-color-band HSL grading on an image layer.",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"band", stringEnum({"red", "orange", "yellow", "green", "aqua", "blue", "purple", "magenta"})},
            {"hue", numberProp("-30..30 degrees")},
            {"saturation", numberProp("-1..1")},
            {"luminance", numberProp("-1..1")},
        },
        {"document", "layer_id", "band"}));

    tools.push_back(toolDefinition(handleSetToneCurve,
        "set_tone_curve", "Set a tone curve on an image layer (2-5 control points, 0-1 space).",
        {
            {"document", f.document},
            {"layer_id", f.layerId},
            {"channel", stringEnum({"rgb", "red", "green", "blue"})},
            {"points", openArrayProp("[[x,y],…] each 0-1, e.g. [[0,0],[0.5,0.6],[1,1]]")},
        },
        {"document", "layer_id", "channel", "points"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
