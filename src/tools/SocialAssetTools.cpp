// generate_social_asset: a template filled with the brief's copy and
// pictures, painted with a brand kit, saved as a document and, on request,
// exported as a platform pack in the same call.
#include "server/McpToolRegistry.hpp"

#include "base/McpToolError.hpp"
#include "brand/BrandKit.hpp"
#include "brand/BrandKitStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "server/ArgumentReaders.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "tools/DocumentToolSupport.hpp"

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

    result.fill.texts = McpToolRegistry::stringDictionaryArgument(arguments, "texts");
    const std::map<std::string, std::string> paths = McpToolRegistry::stringDictionaryArgument(arguments, "image_paths");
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
};

// Fills, brands and saves the document; `paletteColoured` tells the brand-kit
// step that the kit's palette has already repainted the template.
SocialAssetDocument buildSocialAssetDocument(const McpDocumentStore& store, const Json& arguments,
                                             const Template& templ, const BrandKit& kit, bool paletteColoured) {
    SocialAssetFill slots = fillSocialAssetSlots(arguments, templ);

    ProjectBundleIO::Contents contents = McpToolRegistry::templateBundleContents(templ, slots.fill, slots.imageBytes);

    BrandKitApplyOptions options;
    options.applyColors = !paletteColoured;
    options.applyFonts = true;
    options.addLogo = McpToolRegistry::brandFlagArgument(arguments, "add_logo");
    const auto position = arguments.find("logo_position");
    options.position = position != arguments.end() && position->is_string() ? position->get<std::string>()
                                                                            : kit.logoPosition.value_or("top_left");
    options.logoHeight = McpToolRegistry::logoHeightArgument(arguments);
    McpToolRegistry::applyBrandKit(contents, kit, options);

    const std::string document = McpToolRegistry::requireString(arguments, "document");
    const std::filesystem::path bundle = store.resolveDocument(document);
    {
        // Held for the write alone: the export and the lint open the document after it.
        const FileLock lock = lockDocument(bundle, document);
        ProjectBundleIO::write(contents, bundle);
    }
    return SocialAssetDocument{std::move(slots.warnings)};
}

std::string joined(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
    return out;
}

std::string firstText(const ContentList& content) {
    if (content.empty() || !content.front().is_object()) return {};
    const auto text = content.front().find("text");
    return text != content.front().end() && text->is_string() ? text->get<std::string>() : std::string();
}

} // namespace

ContentList McpToolRegistry::handleGenerateSocialAsset(const Json& arguments) {
    const std::string kitQuery = requireString(arguments, "brand_kit_id");
    const std::optional<BrandKit> kit = BrandKitStore::shared().find(kitQuery);
    if (!kit) throw McpToolError("Unknown brand kit. Use list_brand_kits.");
    const std::string document = requireString(arguments, "document");
    Template templ = lookupTemplate(requireString(arguments, "template_id"));

    // A template with palette roles takes the kit's palette through them; any
    // other is recoloured by the brand-kit step's own rules.
    const bool swappable = hasPaletteRoleTable(templ.id) || hasPaletteRoleLayers(templ.layers);
    if (swappable) templ = applyPalette(templ, kit->palette);

    const SocialAssetDocument built = buildSocialAssetDocument(store_, arguments, templ, *kit, swappable);
    std::string reply = "Generated " + document + ".corvane from '" + templ.name + "' with brand kit '" + kit->name + "'.";

    if (arguments.contains("variants") || arguments.contains("preset")) {
        Json exportArguments = arguments;
        exportArguments["document"] = document;
        reply += "\n" + firstText(handleExportPlatformPack(exportArguments));
    }

    try {
        const std::string lint = firstText(handleLintDesign(Json{{"document", document}}));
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
    return textContent(reply);
}

} // namespace corvane
