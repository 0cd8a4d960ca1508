// generate_social_asset: a template filled with the brief's copy and
// pictures, painted with a brand kit, saved as a document and, on request,
// exported as a platform pack in the same call.
#include "tools/BrandKitTools.hpp"
#include "tools/ReviewTools.hpp"
#include "tools/TemplateFillTools.hpp"
#include "tools/TemplateTools.hpp"
#include "tools/support/TemplateFillArguments.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "brand/BrandKit.hpp"
#include "brand/BrandKitStore.hpp"
#include "base/Unicode.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/DesignEngine.hpp"
#include "render/TextFitting.hpp"
#include "render/TextShrink.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/TextCollisionResolver.hpp"
#include "templates/TemplateRelayout.hpp"
#include "imagecore/RenderContext.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/PlatformPackWriter.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

namespace {

// The slot fill of a social asset: keys are taken as slot names exactly.
struct SocialAssetFill {
    TemplateFill fill;
    std::map<std::string, std::string> imageBytes;  // slot name → the file's bytes as read
    std::vector<std::string> warnings;              // text keys first, then image keys
};

SocialAssetFill fillSocialAssetSlots(const Json& arguments, const Template& templ) {
    SocialAssetFill result;
    std::set<std::string> slotNames;
    for (const TemplateInstantiator::SlotInfo& slot : TemplateInstantiator::slots(templ)) slotNames.insert(slot.name);

    result.fill.texts = stringDictionaryArgument(arguments, "texts");
    const std::map<std::string, std::string> paths = stringDictionaryArgument(arguments, "image_paths");
    for (const auto& [key, text] : result.fill.texts)
        if (!slotNames.contains(key)) result.warnings.push_back("no slot named \"" + key + "\"");
    for (const auto& [key, path] : paths)
        if (!slotNames.contains(key)) result.warnings.push_back("no slot named \"" + key + "\"");

    result.fill.textFit = SlotTextFit::shrink;
    // Every path is read before anything is written, including paths under
    // keys that fill no slot, so a bad file fails the call up front.
    for (const auto& [key, path] : paths) {
        ImageInput input = loadImageInput(path, std::nullopt);
        result.fill.images.insert_or_assign(key, std::move(input.image));
        result.imageBytes.insert_or_assign(key, std::move(input.bytes));
    }
    return result;
}

struct SocialAssetDocument {
    std::vector<std::string> warnings;
    std::vector<std::string> dropped;  // copy that does not show, one line per text layer
};

// Every text of the finished asset in its frame with its words whole,
// shrunk as far as the smallest size that reads at this canvas width
// (12 px at 1080 px); what still does not show is named, so that copy is
// never lost without a word.
std::vector<std::string> fitWholeCopy(Project& project) {
    std::vector<std::string> dropped;
    const float smallest = static_cast<float>(std::max(4.0, 12.0 * static_cast<double>(project.canvas.width) / 1080));
    const DesignEngine engine;
    for (Layer& layer : project.layers) {
        auto* text = std::get_if<TextContent>(&layer.content);
        if (!text || text->text.empty()) continue;
        const double w = layer.transform.width, h = layer.transform.height;
        if (!TemplateInstantiator::textFits(*text, w, h) || breaksInsideWord(*text, w, h))
            text->fontSize = std::min(text->fontSize, shrinkToFit(*text, w, h, std::min(smallest, text->fontSize)));
        if (!(w >= 1) || !(h >= 1)) continue;
        const TextLayoutSummary layout = engine.layoutText(*text, std::ceil(w), std::ceil(h));
        if (layout.allVisible) continue;
        const std::string lost = trimWhitespace(text->text.substr(std::min(layout.visibleEndByte, text->text.size())));
        dropped.push_back("\"" + layer.name + "\" does not show \"" + lost +
                          "\" even at its smallest readable size \u2014 shorten the copy or pick a template with more room");
    }
    return dropped;
}

// What the finished asset still draws over something. The brand kit re-fonts
// the texts and the whole-copy fit shrinks them after the fill, so the check
// runs on the layers as saved: every text whose copy or font differs from
// the template's is checked against its neighbours. The kit's logo comes
// after the template's layers and is left to the lint.
std::vector<std::string> collisionWarnings(const Template& templ, const Project& project) {
    const std::vector<Layer>& designed = templ.layers;
    if (project.layers.size() < designed.size()) return {};
    std::vector<Layer> layers(project.layers.begin(), project.layers.begin() + static_cast<std::ptrdiff_t>(designed.size()));
    std::vector<bool> changed(designed.size(), false);
    for (std::size_t i = 0; i < designed.size(); ++i) {
        if (layers[i].name != designed[i].name) return {};
        const auto* now = std::get_if<TextContent>(&layers[i].content);
        const auto* was = std::get_if<TextContent>(&designed[i].content);
        changed[i] = now && was &&
                     (now->text != was->text || now->fontFamily != was->fontFamily || now->fontSize != was->fontSize ||
                      now->fontWeight != was->fontWeight);
    }
    std::vector<std::string> warnings;
    for (const TextCollision& collision : TextCollisionResolver::resolve(designed, layers, changed, false).collisions)
        warnings.push_back(TextCollisionResolver::warning(collision));
    return warnings;
}

// The template filled with the brief's copy and pictures and branded;
// `paletteColoured` tells the brand-kit step that the kit's palette has
// already repainted the template.
struct SocialAssetContents {
    ProjectBundleIO::Contents contents;
    std::vector<std::string> warnings;
    std::vector<std::string> dropped;
};

SocialAssetContents brandedContents(const Json& arguments, const Template& templ, const BrandKit& kit,
                                    bool paletteColoured) {
    SocialAssetFill slots = fillSocialAssetSlots(arguments, templ);
    ProjectBundleIO::Contents contents = templateBundleContents(templ, slots.fill, slots.imageBytes);

    BrandKitApplyOptions options;
    options.applyColors = !paletteColoured;
    options.applyFonts = true;
    options.addLogo = brandFlagArgument(arguments, "add_logo");
    options.position = choiceArgument(arguments, "logo_position", {"top_left", "top_right", "bottom_left", "bottom_right"})
                           .value_or(kit.logoPosition.value_or("top_left"));
    options.logoHeight = logoHeightArgument(arguments);
    applyBrandKit(contents, kit, options);
    std::vector<std::string> dropped = fitWholeCopy(contents.project);
    return {std::move(contents), std::move(slots.warnings), std::move(dropped)};
}

// Fills, brands and saves the document.
SocialAssetDocument buildSocialAssetDocument(const McpDocumentStore& store, const Json& arguments,
                                             const Template& templ, const BrandKit& kit, bool paletteColoured) {
    SocialAssetContents built = brandedContents(arguments, templ, kit, paletteColoured);
    // Only the saved document is reported; the sized variants of a pack are drawn, not checked.
    for (std::string& collision : collisionWarnings(templ, built.contents.project))
        built.warnings.push_back(std::move(collision));
    const std::string document = ToolArguments(arguments).requiredText("document");
    const std::filesystem::path bundle = store.resolveDocument(document);
    {
        // Held for the write alone: the export and the lint open the document after it.
        const FileLock lock = lockDocument(bundle, document);
        ProjectBundleIO::write(built.contents, bundle);
    }
    return SocialAssetDocument{std::move(built.warnings), std::move(built.dropped)};
}

std::string firstText(const ContentList& content) {
    if (content.empty() || !content.front().is_object()) return {};
    const auto text = content.front().find("text");
    return text != content.front().end() && text->is_string() ? text->get<std::string>() : std::string();
}

} // namespace

static ContentList handleGenerateSocialAsset(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string kitQuery = args.requiredText("brand_kit_id");
    const std::optional<BrandKit> kit = BrandKitStore::shared().find(kitQuery);
    if (!kit) throw McpToolError("Unknown brand kit. Use list_brand_kits.");
    const std::string document = args.requiredText("document");
    Template templ = lookupTemplate(args.requiredText("template_id"));

    // A template with palette roles takes the kit's palette through them; any
    // other is recoloured by the brand-kit step's own rules.
    const bool swappable = hasPaletteRoleTable(templ.id) || hasPaletteRoleLayers(templ.layers);
    if (swappable) templ = applyPalette(templ, kit->palette);

    const SocialAssetDocument built = buildSocialAssetDocument(context.store(), arguments, templ, *kit, swappable);
    std::string reply = "Generated " + document + ".corvane from '" + templ.name + "' with brand kit '" + kit->name + "'.";

    if (args.written("variants") || args.written("preset")) {
        Json exportArguments = arguments;
        exportArguments["document"] = document;
        const std::vector<ExportVariant> variants = platformPackVariantsFor(exportArguments);
        const ProjectBundleIO::Contents saved = ProjectBundleIO::read(context.store().resolveDocument(document));
        // Each size is laid out anew from the template, so a story or a
        // banner keeps its headline, button and logo instead of being cut
        // from the square.
        reply += "\n" + writePlatformPack(context.store(), exportArguments, saved, variants, [&](const ExportVariant& variant) {
            CanvasSpec canvas = templ.canvas;
            canvas.width = variant.width;
            canvas.height = variant.height;
            const SocialAssetContents sized =
                brandedContents(arguments, relayoutDesign(templ, canvas), *kit, swappable);
            const Image composite = context.renderComposite(sized.contents);
            const PixelRect area = RenderContext::integralExtent(composite);
            PackPicture picture;
            if (!area.isEmpty()) picture.bitmap = RenderContext().render(composite, area, AlphaMode::premultiplied);
            return picture;
        });
    }

    try {
        const std::string lint = firstText(handleLintDesign(context, Json{{"document", document}}));
        if (lint.find("No issue") == std::string::npos) {
            // One finding per line; blank lines between sections are not findings.
            std::string findings;
            std::size_t start = 0;
            while (start <= lint.size()) {
                std::size_t end = lint.find('\n', start);
                if (end == std::string::npos) end = lint.size();
                std::string_view line(lint.data() + start, end - start);
                while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
                if (!line.empty()) findings += (findings.empty() ? "" : "; ") + std::string(line);
                start = end + 1;
            }
            reply += "\nLint: " + findings;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        // The document is saved; the reply says the check is missing.
        reply += "\nLint: not run (" + std::string(error.what()) + ").";
    }
    if (!built.warnings.empty()) reply += "\nWarnings: " + joined(built.warnings, "; ");
    reply += "\nUse render_preview to see it.";
    // Lost copy is the first thing the agent reads.
    if (!built.dropped.empty()) reply = "WARNING: text dropped \u2014 " + joined(built.dropped, "; ") + "\n" + reply;
    return textContent(reply);
}

namespace catalog {

std::vector<ToolDefinition> socialAssetToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleGenerateSocialAsset,
        "generate_social_asset",
        "ONE CALL from brief to branded asset: template + brand kit + slot content → filled, branded document; "
        "optionally export sizes in the same call (preset or variants). Composes fill_template + apply_brand_kit + "
        "export_platform_pack and reports lint findings.",
        {
            {"document", f.document},
            {"brand_kit_id", stringProp()},
            {"template_id", stringProp()},
            {"texts", objectProp("slot name → copy (auto-shrinks to fit)")},
            {"image_paths", objectProp("slot name → image file path")},
            {"add_logo", withDefault(booleanProp("default true"), true)},
            {"logo_position", logoPositions()},
            {"logo_height", numberProp()},
            {"preset", stringProp(R"~(optional export pack (e.g. "Social Media"))~")},
            {"variants", arrayOf(itemObject(
                                     {
                                         {"width", integerProp()},
                                         {"height", integerProp()},
                                         {"suffix", stringProp()},
                                         {"format", stringEnum({"png", "jpeg"})},
                                     },
                                     {"width", "height", "suffix"}),
                                 "optional custom export sizes [{width,height,suffix,format?}]")},
            {"base_filename", stringProp()},
            {"output_dir", withDefault(stringProp("workspace-relative, default 'packs'"), "packs")},
        },
        {"document", "brand_kit_id", "template_id"}));
    tools.back().fractionsTaken = {"variants[].width", "variants[].height"};

    return tools;
}

} // namespace catalog

} // namespace corvane
