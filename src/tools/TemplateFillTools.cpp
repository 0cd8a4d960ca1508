// fill_template and render_template_batch: a template filled with the
// agent's copy, pictures and bar values, as a new document or as one PNG per
// fill.
#include "tools/TemplateFillTools.hpp"

#include "tools/TemplateTools.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"
#include "tools/support/TemplateFillArguments.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateBatchRenderer.hpp"
#include "templates/UserTemplateStore.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace corvane {

namespace {

// A fill's own image_fit, text_fit or values when it has the key (null
// included), else the call's.
const Json* fillOrCallArgument(const Json& fill, const ToolArguments& args, const char* key) {
    // If the call says "fit" and one fill says "fill", that fill gets "fill" and the others "fit".
    // The result points into the fill itself, so the fill must live as long as the pointer is
    // used.
    if (const auto own = fill.find(key); own != fill.end()) return &*own;
    return args.written(key);
}

} // namespace

// Loads the stored payloads by template id and decodes each for direct rendering.
// templateBundleContents takes the same payloads undecoded, because a document keeps encoded
// files.
std::map<std::string, Image> templateAssetImages(const Template& templ) {
    std::map<std::string, Image> images;
    // Built-in ids are answered before the user store is asked for anything, so an empty map is
    // their normal result and not an error.
    if (UserTemplateStore::builtInTemplateIDs().contains(templ.id)) return images;
    for (const auto& [id, bytes] : UserTemplateStore::shared().loadAssets(templ.id)) {
        const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        if (std::optional<Image> picture = imageFromEncodedData(data)) images.emplace(id, std::move(*picture));
    }
    return images;
}

// Instantiates the template into a project, then supplies the bytes its assets need in two passes:
// first the pictures given for this fill, then those saved with the template. Nothing is written
// to disk here; the caller decides where the contents go.
ProjectBundleIO::Contents templateBundleContents(const Template& templ, const TemplateFill& fill,
                                                 const std::map<std::string, std::string>& imageBytes) {
    ProjectBundleIO::Contents contents;
    contents.project = TemplateInstantiator::instantiate(templ, fill).project;
    // The pictures are stored exactly as the agent's files hold them.
    for (const AssetReference& asset : contents.project.assets) {
        // The asset's originalName is the link back to the slot, since imageBytes is keyed by slot
        // name while payloads are keyed by asset id. An asset without a match is left for the
        // second pass.
        const auto bytes = imageBytes.find(asset.originalName);
        if (bytes != imageBytes.end()) contents.assetPayloads[asset.id] = bytes->second;
    }
    // Logos and photos baked into a user template travel into the document.
    if (templ.assets) {
        // Loaded only when the template lists assets of its own, which spares the store access for
        // the others.
        const UserTemplateStore::Images stored = UserTemplateStore::shared().loadAssets(templ.id);
        for (const AssetReference& asset : *templ.assets) {
            // The first pass wins: bytes already stored under this id are not overwritten by the
            // template's copy.
            if (contents.assetPayloads.contains(asset.id)) continue;
            const auto bytes = stored.find(asset.id);
            // Without stored bytes the asset is not added to the project's list either, so this
            // pass adds no entry that lacks a payload.
            if (bytes == stored.end()) continue;
            contents.assetPayloads[asset.id] = bytes->second;
            // Instantiation may already have listed this asset. Adding it again would put the same
            // id in the project twice, so the list is searched first and only the payload is added
            // when it is there.
            bool listed = false;
            for (const AssetReference& existing : contents.project.assets) listed = listed || existing.id == asset.id;
            if (!listed) contents.project.assets.push_back(asset);
        }
    }
    return contents;
}

// Runs fill_template: reads the arguments, builds the fill, composes the contents in memory and
// writes them as a bundle. The lookups and the reading of pictures come before the document is
// locked, so an error in them leaves the target untouched.
static ContentList handleFillTemplate(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string document = args.requiredText("document");
    const std::string templateId = args.requiredText("template_id");
    // The palette is applied before the fill is built, so both the fill and the instantiated
    // project work from the recoloured template.
    const Template templ = applyPaletteArgument(lookupTemplate(templateId), arguments);
    BuiltTemplateFill built = buildTemplateFill(
        stringDictionaryArgument(arguments, "texts"), stringDictionaryArgument(arguments, "image_paths"), templ,
        args.written("image_fit"), args.written("text_fit"), args.written("image_focus"), args.written("values"));

    ProjectBundleIO::Contents contents = templateBundleContents(templ, built.fill, built.imageBytes);

    const auto bundle = context.store().resolveDocument(document);
    // Held in a named variable so that it lasts through the write to the end of the function; an
    // unnamed temporary would be destroyed at the end of this statement.
    const FileLock lock = lockDocument(bundle, document);
    ProjectBundleIO::write(contents, bundle);

    // These counts are the sizes of the built fill's maps. The fill was passed on by const
    // reference, so it is still whole here, unlike in the batch, which counts before moving its
    // fills away.
    std::string reply = "Created " + bundleName(document) + " from '" + templ.name + "' with " +
                        std::to_string(built.fill.texts.size()) + " text and " +
                        std::to_string(built.fill.images.size()) + " image slots filled";
    if (!built.warnings.empty()) reply += ". Warnings: " + joined(built.warnings, "; ");
    return textContent(reply);
}

// Runs render_template_batch in stages: check the arguments, build every fill, then render them
// all in one call. Because all fills are built first, an exception in the fifth stops the call
// before the first PNG is made.
static ContentList handleRenderTemplateBatch(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string templateId = args.requiredText("template_id");
    const Template templ = applyPaletteArgument(lookupTemplate(templateId), arguments);

    const Json* fills = args.array("fills");
    bool fillsUsable = fills != nullptr && !fills->empty();
    // The guard keeps a missing array from being dereferenced. One element that is not an object,
    // such as a string among ten good fills, rejects the whole call, as later steps look up keys
    // in each element.
    if (fillsUsable)
        for (const Json& fill : *fills) fillsUsable = fillsUsable && fill.is_object();
    if (!fillsUsable) throw McpToolError("fills (non-empty array of {texts, image_paths} objects) is required");

    const std::string outputDir = args.requiredText("output_dir");
    const std::filesystem::path folder = context.store().resolveOutputDirectory(outputDir);

    // Absent names stay an empty optional and are passed on as such, which keeps "no names given"
    // distinct from an empty list.
    const std::optional<std::vector<std::string>> names = args.textList("filenames");
    // A file name is a plain name inside the output folder: "/" would lead
    // elsewhere and a NUL would cut the path short in the system call.
    if (names) {
        // Bounded by the shorter list, so giving fewer names than fills is not refused here: with
        // three fills and two names, both names are checked.
        for (std::size_t i = 0; i < names->size() && i < fills->size(); ++i) {
            const std::string& name = (*names)[i];
            if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
                // The message quotes a copy in which each NUL is shown as "?", since a NUL inside
                // the text could cut it short wherever it is handled as a C string. The name
                // itself is not altered.
                std::string shown = name;
                for (char& c : shown)
                    if (c == '\0') c = '?';
                throw McpToolError("filenames[" + std::to_string(i) + "] (fill " + std::to_string(i + 1) + ") \"" +
                                   shown + "\" must be a plain file name inside output_dir (no \"/\" or NUL)");
            }
        }
    }

    // Used only for the counts in the reply, to tell keys that hit a real slot from keys that do
    // not.
    std::set<std::string> slotNames;
    for (const auto& slot : TemplateInstantiator::slots(templ)) slotNames.insert(slot.name);

    // What the reply needs to know about a fill, kept apart because the fills themselves are moved
    // into the renderer. Entry i of prepared belongs to entry i of built, so the two lists must
    // grow together.
    struct Prepared {
        std::size_t texts = 0, images = 0;
        std::vector<std::string> warnings;
    };
    std::vector<TemplateFill> built;
    std::vector<Prepared> prepared;
    for (const Json& element : *fills) {
        // Image fit, text fit and values can be set for each fill, with the call's value as
        // fallback. The null stands in the place of image_focus, which the batch does not offer.
        BuiltTemplateFill one = buildTemplateFill(
            stringDictionaryArgument(element, "texts"), stringDictionaryArgument(element, "image_paths"), templ,
            fillOrCallArgument(element, args, "image_fit"), fillOrCallArgument(element, args, "text_fit"),
            nullptr, fillOrCallArgument(element, args, "values"));
        Prepared info;
        // Only keys that name a slot count. With the slots "title" and "photo", a built fill
        // holding texts for "title" and "titel" counts one text.
        for (const auto& [key, text] : one.fill.texts) info.texts += slotNames.contains(key) ? 1 : 0;
        for (const auto& [key, image] : one.fill.images) info.images += slotNames.contains(key) ? 1 : 0;
        info.warnings = std::move(one.warnings);
        // The counts above must be taken before this move, which may leave the fill's maps empty.
        built.push_back(std::move(one.fill));
        prepared.push_back(std::move(info));
    }

    // Decoded once and shared by the whole batch, so a saved logo is not decoded again for each
    // fill.
    const std::map<std::string, Image> embedded = templateAssetImages(templ);

    // The total is read while built still holds its fills; the render call below moves them out.
    ProgressReporter progress = context.progress("render_template_batch", static_cast<std::int64_t>(built.size()));
    std::vector<std::filesystem::path> written;
    try {
        // The callback refers to the local progress object, so it must not be kept beyond this
        // call. Fills are handed over by move, and from here on only prepared describes them.
        written = TemplateInstantiator::renderBatch(templ, std::move(built), folder, names, embedded,
                                                    [&progress] { progress.advance(); });
    } catch (const TemplateInstantiator::InstantiationError& e) {
        // Turns the instantiator's error into the tool's error type with its message unchanged.
        // Other exceptions pass through as they are.
        throw McpToolError(e.message);
    }

    std::vector<std::string> paths, report, warnings;
    for (const auto& file : written) paths.push_back(file.string());
    // Results are matched to fills by position, so the order of the returned paths matters. The
    // double bound keeps the index inside both lists if their lengths differ.
    for (std::size_t i = 0; i < written.size() && i < prepared.size(); ++i) {
        const std::string label =
            "fill " + std::to_string(i + 1) + " (" + written[i].filename().string() + "): ";
        const Prepared& info = prepared[i];
        // A fill that reached no slot is reported among the warnings instead of the successes,
        // which makes misspelt slot names stand out. Its file is still counted and listed as
        // written.
        if (info.texts != 0 || info.images != 0)
            report.push_back(label + std::to_string(info.texts) + " text and " + std::to_string(info.images) +
                             " image slots filled");
        else
            warnings.push_back(label +
                               "0 text and 0 image slots filled \u2014 this asset is unchanged template placeholder "
                               "content");
        // The label goes on each warning because the warnings of all fills are joined into one
        // line: "fill 2 (b.png): " tells which asset is meant.
        for (const std::string& w : info.warnings) warnings.push_back(label + w);
    }
    std::string reply = "Wrote " + std::to_string(written.size()) + " assets:\n" + joined(paths, "\n");
    if (!report.empty()) reply += "\n" + joined(report, "\n");
    if (!warnings.empty()) reply += "\nWarnings: " + joined(warnings, "; ");
    return textContent(reply);
}

namespace catalog {

// As with the other tools, the schema keys here must match the names the handlers read, and the
// closing list names the arguments a call cannot omit.
std::vector<ToolDefinition> templateFillToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // Of the two tools this one alone offers image_focus, which its handler passes on to the fill.
    tools.push_back(toolDefinition(handleFillTemplate,
        "fill_template",
        R"~(Create a document from a template with slot content applied in one call: texts maps slot name to replacement copy (typography stays as designed; copy longer than the slot box auto-shrinks the font unless text_fit is "strict"), image_paths maps slot name to an image file that covers the designed frame (center-cropped; set image_fit to "fit" to letterbox instead). Use list_templates to see each template's slots.)~",
        {
            {"document", f.document},
            {"template_id", stringProp()},
            {"texts", objectProp(
                          R"~(slot name → replacement text. You can also use the CANONICAL fields headline/subheadline/body/cta/url/slideNumber (see "fields" in list_templates / inspect_template) to fill any template without knowing its layer names.)~")},
            {"image_paths", objectProp("slot name → image file path")},
            {"image_focus", objectProp("per-slot crop focus for fill: top/center/bottom/left/right or {x, y} 0-1")},
            {"image_fit", imageFitProp("fill (default: cover the slot, center-crop) or fit (letterbox inside it); or an "
                                     "object {slot: fill|fit} per slot")},
            {"text_fit", withDefault(stringProp("shrink (default: copy that overflows its slot box steps the designed font size "
                                    "down, 5% at a time to a 60% floor, so no lines drop) or strict (keep the designed "
                                    "size; overflow lines are silently dropped)"), "shrink")},
            {"values", objectProp(kDataBars)},
            {"palette", stringProp("optional palette id or name from list_palettes")},
        },
        {"document", "template_id"}));

    // image_fit, text_fit and values appear both inside a fill and at the top level, matching the
    // lookup that prefers a fill's own key. The palette exists only at the top, because the
    // template is recoloured once for the whole batch.
    tools.push_back(toolDefinition(handleRenderTemplateBatch,
        "render_template_batch",
        "Render one PNG per fill from a single template — batch asset generation. Each fill is {texts: {slot: copy}, "
        "image_paths: {slot: path}}. Writes <template_id>_<n>.png (or filenames[n]) into output_dir and returns the "
        "paths.",
        {
            {"template_id", stringProp()},
            {"fills", arrayOf(itemObject({
                                  {"texts", objectProp()},
                                  {"image_paths", objectProp()},
                                  {"image_fit", imageFitProp("fill|fit — overrides the top-level image_fit for this fill")},
                                  {"text_fit", withDefault(stringProp("shrink|strict — overrides the top-level text_fit for this fill"), "shrink")},
                                  {"values", objectProp("per-fill data-bar overrides")},
                              }),
                              "array of {texts, image_paths, image_fit?, text_fit?, values?} objects — one per "
                              "rendered asset")},
            {"filenames", arrayOfStrings("optional output basenames, one per fill")},
            {"image_fit", imageFitProp("fill (default: cover the slot, center-crop) or fit (letterbox); or {slot: "
                                     "fill|fit}; also accepted inside each fill")},
            {"text_fit", stringProp("shrink (default: overflowing copy auto-shrinks the font, 60% floor) or strict "
                                    "(designed size; overflow lines drop); also accepted inside each fill")},
            {"values", objectProp(kDataBars)},
            {"palette", stringProp("optional palette id or name from list_palettes")},
            {"output_dir", stringProp(kOutputDir)},
        },
        {"template_id", "fills", "output_dir"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
