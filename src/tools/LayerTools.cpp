// Tools that add text, image and shape layers on top of a document, and the
// text measurement an agent runs before it places copy.
#include "base/McpToolError.hpp"
#include "base/Uuid.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/LayerCompositor.hpp"
#include "render/PatternImage.hpp"
#include "render/TextFitting.hpp"

#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/TextFitReport.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <filesystem>

namespace corvane {

namespace {

// Builds the part of a layer that the text, image, shape and pattern handlers share: a fresh id, a
// name, and the visibility, opacity and blend mode taken from the raw arguments. The name argument
// wins over defaultName, which is only used when no name was given. The caller still has to set
// transform, content and, for a slot, slotRole before it appends the layer to the project.
Layer newLayer(const ToolArguments& args, std::string_view defaultName) {
    const LayerCommon common = parseLayerCommon(args.json());
    Layer layer;
    layer.id = makeUuid();
    layer.name = args.text("name").value_or(std::string(defaultName));
    layer.visible = common.visible;
    layer.opacity = common.opacity;
    layer.blendMode = common.blendMode;
    layer.locked = false;
    return layer;
}

// The layer is looked up by id within the project, so call this after the layer has been pushed
// into project.layers. The warning goes on a line of its own, and the text stays as it was when
// there is none.
void appendOcclusionWarning(std::string& text, const Layer& layer, const Project& project) {
    if (auto warning = occlusionWarnings(layer.id, project)) text += "\n" + *warning;
}

// The floor fitFontSize stops at for this copy, as the agent reads it.
std::string floorText(const TextContent& content) {
    // The factor depends on the copy itself, so the percentage is asked for per text instead of
    // being written as a constant. Rounding comes before the cast because a plain cast cuts
    // downwards: 0.29 * 100 is 28.999999999999996 as a double, which would print as 28% instead of
    // 29%.
    return std::to_string(static_cast<int>(std::lround(TemplateInstantiator::fitFloorFactor(content.text) * 100))) +
           "% floor";
}

} // namespace

// Parses the style and frame, fits the copy to the frame, then builds the layer from the fitted
// result and saves. The warnings are collected only after the save, so overflow, a missing font or
// occlusion is reported in the reply but never stops the layer from being added. Bad arguments
// throw before the project is touched.
static ContentList handleAddTextLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    // Start from the full set of defaults and let parseTextStyle lay the given arguments over
    // them, so a style argument that is left out keeps its default.
    TextContent content = defaultTextContent(args.requiredText("text"));
    parseTextStyle(arguments, content);
    LayerTransform frame = parseFrame(arguments);
    // A fit of another JSON type, such as the number 5, is refused here. The shrink default on the
    // call below is meant for a fit that was left out, not for one that was given wrongly.
    if (const Json* fit = args.find("fit"); fit && !fit->is_string())
        throw McpToolError("fit must be shrink, grow or none");
    // Fitting can change the font size (shrink) or the frame height (grow), so it has to run
    // before content and frame are copied into the layer. Copying them earlier would store the
    // values from before the fit. The returned report is appended to the reply right after the
    // layer id.
    const std::string report = applyTextFit(content, frame, args.text("fit").value_or("shrink"));

    Layer layer = newLayer(args, "Text");
    layer.transform = frame;
    layer.content = content;
    const bool slot = args.flag("slot", false);
    if (slot) layer.slotRole = TemplateSlotRole::text;

    Project& project = opened.contents.project;
    // The project gets a copy, so the local layer stays valid for the id and name used in the
    // reply below.
    project.layers.push_back(layer);
    opened.save();

    std::string text = "Added text layer " + layer.id + report;
    if (slot)
        text += "\nMarked as a TEXT SLOT named \"" + layer.name +
                "\" \u2014 save_as_template keeps it fillable by fill_template / render_carousel.";
    appendOcclusionWarning(text, layer, project);
    // Checked with the content and frame as they stand after fitting. The warning can therefore
    // still appear with fit none, or with shrink when the copy is too long even at the floor size.
    if (!TemplateInstantiator::textFits(content, frame.width, frame.height))
        text += "\nWARNING: text overflows the frame \u2014 lines beyond it are dropped. Use fit: \"grow\", a bigger "
                "frame, shorter copy, or measure_text.";
    // This looks only at a family the caller named. A default font is not checked, and the name is
    // stored in the layer either way.
    if (auto family = args.text("font_family"); family && !FontRegistry::isFamilyInstalled(*family))
        text += "\nWARNING: font '" + *family +
                "' is not installed \u2014 it will render with the system font. See list_fonts; install brand fonts "
                "into ~/.local/share/fonts.";
    text += opacityClampLine(arguments);
    return textContent(std::move(text));
}

// Dry run for add_text_layer: it builds the text content the same way, from the defaults plus
// parseTextStyle, but opens no document and saves nothing. The context parameter is there because
// the handlers share one signature. The reply takes one of two forms, depending on whether a
// usable frame height was given.
static ContentList handleMeasureText(ToolContext&, const Json& arguments) {
    const ToolArguments args(arguments);
    TextContent content = defaultTextContent(args.requiredText("text"));
    parseTextStyle(arguments, content);

    std::optional<double> width, height;
    // A missing frame leaves both values empty and so ends in the same error as a frame without a
    // width.
    if (const Json* given = args.object("frame")) {
        const ToolArguments frame(*given);
        width = frame.number("width");
        height = frame.number("height");
    }
    // The test is written as !(x > 0) rather than x <= 0 so that NaN is rejected too, since every
    // ordered comparison with NaN is false.
    if (!width || !(*width > 0))
        throw McpToolError("frame with a positive width is required (height is optional \u2014 omit it to measure "
                           "the height the text would need)");

    // Only the width constrains the measurement. The measured height is therefore what the copy
    // needs at that width, whatever height the frame has, and it serves both reply forms below.
    const TextSize measured = DesignEngine().measureText(content, *width);
    // Sizes are rounded up before they are printed, so that a frame made from the reported numbers
    // is not a fraction too small: a height of 311.2 is reported as 312, where cutting it off
    // would give 311 and lose part of the last line.
    const std::string rendered =
        truncatedText(std::ceil(measured.width)) + "x" + truncatedText(std::ceil(measured.height));
    const std::string fontSize = truncatedText(content.fontSize);

    // A height of zero or below counts as no height at all and gives the unbounded answer. Unlike
    // a bad width, it is not an error.
    if (!height || !(*height > 0)) {
        return textContent("rendered size: " + rendered + " at width " + truncatedText(*width) +
                           " (height unbounded) at font_size " + fontSize + "\nneeds " +
                           truncatedText(std::ceil(measured.height)) + "pt of height to fit without overflow");
    }

    // The verdict comes from textFits, the same test add_text_layer uses for its overflow warning,
    // and not from comparing the rounded sizes above. The two tools therefore agree on the same
    // content and frame.
    const bool fits = TemplateInstantiator::textFits(content, *width, *height);
    std::string text = std::string("fits: ") + (fits ? "true" : "false") + "\nrendered size: " + rendered + " in a " +
                       truncatedText(*width) + "x" + truncatedText(*height) + " frame at font_size " + fontSize;
    // A smaller size is suggested only when the copy overflows. If fitFontSize comes back below
    // the current size, that size is reported, but it may just be the floor and still overflow.
    // With a 60% floor, for instance, copy at 48 bottoms out at about 28.8. If it comes back no
    // smaller, there is no size to offer and the reply says so.
    if (!fits) {
        const float fitting = TemplateInstantiator::fitFontSize(content, *width, *height);
        if (fitting < content.fontSize) {
            text += "\nlargest fitting font_size: " + truncatedText(fitting);
            // Test the suggested size on a copy with only the font size changed. Without this
            // second check the reply would call a size fitting when the search had merely stopped
            // at the floor.
            TextContent atFit = content;
            atFit.fontSize = fitting;
            if (!TemplateInstantiator::textFits(atFit, *width, *height))
                text += " (still overflows at the " + floorText(content) +
                        " \u2014 shorten the copy or enlarge the frame)";
        } else {
            text += "\nno smaller size within the " + floorText(content) +
                    " fits \u2014 shorten the copy or enlarge the frame";
        }
    }
    return textContent(std::move(text));
}

// Loads the picture, registers it as an asset with its bytes, and adds a layer that refers to the
// asset by id. The picture has to be loaded first, because its pixel size feeds both the asset
// record and the placement. Nothing is added to the project until the placement has passed its
// check.
static ContentList handleAddImageLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    const auto imagePath = args.text("image_path");
    const ImageInput input = loadImageInput(imagePath, args.text("image_base64"));
    const Rect extent = input.image.extent();
    const double pictureWidth = extent.width(), pictureHeight = extent.height();

    AssetReference asset;
    asset.id = makeUuid();
    asset.filename = asset.id + ".png";
    // Keeps only the last path component as the display name, so /tmp/logos/mark.png becomes
    // mark.png. Base64 input has no path and gets a fixed name. The stored filename is built from
    // the asset id instead, so two pictures with the same original name do not collide.
    asset.originalName = imagePath ? std::filesystem::path(*imagePath).filename().string() : "agent-image";
    asset.size = {pictureWidth, pictureHeight};
    asset.colorProfile = ColorProfileType::sRGB;
    asset.fileSize = static_cast<std::int64_t>(input.bytes.size());

    Layer layer = newLayer(args, "Image");
    // Placement works from the raw arguments plus the natural picture size. The check that follows
    // needs both of its tests: the sign test catches zero, negative and NaN sizes, while infinity
    // is greater than 0 and is caught only by isfinite.
    layer.transform = imagePlacement(arguments, pictureWidth, pictureHeight);
    // A frame patched to no area would hide the picture for good; refuse it
    // rather than store a layer nothing can show.
    if (!(layer.transform.width > 0) || !(layer.transform.height > 0) || !std::isfinite(layer.transform.width) ||
        !std::isfinite(layer.transform.height))
        throw McpToolError("frame with positive width/height is required");
    // The layer holds just the asset id, not the pixels. That id must match both the entry in
    // project.assets and the key in assetPayloads.
    ImageContent image;
    image.assetId = asset.id;
    layer.content = image;
    const bool slot = args.flag("slot", false);
    if (slot) layer.slotRole = TemplateSlotRole::image;

    Project& project = opened.contents.project;
    // The asset record, its payload and the layer belong together and all go in before the one
    // save. Saving between them would store a layer without its picture, or a picture that no
    // layer uses.
    project.assets.push_back(asset);
    opened.contents.assetPayloads[asset.id] = input.bytes;
    project.layers.push_back(layer);
    opened.save();

    std::string text = "Added image layer " + layer.id + " (" + truncatedText(pictureWidth) + "x" +
                       truncatedText(pictureHeight) + ")";
    if (slot)
        text += "\nMarked as an IMAGE SLOT named \"" + layer.name +
                "\" \u2014 save_as_template keeps it swappable by fill_template / render_carousel.";
    appendOcclusionWarning(text, layer, project);
    text += opacityClampLine(arguments);
    return textContent(std::move(text));
}

// Reads the shape arguments into a ShapeContent, wraps it in a layer and saves. The shape name is
// checked after the colours and sizes have been read, but still before the project changes.
static ContentList handleAddShapeLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);

    ShapeContent shape;
    if (auto fill = args.text("fill")) shape.fillColor = parseColor(*fill);
    // With no stroke argument the outline is fully transparent: the fourth component is alpha, and
    // it is 0 here.
    shape.strokeColor = ColorValue{0, 0, 0, 0};
    if (auto stroke = args.text("stroke")) shape.strokeColor = *parseColor(*stroke);
    if (auto width = args.number("stroke_width")) shape.strokeWidth = static_cast<float>(*width);
    // A missing count becomes 5, and anything below 3 is raised to 3, the fewest sides a polygon
    // can have. So 2 or -4 both give 3, while 8 stays 8. The value is set for every shape type,
    // including those that have no sides.
    shape.sides = std::max<std::int64_t>(args.integer("sides").value_or(5), 3);

    const std::string kind = args.requiredText("shape");
    // This list decides which names the tool accepts, and it also guards the enumFromName call
    // below, whose result is dereferenced without a test. A name added here must be one that
    // ShapeType knows, and it should also go into the error text and the schema in
    // layerToolDefinitions.
    static constexpr std::string_view kinds[] = {"rectangle", "ellipse", "polygon", "star", "line", "arrow"};
    if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds))
        throw McpToolError("shape must be rectangle/ellipse/polygon/star/line/arrow");
    shape.shapeType = *enumFromName<ShapeType>(kind);
    if (auto radius = args.number("corner_radius")) shape.cornerRadius = static_cast<float>(*radius);
    shape.strokeStyle = StrokeStyle::solid;

    // Only an argument parsed as set is copied. Any other kind leaves the shape with its default
    // shadow value.
    if (ShadowArgument shadow = parseShadowArgument(arguments); shadow.kind == ShadowArgument::Kind::set)
        shape.shadow = shadow.shadow;

    Layer layer = newLayer(args, "Shape");
    layer.transform = parseFrame(arguments);
    layer.content = shape;
    const bool slot = args.flag("slot", false);
    // For a data bar the frame given now is the full length, as the reply explains. A bar 400 wide
    // filled with 0.42 ends up 168 wide, so callers should pass the 100% size and not the current
    // value.
    if (slot) layer.slotRole = TemplateSlotRole::value;

    Project& project = opened.contents.project;
    project.layers.push_back(layer);
    opened.save();

    std::string text = "Added shape layer " + layer.id;
    if (slot)
        text += "\nMarked as a DATA BAR slot named \"" + layer.name +
                "\" \u2014 its frame is the 100% length; fill_template's values: {\"" + layer.name +
                "\": 0.42} scales it.";
    appendOcclusionWarning(text, layer, project);
    text += opacityClampLine(arguments);
    return textContent(std::move(text));
}

namespace {

// `exclude_rect` when it is an object whose width and height are numbers
// above 0; x and y default to 0. Anything else leaves the pattern whole.
std::optional<Rect> excludeRectArgument(const ToolArguments& args) {
    const Json* given = args.object("exclude_rect");
    if (!given) return std::nullopt;
    const ToolArguments rect(*given);
    const std::optional<double> width = rect.number("width"), height = rect.number("height");
    if (!width || !height || !(*width > 0) || !(*height > 0)) return std::nullopt;
    return Rect::fromXYWH(rect.number("x", 0), rect.number("y", 0), *width, *height);
}

} // namespace

// Renders the pattern to a bitmap at the size of the frame, encodes it as PNG and stores it the
// way add_image_layer stores a picture: an asset, its payload, and a layer pointing to the asset.
// The result is an ordinary image layer, so later changes to spacing or colour need a new
// rendering.
static ContentList handleAddPatternLayer(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string name = args.requiredText("pattern");
    const std::optional<PatternKind> kind = patternKind(name);
    if (!kind) throw McpToolError("pattern must be one of: grid, dots, stripes, waves");

    Project& project = opened.contents.project;
    // The canvas size is filled in first and serves as the base that patchFrame works from.
    // Without a frame argument the pattern covers the whole canvas.
    LayerTransform frame;
    frame.width = static_cast<double>(project.canvas.width);
    frame.height = static_cast<double>(project.canvas.height);
    if (const Json* given = args.find("frame")) frame = patchFrame(*given, frame);
    const double spacing = args.number("spacing", 48);
    const double lineWidth = args.number("line_width", 1);
    // White at 8% opacity is the fallback when no colour comes back from parsing. The schema below
    // states the same default as #FFFFFF14: hex 14 is 20, and 20 / 255 is about 0.08. Change the
    // two together.
    const ColorValue color = parseColor(args.text("color")).value_or(ColorValue{1, 1, 1, 0.08f});
    // exclude_rect is given in canvas coordinates, but the bitmap starts at the frame's own
    // corner, so the frame position is subtracted. With a frame at x 100, a rectangle at x 250
    // starts at 150 inside the bitmap. Width and height are unaffected by the shift. A rectangle
    // that begins left of or above the frame gets a negative start.
    std::optional<PatternExclusion> exclusion;
    if (std::optional<Rect> rect = excludeRectArgument(args))
        exclusion = PatternExclusion{rect->minX - frame.x, rect->minY - frame.y, rect->width(), rect->height()};

    const std::optional<Bitmap> bitmap =
        patternImage(*kind, frame.width, frame.height, spacing, lineWidth, color, exclusion);
    // Rendering and encoding can each come back empty. An empty bitmap leaves png empty as well,
    // so the single check below covers both failures, and it throws before the project is changed.
    std::optional<std::vector<std::uint8_t>> png;
    if (bitmap) png = encodePng(*bitmap, AlphaMode::premultiplied);
    if (!png) throw McpToolError("pattern render failed \u2014 check spacing/line_width/frame");

    AssetReference asset;
    asset.id = makeUuid();
    asset.filename = asset.id + ".png";
    asset.originalName = name + " pattern";
    asset.size = {frame.width, frame.height};
    asset.colorProfile = ColorProfileType::sRGB;
    asset.fileSize = static_cast<std::int64_t>(png->size());

    std::string layerName = name + " Pattern";
    // The cast to unsigned char is required by toupper, which has undefined behaviour for negative
    // char values. Index 0 always exists because of the appended suffix. The pattern grid gives
    // the layer name "Grid Pattern".
    layerName[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(layerName[0])));
    Layer layer = newLayer(args, layerName);
    layer.name = layerName;  // the layer is named after its pattern, whatever `name` says
    layer.transform = frame;
    ImageContent image;
    image.assetId = asset.id;
    layer.content = image;

    project.assets.push_back(asset);
    // The encoder returns a byte vector while payloads are held as strings. Copying by iterator
    // range keeps zero bytes, which PNG data contains and which a C-string copy would stop at.
    opened.contents.assetPayloads[asset.id] = std::string(png->begin(), png->end());
    // New layers go to the end of the list, which is the top of the stack. A background pattern
    // therefore covers existing content until it is reordered, and the reply says so.
    project.layers.push_back(layer);
    opened.save();

    std::string text = "Added " + name + " pattern layer " + layer.id + " (" + truncatedText(frame.width) + "x" +
                       truncatedText(frame.height) +
                       ")\nIt renders on TOP \u2014 use reorder_layer to place it behind content if needed.";
    appendOcclusionWarning(text, layer, project);
    text += opacityClampLine(arguments);
    return textContent(std::move(text));
}

namespace catalog {

// Describes the five tools of this group to the agent and ties each one to its handler: name,
// description, properties, then the required property names. Defaults in the schemas are only
// repeated from the handlers, so a change on one side needs the same change on the other. The
// fragments in f supply the properties that several tools share.
std::vector<ToolDefinition> layerToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // Only document is required. The picture may come from either image_path or image_base64,
    // which a plain list of required names cannot express, so that is left to the handler.
    tools.push_back(toolDefinition(handleAddImageLayer,
        "add_image_layer",
        "Add an image layer from a file path (readable anywhere) or base64 data. By default the image keeps its "
        "aspect ratio inside the frame (fit=contain) — a logo is never stretched into a square; pass fit=stretch for "
        "the old fill-frame behaviour.",
        {
            {"document", f.document},
            {"image_path", stringProp()},
            {"image_base64", stringProp()},
            {"name", stringProp()},
            {"frame", f.frame},
            {"fit", withDefault(stringEnum({"contain", "stretch"},
                               "contain (default: aspect-preserved, centered in the frame) or stretch (fill the frame "
                               "exactly)"), "contain")},
            {"max_width", numberProp("cap placed width in px (aspect kept when fit=contain)")},
            {"max_height", numberProp("cap placed height in px (aspect kept when fit=contain)")},
            {"slot", booleanProp("mark the layer as a fillable IMAGE SLOT (named by `name`), so save_as_template "
                                 "keeps it swappable by fill_template / render_carousel")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document"}));

    // Here frame is required, unlike for images and patterns, because copy has no natural size to
    // fall back on. The shrink default matches the value_or in handleAddTextLayer.
    tools.push_back(toolDefinition(handleAddTextLayer,
        "add_text_layer",
        "Add a text layer. Use list_fonts to check a font family exists — unknown families render with the system "
        "font. Copy too big for the frame auto-shrinks by default (fit: shrink); pass fit: grow to keep the font size "
        "and make the frame taller instead, or fit: none to keep both (overflow lines are then dropped). Mark copy "
        "that varies per slide with slot: true and save_as_template — then render_carousel / fill_template build "
        "every other slide in one call.",
        {
            {"document", f.document},
            {"text", stringProp()},
            {"name", stringProp()},
            {"font_family", stringProp()},
            {"font_size", numberProp()},
            {"bold", booleanProp()},
            {"weight", fontWeights("full weight scale (overrides bold)")},
            {"color", stringProp(kColor)},
            {"alignment", alignment()},
            {"vertical_alignment", withDefault(verticalAlignment("placement of the text block inside the frame (default top)"), "top")},
            {"line_spacing", withDefault(numberProp("line height multiple, default 1.2"), 1.2)},
            {"letter_spacing", withDefault(numberProp("tracking in points, default 0"), 0)},
            {"fit", withDefault(fitModes("shrink (default): auto-step the font down (5% steps, 60% floor) until the text fits the "
                             "frame; grow: keep the font, make the frame taller; none: keep both (overflowing lines "
                             "are dropped)"), "shrink")},
            {"slot", booleanProp("mark the layer as a fillable TEXT SLOT (named by `name`), so save_as_template keeps "
                                 "it replaceable by fill_template / render_carousel instead of baking the copy in")},
            {"frame", f.placedFrame},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "text", "frame"}));
    // Aliases are attached through tools.back(), so this line must directly follow the push of its
    // own tool. A definition inserted in between would receive them instead.
    tools.back().aliases = textAliases();

    // There is no document property, as the handler opens none. Within frame only width is
    // required, which matches the handler's error for a missing width and its unbounded answer for
    // a missing height.
    tools.push_back(toolDefinition(handleMeasureText,
        "measure_text",
        "Measure whether text fits a frame BEFORE creating a layer: returns fits true/false, the rendered size, and "
        "(when it overflows) the largest font size that fits. Same engine the renderer uses. frame.height is optional "
        "— omit it to treat height as unbounded and get back the height the text would need at that width.",
        {
            {"text", stringProp()},
            {"font_family", stringProp("default Helvetica Neue")},
            {"font_size", withDefault(numberProp("default 48"), 48)},
            {"weight", fontWeights()},
            {"bold", booleanProp("shorthand for weight: bold")},
            {"color", stringProp(kColor)},
            {"alignment", alignment()},
            {"vertical_alignment", verticalAlignment()},
            {"line_spacing", numberProp()},
            {"letter_spacing", numberProp()},
            {"frame", objectWith({{"width", numberProp()},
                                  {"height", numberProp("omit for unbounded height — reports the height needed")}},
                                 {}, {"width"})},
        },
        {"text", "frame"}));
    // Each pair gives the alternative name first and the real property second. The second name
    // must exist in the schema just above.
    tools.back().aliases = {{"font", "font_family"}, {"size", "font_size"}, {"align", "alignment"}};

    tools.push_back(toolDefinition(handleAddShapeLayer,
        "add_shape_layer",
        "Add a shape layer. For a label pill / tag that sizes itself to its text, use add_component with component_id "
        "chip instead of a rectangle plus a separate text layer.",
        {
            {"document", f.document},
            {"shape", stringEnum({"rectangle", "ellipse", "polygon", "star", "line", "arrow"})},
            {"fill", stringProp("Color as #RRGGBB or #RRGGBBAA (omit for none)")},
            {"stroke", stringProp(kColor)},
            {"stroke_width", numberProp()},
            {"corner_radius", numberProp()},
            {"sides", integerProp("polygon sides / star points")},
            {"name", stringProp()},
            {"frame", f.placedFrame},
            {"slot", booleanProp("mark the shape as a DATA BAR slot (named by `name`): the frame you pass is the 100% "
                                 "length, and fill_template's `values` scales it to a 0–1 fraction")},
            {"shadow", f.shadow},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "shape", "frame"}));
    // Here color stands for fill, since a shape has no color property of its own. The outline is
    // reached only through stroke.
    tools.back().aliases = {{"color", "fill"}, {"shape_type", "shape"}, {"kind", "shape"}, {"radius", "corner_radius"}};

    // The pattern enum repeats the names that patternKind accepts and the handler's error lists.
    // No name property is offered, because the layer is named after its pattern.
    tools.push_back(toolDefinition(handleAddPatternLayer,
        "add_pattern_layer",
        "Add a procedural background pattern (grid, dots, diagonal stripes, waves) as an image layer — no external "
        "tooling needed. exclude_rect clears a region (e.g. keep a content card pattern-free).",
        {
            {"document", f.document},
            {"pattern", stringEnum({"grid", "dots", "stripes", "waves"})},
            {"spacing", withDefault(numberProp("distance between lines/dots in px, default 48"), 48)},
            {"line_width", withDefault(numberProp("stroke width / dot radius, default 1"), 1)},
            {"color", withDefault(stringProp("Color as #RRGGBB or #RRGGBBAA, default #FFFFFF14 (white at 8%)"), "#FFFFFF14")},
            {"frame", f.frame},
            {"exclude_rect", rectObject("region kept pattern-free (canvas coords)")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "pattern"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
