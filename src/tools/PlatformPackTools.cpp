// export_platform_pack: one render of a document written in every size of a
// named pack or of a custom list, with a manifest of what was written.
#include "base/McpToolError.hpp"
#include "base/Unicode.hpp"
#include "brand/BrandKitFitting.hpp"
#include "export/PlatformPacks.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/SizeLimits.hpp"
#include "render/ExportEngine.hpp"
#include "render/ExportVariant.hpp"
#include "tools/support/ExportManifest.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/PlatformPackWriter.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// One item of `variants` at zero-based `position`; `seenSuffixes` holds the
// suffixes of the items before it and gains this one.
static ExportVariant parseCustomVariant(std::size_t position, const Json& item, std::set<std::string>& seenSuffixes);

namespace {

// A list of exactly 20 sizes passes and 21 is refused. The limit is tested on the array's length
// before any item is parsed, so an oversized list fails on its count, whatever its items hold.
constexpr std::size_t kMaxCustomVariants = 20;
// One quality for the whole pack. It is set once on the shared settings and goes along with png
// and jpeg files alike.
constexpr std::int64_t kPackQuality = 90;

// Names that become part of a file name: one path component, never a way out
// of the output folder.
bool hasPathSeparator(const std::string& text) {
    // A JSON string may carry a NUL, and a file path handed to the system as a C string would end
    // there, so NUL is refused together with '/'.
    return text.find('/') != std::string::npos || text.find('\0') != std::string::npos;
}

// Joins the preset names with " | " for the error text. The names come from the enum itself, so a
// preset added there shows up here without an edit.
std::string presetList() {
    std::string out;
    for (const std::string& name : enumCaseNames<PlatformPackPreset>()) {
        if (!out.empty()) out += " | ";
        out += name;
    }
    return out;
}

// An empty array counts as no list at all, and a single item that is not an object disqualifies
// the whole array. chooseVariants then looks at the preset instead.
bool isArrayOfObjects(const Json& value) {
    if (!value.is_array() || value.empty()) return false;
    for (const Json& item : value)
        if (!item.is_object()) return false;
    return true;
}

// Custom sizes win over a preset when both are given. A `variants` value that is not a filled
// array of objects is passed over and the preset decides; with neither, the call is refused. The
// result therefore comes from one source, never a mix of the two.
std::vector<ExportVariant> chooseVariants(const Json& arguments) {
    const ToolArguments args(arguments);
    if (const Json* given = args.array("variants"); given != nullptr && isArrayOfObjects(*given)) {
        if (given->size() > kMaxCustomVariants)
            throw McpToolError("Maximum " + std::to_string(kMaxCustomVariants) + " custom variants, got " +
                               std::to_string(given->size()));
        // One set for the whole list, so a repeated suffix is caught wherever it appears.
        std::set<std::string> seen;
        // Order is kept: the item at index i becomes the variant at index i, and files, sizes and
        // reply later follow that order.
        std::vector<ExportVariant> variants;
        for (std::size_t i = 0; i < given->size(); ++i)
            variants.push_back(parseCustomVariant(i, (*given)[i], seen));
        return variants;
    }
    if (std::optional<std::string> preset = args.text("preset")) {
        std::optional<PlatformPackPreset> pack = enumFromName<PlatformPackPreset>(*preset);
        // An unknown name is refused with the full list of valid ones, so the caller can correct
        // it in one step.
        if (!pack) throw McpToolError("preset must be one of: " + presetList());
        return platformPackVariants(*pack);
    }
    throw McpToolError("Provide preset (named pack) or variants (custom size list).");
}

// The layers a centred cover-crop of the canvas to width x height cuts:
// text whose shown lines reach past the part kept, and logos whose frame
// does. Named once each, in layer order.
std::vector<std::string> layersCutByCrop(const Project& project, double width, double height) {
    const double cw = static_cast<double>(project.canvas.width), ch = static_cast<double>(project.canvas.height);
    // Written as !(x > 0) so that a NaN size is caught too. Without this a zero side would end in
    // a division by zero below; such a size reports nothing cut.
    if (!(cw > 0) || !(ch > 0) || !(width > 0) || !(height > 0)) return {};
    // The larger ratio makes the canvas cover the output in both directions, and the excess is
    // what gets cut. A 1000x1000 canvas going to 500x250 has ratios 0.5 and 0.25, so scale is 0.5.
    const double scale = std::max(width / cw, height / ch);
    // The output size taken back to canvas units. In the same example 500 / 0.5 by 250 / 0.5 keeps
    // 1000x500, and centring it puts the kept box at y = 250.
    const double keptW = width / scale, keptH = height / scale;
    // Canvas units again, so layer boxes can be compared with it without scaling them. It has to
    // match the centred crop that aspectFillResize makes, or the warnings would name the wrong
    // layers.
    const CanvasBox kept{(cw - keptW) / 2, (ch - keptH) / 2, keptW, keptH};
    // Half a pixel of the output either way is rounding, not a cut.
    const double slack = 0.5 / scale;
    // All four edges must lie inside, each with the slack. At scale 0.5 the slack is 1 canvas
    // unit, so with the kept box starting at y = 250 a line at y = 249 passes and one at y = 248
    // counts as cut.
    const auto inside = [&](const CanvasBox& box) {
        return box.x >= kept.x - slack && box.y >= kept.y - slack && box.x + box.width <= kept.x + kept.width + slack &&
               box.y + box.height <= kept.y + kept.height + slack;
    };
    std::vector<std::string> cut;
    const auto add = [&](const std::string& name) {
        // A text layer with several lines outside would otherwise be listed once per line. The
        // comparison is by name, so two layers that share a name also give one entry.
        if (std::find(cut.begin(), cut.end(), name) == cut.end()) cut.push_back(name);
    };
    for (const TextBox& line : textInkBoxes(project.layers))
        if (!inside(line.box)) add(line.layerName);
    for (const Layer& layer : project.layers) {
        // Hidden layers cannot lose anything in the output, and text was handled by the loop
        // above, so just visible image layers go on.
        if (!layer.visible || !std::holds_alternative<ImageContent>(layer.content)) continue;
        // A logo is recognised by its layer name alone: "Logo" and "brand-logo-2" match in any
        // case, while an image layer without "logo" in its name may be cropped without a warning.
        if (lowercased(layer.name).find("logo") == std::string::npos) continue;
        const LayerTransform& t = layer.transform;
        if (!inside({t.x, t.y, t.width, t.height})) add(layer.name);
    }
    return cut;
}

} // namespace

static ExportVariant parseCustomVariant(std::size_t position, const Json& item, std::set<std::string>& seenSuffixes) {
    // Messages count from 1 as a reader would, while the variant's id below keeps the zero-based
    // position: the first item is "variant 1" in an error and "custom_0" as id.
    const std::string n = "variant " + std::to_string(position + 1);
    const ToolArguments fields(item);
    const std::optional<std::int64_t> width = fields.integer("width");
    const std::optional<std::int64_t> height = fields.integer("height");
    // The optional is tested before it is read, so a missing side is refused with the same message
    // as 0 or a side above maxCanvasSide. Both limits are themselves allowed.
    const auto inRange = [](const std::optional<std::int64_t>& v) { return v && *v >= 1 && *v <= maxCanvasSide; };
    if (!inRange(width) || !inRange(height))
        throw McpToolError(n + ": width/height must be 1..." + std::to_string(maxCanvasSide));
    const std::optional<std::string> suffix = fields.text("suffix");
    if (!suffix || suffix->empty()) throw McpToolError(n + ": suffix is required (e.g. \"_ig_square\")");
    if (hasPathSeparator(*suffix)) throw McpToolError(n + ": suffix must not contain '/'");
    // insert both tests and records the suffix. Suffix and extension are all that tells the files
    // of a pack apart, so a repeat could overwrite an earlier file. The same suffix is refused
    // even when the two formats differ.
    if (!seenSuffixes.insert(*suffix).second)
        throw McpToolError("duplicate suffix '" + *suffix + "' \u2014 each variant needs a unique one");
    const std::optional<std::string> format = fields.text("format");
    ExportVariant variant;
    variant.id = "custom_" + std::to_string(position);
    variant.name = *suffix;
    variant.width = *width;
    variant.height = *height;
    // Just the exact text "jpeg" selects JPEG; a missing format or any other text gives PNG.
    variant.format = format && *format == "jpeg" ? ExportFormat::jpeg : ExportFormat::png;
    variant.suffix = *suffix;
    return variant;
}

// Gives callers outside this file the same choice and checks that the export tool uses, since
// chooseVariants itself has internal linkage.
std::vector<ExportVariant> platformPackVariantsFor(const Json& arguments) { return chooseVariants(arguments); }

// Names are checked before the first drawing. Then each variant is drawn, fitted, resolved to a
// path and exported in turn, and the manifest comes last. An exception from any of these steps
// ends the pack without a manifest, and sizes exported earlier are not removed here.
std::string writePlatformPack(const McpDocumentStore& store, const Json& arguments,
                              const ProjectBundleIO::Contents& document, const std::vector<ExportVariant>& variants,
                              const std::function<PackPicture(const ExportVariant&)>& draw) {
    const ToolArguments args(arguments);
    const std::string outputDir = args.text("output_dir").value_or("packs");
    const std::string baseName = args.text("base_filename").value_or("export");
    if (hasPathSeparator(baseName) || baseName == "." || baseName == "..")
        throw McpToolError("base_filename must be a plain file name without '/': " + baseName);

    ExportSettings settings;
    settings.quality = kPackQuality;
    settings.progressive = false;
    settings.preserveMetadata = false;
    settings.stripLocation = true;
    settings.colorProfile = ColorProfileType::sRGB;
    const ExportEngine engine;
    std::vector<std::string> files;
    std::vector<std::string> cutNotes;
    Json sizes = Json::array();
    for (const ExportVariant& variant : variants) {
        const PackPicture picture = draw(variant);
        // Checked per size because `draw` may make a new picture for each variant and any one of
        // them can come back empty.
        if (picture.bitmap.empty()) throw McpToolError("render failed");
        if (!picture.cut.empty()) {
            std::string names;
            // The opening quote carries the separator, so two names come out as "Title", "Logo"
            // with no comma before the first.
            for (const std::string& name : picture.cut) names += (names.empty() ? "\"" : ", \"") + name + "\"";
            cutNotes.push_back(variant.suffix + " (" + std::to_string(variant.width) + "x" +
                               std::to_string(variant.height) + ") cuts " + names);
        }
        const Bitmap resized = aspectFillResize(picture.bitmap, static_cast<double>(variant.width),
                                                static_cast<double>(variant.height));
        // With the defaults and the suffix "_ig_square" this asks for packs/export_ig_square plus
        // a dot and the format's own text. The suffix is joined as it stands, so any underscore
        // has to be part of it.
        const std::filesystem::path url = store.resolveOutputFile(
            outputDir + "/" + baseName + variant.suffix + "." + std::string(rawText(variant.format)));
        // The one setting that changes between sizes; it must be set before the export, or a
        // variant would be written in the previous one's format.
        settings.format = variant.format;
        engine.exportImage(resized, url, settings);
        files.push_back(url.filename().string());
        // Pushed together with the file name, so entry i of sizes describes entry i of files in
        // the manifest.
        sizes.push_back({{"w", variant.width}, {"h", variant.height}, {"suffix", variant.suffix}});
    }

    Json manifest = Json::object();
    manifest["tool"] = "export_platform_pack";
    if (const Json* name = args.find("document")) manifest["document"] = *name;
    manifest["output_dir"] = outputDir;
    manifest["base_filename"] = baseName;
    manifest["files"] = files;
    manifest["count"] = files.size();
    manifest["sizes"] = std::move(sizes);
    std::vector<std::string> texts;
    collectLayerTexts(document.project.layers, texts);
    manifest["texts"] = std::move(texts);
    if (std::optional<std::string> preset = args.text("preset")) manifest["preset"] = *preset;
    if (std::optional<std::string> source = args.text("source_url")) manifest["source_url"] = *source;

    std::string reply = "Exported " + std::to_string(files.size()) + " files to " + outputDir + "/: ";
    for (std::size_t i = 0; i < files.size(); ++i) reply += (i ? ", " : "") + files[i];
    // The images stay as written either way; the reply says whether the manifest joined them.
    try {
        // Path resolution sits inside the try as well, so a refused path is reported in the reply
        // just like a failed write. The manifest is moved here and must not be used afterwards.
        writeExportManifest(std::move(manifest), store.resolveOutputFile(outputDir + "/manifest.json"));
        reply += " (+ manifest.json)";
    } catch (const std::exception& failure) {
        reply += std::string(" \u2014 manifest.json could NOT be written (") + failure.what() + ")";
    }
    // The sizes whose crop loses copy or the logo, so they can be laid out anew.
    if (!cutNotes.empty()) {
        reply += "\nCropped off: ";
        for (std::size_t i = 0; i < cutNotes.size(); ++i) reply += (i ? "; " : "") + cutNotes[i];
        reply += " \u2014 these sizes crop the design around its centre; re-lay its template for them "
                 "(relayout_template) or move those layers inward";
    }
    return reply;
}

static ContentList handleExportPlatformPack(ToolContext& context, const Json& arguments) {
    const OpenedDocument document = openDocument(context.store(), arguments);
    // Chosen before the render, so a bad size list or preset fails without the cost of compositing
    // the document.
    const std::vector<ExportVariant> variants = chooseVariants(arguments);
    // A document has no template to lay out anew: one render, cover-cropped to every size.
    const Image composite = context.renderComposite(document.contents);
    const PixelRect area = RenderContext::integralExtent(composite);
    // An empty area is not rendered; it yields an empty bitmap, which the next line turns into the
    // same error as a failed render.
    const Bitmap render = area.isEmpty() ? Bitmap() : RenderContext().render(composite, area, AlphaMode::premultiplied);
    if (render.empty()) throw McpToolError("render failed");
    const McpDocumentStore& store = context.store();
    // Hands over the same render for every size and works out just the cut layers anew. It
    // captures locals by reference, which holds because writePlatformPack calls it before
    // returning and does not keep it.
    return textContent(writePlatformPack(store, arguments, document.contents, variants, [&](const ExportVariant& v) {
        return PackPicture{render, layersCutByCrop(document.contents.project, static_cast<double>(v.width),
                                                   static_cast<double>(v.height))};
    }));
}

namespace catalog {

std::vector<ToolDefinition> platformPackToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // The defaults declared below, "export" and "packs", repeat the fallbacks in
    // writePlatformPack; change them in both places or the schema will promise something else than
    // the code does.
    tools.push_back(toolDefinition(handleExportPlatformPack,
        "export_platform_pack",
        "Export the composited document at every size in a platform pack (App Store screenshots, Google Play incl. "
        "the required 1024x500 feature graphic, iOS icons, favicons, social, Android) — or a CUSTOM list of sizes via "
        "variants. Each size is aspect-fill center-cropped from the same composite; for per-platform layouts, render "
        "per-format templates instead (see the aso_* template families).",
        {
            {"document", f.document},
            {"preset", withEnum(stringProp(), caseNames<PlatformPackPreset>())},
            {"variants", customVariants(
                             R"~(custom sizes instead of a preset: [{width, height, suffix, format?}] (format png|jpeg, default png; suffix like "_ig_square" must be unique))~")},
            {"base_filename", withDefault(stringProp("output basename, default 'export'"), "export")},
            {"output_dir", withDefault(stringProp("workspace-relative, default 'packs'"), "packs")},
            {"source_url", stringProp("provenance for the export manifest — e.g. the source article URL")},
        },
        {"document"}));
    tools.back().fractionsTaken = {"variants[].width", "variants[].height"};

    return tools;
}

} // namespace catalog

} // namespace corvane
