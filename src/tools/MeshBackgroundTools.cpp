// The seeded multi-colour mesh backdrop: its colour sources and the tool that
// puts one under everything in a document.
#include "tools/MeshBackgroundTools.hpp"

#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "brand/BrandKit.hpp"
#include "brand/BrandKitStore.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/MeshGradient.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/UserPaletteStore.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <cmath>

namespace corvane {

namespace {

// Deep night, mint, azure and violet: the mesh when nothing else is named.
const std::vector<ColorValue>& defaultMeshColors() {
    // Built once, on the first call, and alive until the program ends, which is why a reference to
    // it can be handed out.
    static const std::vector<ColorValue> colors = {
        {0.06f, 0.09f, 0.16f, 1}, {0.08f, 0.78f, 0.56f, 1}, {0.15f, 0.49f, 0.98f, 1}, {0.49f, 0.23f, 0.93f, 1}};
    return colors;
}

// The palette's background colour: its paint, else the first stop of its
// paint gradient, else its ink.
ColorValue paintOf(const TemplatePalette& palette) {
    if (palette.paintColor) return *palette.paintColor;
    // A gradient without stops must be skipped, because front() on an empty vector is undefined;
    // the ink then serves.
    if (palette.paintGradient && !palette.paintGradient->stops.empty()) return palette.paintGradient->stops.front().color;
    return palette.ink;
}

} // namespace

// The first source that is named decides alone, with no falling through on failure: a single entry
// in colors throws even if palette is given too, and an unknown palette throws instead of trying
// the brand kit. An empty colors list counts as not given. The order of the result matters, as the
// tool's schema calls the first colour the dominant one.
std::vector<ColorValue> meshColors(const std::optional<std::vector<std::string>>& colors,
                                   const std::optional<std::string>& palette,
                                   const std::optional<std::string>& brandKit) {
    if (colors && !colors->empty()) {
        std::vector<ColorValue> parsed;
        for (const std::string& text : *colors) parsed.push_back(*parseColor(text));
        if (parsed.size() < 2)
            throw McpToolError("need at least 2 colors for a mesh (got " + std::to_string(parsed.size()) + ")");
        return parsed;
    }
    if (palette) {
        const std::optional<TemplatePalette> found = UserPaletteStore::findPalette(*palette);
        if (!found) throw McpToolError("palette '" + *palette + "' not found \u2014 see list_palettes");
        return {paintOf(*found), found->accent, found->acc, found->sub};
    }
    if (brandKit) {
        const std::optional<BrandKit> kit = BrandKitStore::shared().find(*brandKit);
        if (!kit) throw McpToolError("brand kit '" + *brandKit + "' not found \u2014 see list_brand_kits");
        // Like the palette case, but with ink in place of sub as the fourth colour. For a kit
        // whose palette has neither paint nor gradient stops, paintOf yields ink too, so the first
        // and last colours are then the same.
        return {paintOf(kit->palette), kit->palette.accent, kit->palette.acc, kit->palette.ink};
    }
    return defaultMeshColors();
}

// Renders the mesh to a PNG, stores it as an asset and shows it through a new image layer. The
// project is changed only after rendering and encoding have succeeded, and saved once at the end.
static ContentList handleAddMeshBackground(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    Project& project = opened.contents.project;
    LayerTransform frame;
    frame.width = static_cast<double>(project.canvas.width);
    frame.height = static_cast<double>(project.canvas.height);
    // The canvas-sized frame is the base that a given frame patches; without the argument the mesh
    // covers the whole canvas.
    if (const Json* given = args.find("frame")) frame = patchFrame(*given, frame);

    const std::vector<ColorValue> colors =
        meshColors(args.textList("colors"), args.text("palette"), args.text("brand_kit"));
    const std::uint64_t seed = meshSeedArgument(arguments, "seed");
    // Compared as optionals: a missing style is an empty optional, which does not equal vibrant
    // and so means soft.
    const bool vibrant = choiceArgument(arguments, "style", {"soft", "vibrant"}) == std::optional<std::string>("vibrant");

    const std::optional<Bitmap> bitmap = meshGradientImage(colors, seed, vibrant, frame.width, frame.height);
    std::optional<std::vector<std::uint8_t>> png;
    if (bitmap) png = encodePng(*bitmap, AlphaMode::premultiplied);
    // One check for two failures: png stays empty both when no bitmap was rendered and when
    // encoding gave nothing.
    if (!png) throw McpToolError("mesh render failed \u2014 check colors/frame");

    AssetReference asset;
    // This id ties three places together: the asset entry, the key of the payload with the PNG
    // bytes, and the image content of the layer. They have to agree, or the layer would point at
    // no picture.
    asset.id = makeUuid();
    asset.filename = asset.id + ".png";
    asset.originalName = "Mesh Background";
    asset.size = {frame.width, frame.height};
    asset.colorProfile = ColorProfileType::sRGB;
    asset.fileSize = static_cast<std::int64_t>(png->size());

    const LayerCommon common = parseLayerCommon(arguments);
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Mesh Background";
    layer.visible = common.visible;
    layer.opacity = common.opacity;
    layer.blendMode = common.blendMode;
    layer.transform = frame;
    ImageContent image;
    image.assetId = asset.id;
    layer.content = image;

    project.assets.push_back(asset);
    opened.contents.assetPayloads[asset.id] = std::string(png->begin(), png->end());
    // The front of the list is the bottom of the stack, so the mesh lies under the layers already
    // there, including an earlier mesh background.
    project.layers.insert(project.layers.begin(), layer);
    opened.save();

    std::string text = "Added mesh background " + layer.id + " (" + truncatedText(frame.width) + "x" +
                       truncatedText(frame.height) + ", " + std::to_string(colors.size()) + " colors, seed " +
                       std::to_string(seed) + ", " + (vibrant ? "vibrant" : "soft") +
                       ") at the bottom of the stack. Same seed reproduces this exact look; try other seeds for "
                       "variations.";
    // Asked after the insertion, so that the project passed in already holds the new layer.
    if (auto warning = occlusionWarnings(layer.id, project)) text += "\n" + *warning;
    text += opacityClampLine(arguments);
    return textContent(std::move(text));
}

namespace catalog {

std::vector<ToolDefinition> meshBackgroundToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleAddMeshBackground,
        "add_mesh_background",
        "Add a macOS-wallpaper-style multi-color mesh background (colors anchored around corners, softly blended) as "
        "a bottom image layer. Colors from an explicit list, a palette, or a brand kit. Deterministic per seed — reuse "
        "the seed to reproduce a look, change it to get variations.",
        {
            {"document", f.document},
            {"colors", arrayOfStrings("2–8 hex colors, first = dominant/base")},
            {"palette", stringProp("palette id/name (list_palettes) — used when colors omitted")},
            {"brand_kit", stringProp("brand kit id/name (list_brand_kits) — used when colors omitted")},
            {"seed", withDefault(integerProp("variation seed, default 1"), 1)},
            {"style", withDefault(stringEnum({"soft", "vibrant"}, "soft (airy, default) or vibrant (bolder regions)"), "soft")},
            {"frame", f.frame},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document"}));
    // Applies to the definition pushed last, so it must stay directly behind its push_back; a tool
    // added in between would receive it instead.
    tools.back().fractionsTaken = {"seed"};

    return tools;
}

} // namespace catalog

} // namespace corvane
