// render_carousel: 2 to 20 template slides rendered as numbered image files in
// one call, optionally over one mesh background that runs on across the
// swipe and with an "i/N" chip on each slide. Only the image files outlive
// the call.
#include "tools/CarouselTools.hpp"

#include "base/AtomicFile.hpp"
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Unicode.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/MeshGradient.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/MeshBackgroundTools.hpp"
#include "tools/TemplateFillTools.hpp"
#include "tools/TemplateTools.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/TemplateFillArguments.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateFamilies.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/TemplateSlideRenderer.hpp"
#include "templates/UserTemplateStore.hpp"
#include "templates/builtin/TemplateLibrary.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <set>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The handler refuses a call above this count. The number 20 also stands in the refusal texts, the
// reply's note and the item count of the catalogue entry, so they have to change together.
constexpr std::size_t maxCarouselSlides = 20;

// A slide's own image_fit, text_fit or values when it has the key (null
// included), else the call's.
const Json* slideOrCallArgument(const Json& slide, const ToolArguments& args, const char* key) {
    // The result points into the slide's or the call's own JSON, which therefore has to outlive
    // its use. A key the slide sets to null still counts as its own, so such a slide does not fall
    // back to the call's value.
    if (const auto own = slide.find(key); own != slide.end()) return &*own;
    return args.written(key);
}

// Swaps each NUL for a question mark so that a refused name can be quoted in an error message
// without the text being cut short where it is read as a C string.
std::string shownText(std::string text) {
    std::replace(text.begin(), text.end(), '\0', '?');
    return text;
}

// The members of `family` (any letter case) in catalogue order, built-in
// templates first, planned onto `count` slides.
std::vector<Template> familyTemplates(const std::string& family, std::size_t count) {
    const std::string wanted = lowercased(family);
    std::vector<Template> members;
    std::set<std::string> known;
    // Notes the family id before comparing it, so the refusal below can name each family met and
    // not just the matching one. The set keeps the names sorted and free of repeats, in their
    // stored spelling.
    const auto consider = [&](const Template& templ) {
        if (!templ.familyId || templ.familyId->empty()) return;
        known.insert(*templ.familyId);
        if (lowercased(*templ.familyId) == wanted) members.push_back(templ);
    };
    for (const Template& templ : TemplateLibrary::all()) consider(templ);
    for (const Template& templ : UserTemplateStore::shared().listTemplates()) consider(templ);
    if (members.empty()) {
        std::string message = "no templates in family '" + family + "'";
        if (!known.empty())
            message += " \u2014 known families: " + joined(std::vector<std::string>(known.begin(), known.end()), ", ");
        throw McpToolError(message);
    }
    try {
        // The cast cannot lose anything, because the handler has held the count to 2 to 20 before
        // it asks for templates.
        return TemplateInstantiator::familySlides(std::move(members), static_cast<int>(count));
    } catch (const TemplateInstantiator::FamilyError& e) {
        // Turned into the error type the rest of this tool throws, with the planner's own wording
        // kept.
        throw McpToolError(e.message);
    }
}

// The template of every slide, each with the call's palette applied.
std::vector<Template> slideTemplates(const ToolArguments& args, std::size_t count) {
    // Tries family first, then a non-empty template_ids, then template_id. The handler indexes the
    // result by slide, so each branch has to yield one template per slide, in slide order.
    const Json& arguments = args.json();
    std::vector<Template> templates;
    if (std::optional<std::string> family = args.nonEmptyText("family")) {
        if (args.written("template_id") || args.written("template_ids"))
            throw McpToolError("family is mutually exclusive with template_id/template_ids");
        for (const Template& templ : familyTemplates(*family, count))
            templates.push_back(applyPaletteArgument(templ, arguments));
        return templates;
    }
    // An empty list counts as not given and falls through to template_id.
    if (std::optional<std::vector<std::string>> ids = args.textList("template_ids");
        ids && !ids->empty()) {
        // Ids pair with slides by position, so 3 ids for 4 slides are refused instead of being
        // repeated or padded.
        if (ids->size() != count)
            throw McpToolError("template_ids must have exactly one entry per slide (" + std::to_string(ids->size()) +
                               " ids vs " + std::to_string(count) + " slides)");
        for (const std::string& id : *ids)
            templates.push_back(
                applyPaletteArgument(lookupTemplate(id), arguments));
        return templates;
    }
    const std::string id = args.requiredText("template_id");
    // One lookup and one palette pass serve the whole carousel; the slides get copies of the
    // result.
    templates.assign(count, applyPaletteArgument(lookupTemplate(id), arguments));
    return templates;
}

// Gives the layer a fresh id, so the same kind of layer can be added to many slides without
// sharing one. Fields not set here keep the defaults of Layer.
Layer newLayer(std::string name, LayerContent content, double x, double y, double width, double height) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = std::move(name);
    layer.transform = LayerTransform{x, y, width, height, 0, false, false};
    layer.content = std::move(content);
    return layer;
}

// The slice `assetId` as the bottom layer of a W x H slide, in place of the
// template's own full-canvas "Background" shape (the first one from the
// bottom that covers at least 90 % of each side).
void placeMeshSlice(Project& project, const std::string& assetId, double width, double height) {
    // The search runs from the bottom layer up and needs the exact name, a shape and both sizes.
    // On a 1080x1350 slide the limits are 972 and 1215, so a 1000x1300 shape is taken out while
    // one of 1080x1200 stays.
    const auto background = std::find_if(project.layers.begin(), project.layers.end(), [&](const Layer& layer) {
        return std::holds_alternative<ShapeContent>(layer.content) && layer.name == "Background" &&
               layer.transform.width >= 0.9 * width && layer.transform.height >= 0.9 * height;
    });
    // Erasing comes before the insert below, which would invalidate the iterator. A template with
    // no such shape keeps all its layers, and they lie over the mesh.
    if (background != project.layers.end()) project.layers.erase(background);

    AssetReference asset;
    // The caller stores the slice's pixels under this same id in the slide's images. That shared
    // id is what ties the image layer to its picture, so the two must not drift apart.
    asset.id = assetId;
    asset.filename = assetId + ".png";
    asset.originalName = "Seamless Mesh";
    asset.size = {width, height};
    asset.colorProfile = ColorProfileType::sRGB;
    asset.fileSize = 0;
    project.assets.push_back(asset);

    ImageContent image;
    image.assetId = assetId;
    // Layers run from bottom to top, so the front of the list puts the mesh under everything the
    // template draws.
    project.layers.insert(project.layers.begin(), newLayer("Seamless Background", image, 0, 0, width, height));
}

// The "n/count" chip in the top-right corner of a W x H slide: a
// translucent black pill with the number in white over it.
void appendNumberChip(Project& project, std::size_t n, std::size_t count, double width, double height) {
    // All chip sizes derive from s, 4.5 % of the height. At 1080x1350, s is 60.75, the chip is
    // 145.8 wide and x is 1080 - 145.8 - 48.6 = 885.6, which leaves a right margin of 4.5 % of the
    // width.
    const double s = 0.045 * height;
    const double x = width - 2.4 * s - 0.045 * width;

    ShapeContent chip;
    chip.shapeType = ShapeType::rectangle;
    chip.fillColor = ColorValue{0, 0, 0, 0.35f};
    chip.strokeColor = ColorValue{0, 0, 0, 0};
    chip.strokeWidth = 0;
    chip.strokeStyle = StrokeStyle::solid;
    // Half the chip's height, which rounds the short ends into full half circles.
    chip.cornerRadius = static_cast<float>(0.5 * s);
    chip.sides = 4;
    // Pushed before the number, because later layers are drawn over earlier ones.
    project.layers.push_back(newLayer("Slide Chip", chip, x, s, 2.4 * s, s));

    TextContent number;
    number.text = std::to_string(n) + "/" + std::to_string(count);
    number.fontFamily = "Montserrat";
    number.fontSize = static_cast<float>(0.52 * s);
    number.fontWeight = FontWeight::semibold;
    number.fontStyle = FontStyle::normal;
    number.color = ColorValue{1, 1, 1, 1};
    number.alignment = TextAlignment::center;
    number.lineSpacing = 1;
    number.letterSpacing = 1;
    // Zero alpha keeps shadow and outline invisible whatever else the default effects hold.
    number.effects.shadow.color = ColorValue{0, 0, 0, 0};
    number.effects.stroke.color = ColorValue{0, 0, 0, 0};
    // The text box runs from 1.18 s to 1.88 s, inside the chip's s to 2 s, and shares its x and
    // width so that centred text sits in the middle of the pill.
    project.layers.push_back(newLayer("Slide Number", number, x, 1.18 * s, 2.4 * s, 0.7 * s));
}

} // namespace

// Returns nothing when no mesh is asked for, and the handler takes that as the sign to leave
// template backgrounds alone.
std::optional<CarouselMesh> carouselMeshArguments(const Json& arguments) {
    const ToolArguments args(arguments);
    // Naming a colour source is enough to turn the mesh on; the seamless flag is read only when
    // none of the three is written. A seed or style alone does not ask for a mesh.
    const bool asked = args.written("seamless_colors") || args.written("seamless_palette") ||
                       args.written("seamless_brand_kit") || args.flag("seamless", false);
    if (!asked) return std::nullopt;
    CarouselMesh mesh;
    mesh.colors = meshColors(args.textList("seamless_colors"),
                                              args.text("seamless_palette"),
                                              args.text("seamless_brand_kit"));
    mesh.seed = meshSeedArgument(arguments, "seamless_seed");
    // True only for the text "vibrant"; without a style it stays false.
    mesh.vibrant = args.text("seamless_style") == std::optional<std::string>("vibrant");
    return mesh;
}

CarouselOutput carouselOutputArguments(const Json& arguments) {
    const ToolArguments args(arguments);
    CarouselOutput output;
    // Without a prefix, the default held by CarouselOutput stays.
    if (std::optional<std::string> prefix = args.text("filename_prefix")) {
        // The prefix becomes part of a path appended to the output folder. A slash would add
        // directories, and a leading one would make the path absolute and replace the folder
        // altogether; a NUL would end the name early in system calls.
        if (prefix->find('/') != std::string::npos || prefix->find('\0') != std::string::npos)
            throw McpToolError("filename_prefix \"" + shownText(*prefix) +
                               "\" must be a plain file name part inside output_dir (no \"/\" or NUL)");
        output.prefix = std::move(*prefix);
    }
    if (const Json* format = args.find("format")) {
        // Any letter case; another word (even "jpeg") would quietly give PNG files.
        const std::string lower = format->is_string() ? lowercased(format->get<std::string>()) : std::string();
        // A format that is not a string arrives here as empty text and is refused too, while "JPG"
        // passes as "jpg".
        if (lower != "png" && lower != "jpg") throw McpToolError(choiceRefusal("format", *format, {"png", "jpg"}));
        output.jpeg = lower == "jpg";
    }
    // Out-of-range values are pulled to the nearest bound instead of refused: 0 gives 0.1 and 1.5
    // gives 1. The handler passes the same two bounds to clampNote, so both places must agree.
    if (std::optional<double> quality = args.number("jpg_quality"))
        output.jpegQuality = *quality <= 0.1 ? 0.1 : *quality > 1 ? 1.0 : *quality;
    output.numbering = args.flag("numbering", false);
    return output;
}

// Takes n counted from 1 and pads it to two digits, so slide 2 (slide_02.png) sorts before slide
// 12 (slide_12.png) in a plain listing by name.
std::string carouselFileName(const std::string& prefix, std::size_t n, bool jpeg) {
    const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
    return prefix + "_" + number + (jpeg ? ".jpg" : ".png");
}

// The handler calls this once the file is written, so paths lists finished files in slide order.
void CarouselReport::addSlide(std::size_t n, const fs::path& file, std::size_t bytes,
                              const std::vector<std::string>& fillWarnings) {
    const std::string name = file.filename().string();
    // The limit itself still passes; only a larger file is listed for the warning in the reply.
    if (bytes > carouselLargeFileBytes) largeFiles.push_back(name);
    paths.push_back(file.string());
    // Prefixing ties each warning to its slide after all are joined into one line, as in "slide 3
    // (slide_03.png): ...".
    for (const std::string& warning : fillWarnings)
        warnings.push_back("slide " + std::to_string(n) + " (" + name + "): " + warning);
}

// The heading and paths are unconditional; each note or warning adds its own line only when it
// applies.
std::string CarouselReport::reply() const {
    std::string text = "Carousel: " + std::to_string(slideCount) + " slides (" + std::to_string(width) + "x" +
                       std::to_string(height) + (seamless ? ", seamless mesh" : "") + ") \u2192\n" +
                       joined(paths, "\n");
    // Eleven is the first count past the cap of 10 that the note names.
    if (slideCount >= 11)
        text += "\nNote: YouTube Shorts carousels cap at 10 images \u2014 this set fits Instagram (max 20).";
    if (!largeFiles.empty())
        text += "\nWARNING: over 5 MB (YouTube ad limit): " + joined(largeFiles, ", ") +
                " \u2014 use format jpg or lower jpg_quality.";
    if (!warnings.empty()) text += "\nWarnings: " + joined(warnings, "; ");
    return text;
}

// Checks arguments, templates and mesh before the loop, so a bad call is refused before any file
// is written. Inside the loop each slide is finished and written before the next starts, so an
// error at slide 5 leaves the files of slides 1 to 4 in place.
static ContentList handleRenderCarousel(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const Json* slides = args.array("slides");
    bool slidesUsable = slides != nullptr && !slides->empty();
    // One entry that is not an object rules out the whole list; the loop below relies on each
    // slide being an object when it looks up keys.
    if (slidesUsable)
        for (const Json& slide : *slides) slidesUsable = slidesUsable && slide.is_object();
    if (!slidesUsable) throw McpToolError("slides (non-empty array of {texts, image_paths} objects) is required");
    const std::size_t count = slides->size();
    // An empty list was refused above, so only a single slide or too many remain to be caught.
    if (count == 1 || count > maxCarouselSlides)
        throw McpToolError("carousels are 2\u201320 slides (got " + std::to_string(count) +
                           "); Instagram caps at 20, YouTube Shorts at 10");

    const std::vector<Template> templates = slideTemplates(args, count);
    const CanvasSpec canvas = templates.front().canvas;
    // One size is needed because the mesh is cut into windows of equal width and the report states
    // a single size for the set.
    for (const Template& templ : templates)
        if (templ.canvas.width != canvas.width || templ.canvas.height != canvas.height)
            throw McpToolError("all slide templates must share one canvas size");
    // Held to the document limits before a pixel of any slide exists.
    checkSlideBudget(templates.front().id, canvas, {});
    const double width = static_cast<double>(canvas.width), height = static_cast<double>(canvas.height);

    // The mesh spans the slides side by side, but only one slide's slice of
    // it is ever drawn at a time: the whole strip would pass the widest
    // bitmap the drawing library makes and hold every slide's pixels at once.
    const std::optional<CarouselMesh> mesh = carouselMeshArguments(arguments);
    const double stripWidth = width * static_cast<double>(count);
    // Runs the glow calculation only to see whether it yields anything, with the same colours,
    // seed, style and strip size the slices use later. A mesh that cannot be drawn thus fails
    // before the first slide is built.
    if (mesh && meshGlows(mesh->colors, mesh->seed, mesh->vibrant, stripWidth, height).empty())
        throw McpToolError("seamless mesh render failed");

    const std::string outputDir = args.requiredText("output_dir");
    const CarouselOutput output = carouselOutputArguments(arguments);
    const fs::path folder = context.store().resolveOutputDirectory(outputDir);

    const DesignEngine designEngine;
    ImageEngine imageEngine;
    const RenderContext renderer;
    // Keyed by template id, then by asset id. A template used for many slides has its stored
    // pictures loaded once.
    std::map<std::string, std::map<std::string, Image>> storedByTemplate;
    ProgressReporter progress = context.progress("render_carousel", static_cast<std::int64_t>(count));
    CarouselReport report;
    report.slideCount = count;
    report.width = canvas.width;
    report.height = canvas.height;
    report.seamless = mesh.has_value();

    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t n = i + 1;
        const Json& slide = (*slides)[i];
        const Template& templ = templates[i];
        std::map<std::string, std::string> texts = stringDictionaryArgument(slide, "texts");
        // Has to come before the fill is built, since buildTemplateFill and the sample-text check
        // work from the texts as they stand after it.
        TemplateInstantiator::numberContentSlide(texts, templ, n);
        BuiltTemplateFill built = buildTemplateFill(
            texts, stringDictionaryArgument(slide, "image_paths"), templ,
            slideOrCallArgument(slide, args, "image_fit"), slideOrCallArgument(slide, args, "text_fit"),
            nullptr, slideOrCallArgument(slide, args, "values"));
        // Looks at the texts of the finished fill, not the raw arguments. Empty text means nothing
        // to report; otherwise the warning joins the slide's others and reaches the reply through
        // addSlide.
        if (std::string kept = TemplateInstantiator::sampleTextWarning(
                TemplateInstantiator::slotsKeepingSampleText(templ, built.fill.texts));
            !kept.empty())
            built.warnings.push_back(std::move(kept));
        TemplateInstantiator::Instantiation instance = TemplateInstantiator::instantiate(templ, built.fill);

        auto stored = storedByTemplate.find(templ.id);
        if (stored == storedByTemplate.end())
            stored = storedByTemplate.emplace(templ.id, templateAssetImages(templ)).first;
        // try_emplace leaves an existing entry alone, so a picture the instance already holds
        // under an id wins over the template's stored one.
        for (const auto& [id, picture] : stored->second) instance.images.try_emplace(id, picture);

        if (mesh) {
            // The window starts at i slide widths: for the third slide of a 1080-wide set that is
            // 2160, where the second ends. Colours, seed and full strip width must be the same for
            // each slide, or neighbouring edges would no longer meet.
            std::optional<Bitmap> slice = meshGradientWindow(mesh->colors, mesh->seed, mesh->vibrant, stripWidth, height,
                                                             static_cast<std::int64_t>(i) * canvas.width, canvas.width);
            if (!slice) throw McpToolError("seamless mesh slicing failed at slide " + std::to_string(n));
            const std::string assetId = makeUuid();
            instance.images.insert_or_assign(assetId, imageFromBitmap(std::move(*slice), AlphaMode::premultiplied));
            placeMeshSlice(instance.project, assetId, width, height);
        }
        // Added after the template's layers and the mesh, so the chip ends up on top.
        if (output.numbering) appendNumberChip(instance.project, n, count, width, height);

        // The check before the loop had no pictures to count; this one sees the slide's images,
        // mesh slice included, before compositing.
        checkSlideBudget(templ.id, instance.project.canvas, instance.images);
        const std::optional<Image> composite = compositeSlide(instance.project.layers, instance.project.canvas,
                                                              instance.images, designEngine, imageEngine);
        if (!composite) throw McpToolError("compositing failed for slide " + std::to_string(n));
        const std::optional<std::string> encoded =
            encodeSlide(*composite, renderer,
                        // A slide over the mesh is mostly smooth shades.
                        SlideEncoding{output.jpeg, output.jpegQuality,
                                      mesh ? PngProfile::smoothShades : PngProfile::standard});
        if (!encoded) throw McpToolError("encoding failed for slide " + std::to_string(n));

        // The slide number counts from 1 here, while i counts from 0.
        const fs::path file = folder / carouselFileName(output.prefix, n, output.jpeg);
        writeFileAtomically(file, *encoded);
        report.addSlide(n, file, encoded->size(), built.warnings);
        progress.advance();
    }
    std::string reply = report.reply();
    // Reads the quality as the caller wrote it, because output.jpegQuality has already been
    // clamped and would hide the change.
    if (auto note = clampNote("jpg_quality", args.number("jpg_quality"), 0.1, 1))
        reply += "\n" + *note;
    return textContent(std::move(reply));
}

namespace catalog {

std::vector<ToolDefinition> carouselToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The keys below must match those the handler and its helpers read. Only slides and output_dir
    // are required: template_id can be replaced by template_ids or family, a choice slideTemplates
    // enforces at run time.
    tools.push_back(toolDefinition(handleRenderCarousel,
        "render_carousel",
        "One-call social carousel (Instagram max 20 slides; YouTube Shorts max 10; sizes per platform: 1080x1080, "
        "1080x1920, 960x1200, 1080x1350). Renders N slides from one template (or template_ids — one per slide, e.g. "
        "cover+content+CTA), numbered files in output_dir. Optional SEAMLESS mesh background flowing continuously "
        "across all slides (the swipe-through panorama effect — it REPLACES each template's full-canvas Background "
        "layer), and an i/N chip via numbering.",
        {
            {"template_id", stringProp("template for every slide (see list_templates)")},
            {"template_ids", arrayOfStrings("one template per slide — same canvas size required")},
            {"family", stringProp("template family id (list_templates shows [family: …]) — expands to cover + "
                                  "content×N + cta automatically")},
            {"slides", withItemCount(arrayOf(itemObject({
                                                 {"texts", objectProp()},
                                                 {"image_paths", objectProp()},
                                                 {"image_fit", imageFitProp("fill|fit — overrides the top-level "
                                                                          "image_fit for this slide")},
                                                 {"text_fit", withDefault(stringProp("shrink|strict — overrides the top-level "
                                                                         "text_fit for this slide"), "shrink")},
                                                 {"values", objectProp("per-slide data-bar overrides")},
                                             }),
                                             "per-slide slot fills, same shape as fill_template"),
                                     2, 20)},
            {"palette", stringProp("palette applied to palette-swappable templates")},
            {"output_dir", stringProp(kOutputDir)},
            {"filename_prefix", withDefault(stringProp("default 'slide' → slide_01.png…"), "slide")},
            {"format", withDefault(stringEnum({"png", "jpg"}, "default png; jpg keeps YouTube ads under 5 MB"), "png")},
            {"jpg_quality", withDefault(numberProp("0.1–1.0, default 0.9"), 0.9)},
            {"numbering", booleanProp("draw an i/N chip top-right")},
            {"image_fit", imageFitProp("fill (default: cover the slot, center-crop) or fit (letterbox); also accepted per "
                                     "slide")},
            {"values", objectProp(kDataBars)},
            {"text_fit", stringEnum({"shrink", "strict"},
                                    "shrink (default: overflowing copy auto-shrinks) or strict (designed size; "
                                    "overflow lines drop)")},
            {"seamless", booleanProp("seamless mesh background across all slides using the palette/brand colors (or "
                                     "pass seamless_colors)")},
            {"seamless_colors", arrayOfStrings("2–8 hex colors → one mesh background flowing across all slides")},
            {"seamless_palette", stringProp("mesh colors from a palette")},
            {"seamless_brand_kit", stringProp("mesh colors from a brand kit")},
            {"seamless_seed", integerProp()},
            {"seamless_style", stringEnum({"soft", "vibrant"})},
        },
        {"slides", "output_dir"}));
    // Applies to the definition pushed last, so it has to stay directly after that push if more
    // tools are added.
    tools.back().fractionsTaken = {"seamless_seed"};

    return tools;
}

} // namespace catalog

} // namespace corvane
