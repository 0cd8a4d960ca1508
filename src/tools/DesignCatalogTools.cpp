// The design catalogue's ready-made pieces: components built from a palette,
// vector stickers, and collages of photos laid into a layout's slots.
#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "brand/BrandKit.hpp"
#include "brand/BrandKitStore.hpp"
#include "design/CollageTemplate.hpp"
#include "design/DesignComponent.hpp"
#include "design/Sticker.hpp"
#include "model/Canvas.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/TemplateFillArguments.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "templates/TemplatePalette.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The palette drawn from the canvas alone: black text on a light canvas,
// white on a dark one, and the same green accent on both.
TemplatePalette automaticPalette(const ColorValue& background) {
    // Plain luma of the stored values, not the linear-light luminance.
    const float luma = 0.2126f * background.r + 0.7152f * background.g + 0.0722f * background.b;
    // Pure green has a luma of 0.7152 and counts as light, pure red has 0.2126 and counts as dark.
    // Alpha plays no part.
    const bool dark = luma < 0.5f;
    TemplatePalette palette;
    palette.id = "auto";
    palette.name = "Auto";
    palette.family = "Auto";
    palette.paintColor = background;
    palette.ink = dark ? ColorValue{1, 1, 1, 1} : ColorValue{0, 0, 0, 1};
    palette.sub = dark ? ColorValue{0.78f, 0.82f, 0.85f, 1} : ColorValue{0.32f, 0.36f, 0.40f, 1};
    palette.accent = ColorValue{0.08f, 0.78f, 0.56f, 1};
    // Runs opposite to `ink`: black on a dark canvas, white on a light one.
    palette.acc = dark ? ColorValue{0, 0, 0, 1} : ColorValue{1, 1, 1, 1};
    return palette;
}

// A whole-number JSON number, or nothing.
std::optional<double> wholeNumber(const ToolArguments& args, const char* key) {
    std::optional<double> value = args.number(key);
    // A value such as 1080.5 is treated as if the argument had been left out, so the caller's
    // default applies and no error is raised.
    if (!value || !std::isfinite(*value) || std::floor(*value) != *value) return std::nullopt;
    return value;
}

// A side given by the caller, saturated so that any size out of reach still
// fails the canvas check rather than wrap around.
std::int64_t canvasSide(const std::optional<double>& value) {
    if (!value) return 2048;
    // Values beyond 1e15 become 2^50, about 1.13e15, so order is kept and the cast at the end
    // stays inside 64 bits, outside which its result would be undefined.
    if (*value > 1e15) return std::int64_t{1} << 50;
    if (*value < -1e15) return -(std::int64_t{1} << 50);
    return static_cast<std::int64_t>(*value);
}

// The centred part of a picture that has the slot's proportions, so the
// photo covers its slot without being stretched; none when they agree.
std::optional<CropRect> coverCrop(double pictureWidth, double pictureHeight, double slotWidth, double slotHeight) {
    // Written as negated comparisons so that NaN is caught along with zero and negative sizes. The
    // caller then gets no crop instead of a division by zero.
    if (!(pictureWidth > 0) || !(pictureHeight > 0) || !(slotWidth > 0) || !(slotHeight > 0)) return std::nullopt;
    const double slotAspect = slotWidth / slotHeight;
    const double pictureAspect = pictureWidth / pictureHeight;
    // The two ratios come from separate divisions and may differ in their last digits, so a
    // relative tolerance stops a matching photo from getting a crop that trims next to nothing.
    if (std::abs(pictureAspect - slotAspect) <= 1e-9 * slotAspect) return std::nullopt;
    // A picture wider than its slot keeps its full height and loses equal strips left and right:
    // 4000x3000 in a square slot is cropped to 3000x3000 starting at x = 500.
    if (pictureAspect > slotAspect) {
        const double width = pictureHeight * slotAspect;
        return CropRect{(pictureWidth - width) / 2, 0, width, pictureHeight};
    }
    // A picture taller than its slot keeps its full width: 3000x4000 in a 1600x900 slot is cropped
    // to a height of 1687.5 starting at y = 1156.25.
    const double height = pictureWidth / slotAspect;
    return CropRect{0, (pictureHeight - height) / 2, pictureWidth, height};
}

// The canvas of a collage: the sides given, 2048 for a side left out; a
// layout made for one format keeps its proportions instead, the short side
// 1080 when neither side is given (a story 1080 x 1920).
std::pair<std::int64_t, std::int64_t> collageCanvas(const CollageTemplate& layout, std::optional<double> width,
                                                    std::optional<double> height) {
    // Two given sides win over the layout's own proportions. The test for a positive ratio guards
    // the divisions below.
    if (layout.sizedByFormat() && !(width && height) && layout.aspectRatio > 0) {
        const double aspect = layout.aspectRatio;
        // The ratio is width over height, so a width of 1080 with a ratio of 0.5625 gives a height
        // of 1920. Rounding keeps the derived side a whole number of pixels.
        if (width) return {canvasSide(width), canvasSide(std::round(*width / aspect))};
        if (height) return {canvasSide(std::round(*height * aspect)), canvasSide(height)};
        constexpr double shortSide = 1080;
        // The 1080 goes to the height of a landscape or square layout and to the width of a
        // portrait one; 1080 / 0.5625 gives the 1920 of a story.
        return aspect >= 1 ? std::pair{canvasSide(std::round(shortSide * aspect)), canvasSide(shortSide)}
                           : std::pair{canvasSide(shortSide), canvasSide(std::round(shortSide / aspect))};
    }
    // Here the sides are independent, so a width of 1000 on its own gives 1000x2048.
    return {canvasSide(width), canvasSide(height)};
}

// A light grey cell with a darker rim where a photo is still to come.
Layer collagePlaceholder(const CollageSlot& slot, double W, double H) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Slot " + std::to_string(slot.id) + " (empty)";
    // Slot frames are fractions of the canvas: x = 0.5 on a canvas 2048 wide puts the cell at
    // 1024.
    layer.transform.x = slot.frame.x * W;
    layer.transform.y = slot.frame.y * H;
    layer.transform.width = slot.frame.width * W;
    layer.transform.height = slot.frame.height * H;
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.fillColor = ColorValue{0.88f, 0.88f, 0.88f, 1};
    shape.strokeColor = ColorValue{0.7f, 0.7f, 0.7f, 1};
    // The rim is 1/200 of the shorter side and at least 2, so a 1024x2048 cell gets 5.12 while a
    // cell under 400 on its short side gets 2.
    shape.strokeWidth = static_cast<float>(std::max(2.0, std::min(layer.transform.width, layer.transform.height) / 200));
    layer.content = shape;
    // Takes the mask from the same call as a filled slot, so a placeholder has the shape its photo
    // would have.
    layer.mask = slot.seamMask(W, H);
    return layer;
}

} // namespace

// One list_components line: "<id> — <name> [<W>x<H>, text: <slots>] <summary>"
// ("no text" for a component without text slots).
static std::string componentRow(const DesignComponent& component) {
    std::string slots;
    for (const std::string& slot : component.textSlots) slots += (slots.empty() ? "" : ", ") + slot;
    return component.id + " \u2014 " + component.name + " [" + truncatedText(component.defaultSize.width) + "x" +
           truncatedText(component.defaultSize.height) + ", " + (slots.empty() ? "no text" : "text: " + slots) + "] " +
           component.summary;
}

// Rows follow the order of the catalogue. No document is opened, so neither the context nor the
// arguments are used.
static ContentList handleListComponents(ToolContext&, const Json&) {
    std::vector<std::string> rows;
    for (const DesignComponent& component : DesignComponent::all()) rows.push_back(componentRow(component));
    return textContent(joined(rows, "\n"));
}

// Settles the component, the colours and font, and then the frame, in that order, because each
// later step uses the earlier ones. The layers are built in memory and added as one group, and the
// refusals in this function come before save().
static ContentList handleAddComponent(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string componentId = args.requiredText("component_id");
    const DesignComponent* component = DesignComponent::find(componentId);
    if (!component)
        throw McpToolError(
            unknownIdMessage("component_id", componentId, catalogueIds(DesignComponent::all()), "list_components"));
    const DesignComponent::Texts texts = stringDictionaryArgument(arguments, "texts");
    // Read before the brand kit, so a font given by the caller is not replaced by the kit's.
    DesignComponent::Font font = args.text("font_family");

    // The first source that yields a palette wins: the arguments, then the brand kit, then colours
    // worked out from the canvas background. The kit is looked up only when the arguments give no
    // palette, and its fonts are taken in that case alone.
    std::optional<TemplatePalette> palette = lookupPalette(arguments);
    if (!palette) {
        if (auto kitId = args.text("brand_kit_id")) {
            // When the store finds no such kit, the palette stays unset and the automatic one
            // below takes over.
            if (std::optional<BrandKit> kit = BrandKitStore::shared().find(*kitId)) {
                palette = kit->palette;
                // The heading font comes first and the body font second; a kit with neither leaves
                // the font unset for the component to deal with.
                if (!font) font = kit->fontHeading ? kit->fontHeading : kit->fontBody;
            }
        }
    }
    // From here on the palette is set, which the dereference in the build call relies on.
    if (!palette) palette = automaticPalette(opened.contents.project.canvas.backgroundColor);

    // Without a frame an empty object is read instead, so x, y, width and height each fall back on
    // their own default.
    const Json noFrame = Json::object();
    const ToolArguments frame(args.object("frame") ? *args.object("frame") : noFrame);
    ComponentSize defaultSize = component->defaultSize;
    // Such a component takes the document's size in place of its own: without a frame on a
    // 1080x1920 canvas it is placed at 0,0 and spans all of it.
    if (component->coversCanvas()) {
        const CanvasSpec& canvas = opened.contents.project.canvas;
        defaultSize = {static_cast<double>(canvas.width), static_cast<double>(canvas.height)};
    }
    ComponentFrame target;
    // Height has to be settled before width, because naturalSize works out the width from the
    // texts, the font and this height. A frame that gives only a height therefore still gets a
    // matching width.
    target.height = frame.number("height").value_or(defaultSize.height);
    double defaultWidth = defaultSize.width;
    if (component->naturalSize) defaultWidth = component->naturalSize(texts, font, target.height).width;
    target.x = frame.number("x").value_or(0);
    target.y = frame.number("y").value_or(0);
    target.width = frame.number("width").value_or(defaultWidth);
    // The negated form refuses NaN too. The position is not limited, so a component may start
    // outside the canvas.
    if (!(target.width > 0) || !(target.height > 0)) throw McpToolError("frame width/height must be positive");

    LayerList built = component->build(target, *palette, texts, font);
    if (built.empty()) throw McpToolError("component produced no layers");
    // Names and count are gathered now because `built` is moved into the group below and must not
    // be read after that.
    std::string names;
    for (const Layer& layer : built) names += (names.empty() ? "" : ", ") + layer.name;
    const std::size_t count = built.size();

    Layer group;
    group.id = makeUuid();
    group.name = args.text("name").value_or(component->name);
    group.transform.x = target.x;
    group.transform.y = target.y;
    group.transform.width = target.width;
    group.transform.height = target.height;
    group.content = std::move(built);
    // Copied, not moved, since the reply still reads the group's id.
    opened.contents.project.layers.push_back(group);
    opened.save();

    return textContent("Added component '" + component->name + "' as group " + group.id + " at (" +
                       truncatedText(target.x) + "," + truncatedText(target.y) + "," + truncatedText(target.width) +
                       "," + truncatedText(target.height) + ") with " + std::to_string(count) + " layers: " + names +
                       ".");
}

static ContentList handleListStickers(ToolContext&, const Json&) {
    std::vector<std::string> lines;
    for (const Sticker& sticker : Sticker::all()) lines.push_back(sticker.id + " \u2014 " + sticker.name);
    return textContent(joined(lines, "\n"));
}

// Looks the sticker up and parses every argument before touching the layer list, so an unknown id
// ends the call without a save.
static ContentList handleAddSticker(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string stickerId = args.requiredText("sticker_id");
    const Sticker* sticker = Sticker::find(stickerId);
    if (!sticker) throw McpToolError(unknownIdMessage("sticker_id", stickerId, catalogueIds(Sticker::all()), "list_stickers"));
    // The fill is optional, and an empty value is passed on to the sticker's own shape function.
    const std::optional<ColorValue> fill = parseColor(args.text("fill"));
    const LayerCommon common = parseLayerCommon(arguments);
    // Parsed before the shape is made, because the shape is built for the frame's width and
    // height.
    const LayerTransform frame = parseFrame(arguments);
    ShapeContent shape = sticker->shape(fill, frame.width, frame.height);

    Layer layer;
    layer.id = makeUuid();
    layer.name = sticker->name;
    layer.visible = common.visible;
    layer.opacity = common.opacity;
    layer.blendMode = common.blendMode;
    layer.transform = frame;
    layer.content = std::move(shape);
    // Pushed as a copy, because the reply needs the layer's id afterwards.
    opened.contents.project.layers.push_back(layer);
    opened.save();
    return textContent("Added sticker '" + sticker->name + "' as layer " + layer.id + opacityClampLine(arguments));
}

static ContentList handleListCollageTemplates(ToolContext&, const Json&) {
    std::vector<std::string> lines;
    for (const CollageTemplate& layout : CollageTemplate::all())
        lines.push_back(layout.id + " \u2014 " + layout.name + " [" + std::string(enumName(layout.category)) + "] " +
                        std::to_string(layout.slots.size()) + " slots");
    return textContent(joined(lines, "\n"));
}

// Checks the layout, the paths and the canvas first, then builds the whole project in memory. The
// document is resolved and locked only for the final write, so slow photo loading does not hold
// the lock and an error while loading leaves nothing written.
static ContentList handleCreateCollage(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string document = args.requiredText("document");
    const std::string layoutId = args.requiredText("template_id");
    const CollageTemplate* layout = CollageTemplate::find(layoutId);
    if (!layout)
        throw McpToolError(unknownIdMessage("template_id", layoutId, catalogueIds(CollageTemplate::all()),
                                            "list_collage_templates"));
    const char* pathsMessage = "image_paths (array of file paths) is required";
    const std::optional<std::vector<std::string>> givenPaths = args.textList("image_paths");
    // An absent list and an empty one get the same message, as at least one photo is needed.
    if (!givenPaths || givenPaths->empty()) throw McpToolError(pathsMessage);
    const std::vector<std::string>& paths = *givenPaths;
    const auto [width, height] = collageCanvas(*layout, wholeNumber(args, "width"), wholeNumber(args, "height"));
    // Checked before any photo is read: a canvas nothing can render is refused at once.
    if (auto problem = canvasSizeProblem(width, height)) throw McpToolError(*problem);

    ProjectBundleIO::Contents contents;
    Project& project = contents.project;
    project.version = "1.0";
    project.canvas.width = width;
    project.canvas.height = height;
    project.canvas.dpi = 72;
    project.canvas.colorProfile = ColorProfileType::sRGB;
    project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};

    const double W = static_cast<double>(width), H = static_cast<double>(height);
    // Photos and slots are paired by position. Five paths for three slots use the first three and
    // do not open the rest; two paths for four slots leave two placeholders.
    const std::size_t filled = std::min(paths.size(), layout->slots.size());
    for (std::size_t i = 0; i < filled; ++i) {
        const CollageSlot& slot = layout->slots[i];
        AssetReference asset;
        // Each slot makes its own asset, so the same path given twice is loaded and stored twice
        // under different ids.
        asset.id = makeUuid();
        asset.filename = asset.id + ".png";
        asset.originalName = std::filesystem::path(paths[i]).filename().string();
        asset.colorProfile = ColorProfileType::sRGB;
        {
            // Only the bytes and the upright size outlive this block, so one
            // decoded photo at a time is held however many slots there are.
            ImageInput input = loadImageInput(paths[i], std::nullopt);
            const Rect extent = input.image.extent();
            asset.size = {extent.width(), extent.height()};
            // The byte count has to be read before the next line moves the bytes away.
            asset.fileSize = static_cast<std::int64_t>(input.bytes.size());
            contents.assetPayloads[asset.id] = std::move(input.bytes);
        }

        Layer layer;
        layer.id = makeUuid();
        layer.name = "Slot " + std::to_string(slot.id);
        layer.transform.x = slot.frame.x * W;
        layer.transform.y = slot.frame.y * H;
        layer.transform.width = slot.frame.width * W;
        layer.transform.height = slot.frame.height * H;
        ImageContent image;
        // The id links the layer to its asset entry and its payload, so all three must carry the
        // same value.
        image.assetId = asset.id;
        // The crop is in pixels of the photo, while the slot's size serves only for its
        // proportions.
        image.crop = coverCrop(asset.size.width, asset.size.height, layer.transform.width, layer.transform.height);
        layer.content = image;
        layer.mask = slot.seamMask(W, H);
        project.layers.push_back(std::move(layer));
        // The asset is moved last, once its id and size have been used for the layer.
        project.assets.push_back(std::move(asset));
    }
    // Cells without a photo stay visible as placeholders to fill later
    // rather than leaving holes of bare canvas.
    std::string emptySlots;
    // Carries on where the photos stopped, so the layers stay in slot order whether or not a slot
    // is filled.
    for (std::size_t i = filled; i < layout->slots.size(); ++i) {
        const CollageSlot& slot = layout->slots[i];
        project.layers.push_back(collagePlaceholder(slot, W, H));
        emptySlots += (emptySlots.empty() ? "" : ", ") + std::to_string(slot.id);
    }

    const std::filesystem::path bundle = context.store().resolveDocument(document);
    // The named lock lives until the function returns, so it covers the whole write.
    const FileLock lock = lockDocument(bundle, document);
    ProjectBundleIO::write(contents, bundle);
    std::string reply = "Created " + document + ".corvane: '" + layout->name + "' with " + std::to_string(filled) +
                        "/" + std::to_string(layout->slots.size()) + " slots filled";
    // The list of empty slots has entries only when there are fewer photos than slots. Three paths
    // for four slots report 3/4 filled and then name the one slot left over, in the singular.
    if (!emptySlots.empty())
        reply += ". Only " + std::to_string(paths.size()) + " photo" + (paths.size() == 1 ? "" : "s") + " for " +
                 std::to_string(layout->slots.size()) + " slots: slot" + (layout->slots.size() - filled == 1 ? " " : "s ") +
                 emptySlots + " left as grey placeholders \u2014 pass more image_paths or pick a layout with fewer slots";
    return textContent(reply);
}

namespace catalog {

std::vector<ToolDefinition> designCatalogToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleListComponents,
        "list_components",
        "List reusable design components (CTA button, slide badge, URL footer, category header, separator, photo "
        "overlay, slide counter, stat card, logo lockup, and self-sizing chips: chip, chip_soft, chip_outline) with "
        "their text slots — drop them into a document with add_component instead of rebuilding the same furniture by "
        "hand.",
        {}, {}));

    // Only the document and the component are required; the handler finds a palette, a frame, a
    // font choice and a group name for whatever else is left out.
    tools.push_back(toolDefinition(handleAddComponent,
        "add_component",
        "Insert a reusable component into a document as one group layer, painted from a palette or brand kit so it "
        "lands on-brand. Sizes default to the component's natural size; pass frame to place/resize it.",
        {
            {"document", f.document},
            {"component_id", stringProp("see list_components")},
            {"frame", objectProp("x, y, width, height — any part may be omitted; chips size width to their label when "
                                 "width is omitted (height default 56)")},
            {"texts", objectProp("component text slot → copy (see list_components)")},
            {"palette", stringProp("palette id/name from list_palettes")},
            {"brand_kit_id", stringProp("use this kit's palette + fonts")},
            {"font_family", stringProp()},
            {"name", stringProp("name for the inserted group layer")},
        },
        {"document", "component_id"}));

    tools.push_back(toolDefinition(handleListStickers, "list_stickers", "List built-in vector stickers.", {}, {}));

    tools.push_back(toolDefinition(handleAddSticker, "add_sticker", "Add a vector sticker as a shape layer.",
                                   {
                                       {"document", f.document},
                                       {"sticker_id", stringProp()},
                                       {"fill", stringProp("Color as #RRGGBB or #RRGGBBAA")},
                                       {"frame", f.placedFrame},
                                       {"opacity", f.opacity},
                                       {"blend_mode", f.blendMode},
                                       {"visible", f.visible},
                                   },
                                   {"document", "sticker_id", "frame"}));
    // Applies to the tool pushed last, so it has to stay directly after add_sticker. It lists
    // `color` as another name for `fill`.
    tools.back().aliases = {{"color", "fill"}};

    tools.push_back(toolDefinition(handleListCollageTemplates,
        "list_collage_templates", "List collage layouts.", {}, {}));

    // The 2048 given for both sides repeats the fallback in canvasSide, so the two have to change
    // together.
    tools.push_back(toolDefinition(handleCreateCollage, "create_collage",
                                   "Create a collage document from image files (one per slot, in order).",
                                   {
                                       {"document", f.document},
                                       {"template_id", stringProp()},
                                       {"image_paths", arrayOfStrings()},
                                       {"width", withDefault(integerProp("default 2048"), 2048)},
                                       {"height", withDefault(integerProp("default 2048"), 2048)},
                                   },
                                   {"document", "template_id", "image_paths"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
