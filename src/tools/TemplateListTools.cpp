// list_templates, list_palettes and list_fonts: what the agent can design
// with, one dense line per entry, built to be quoted back in later calls.
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/Unicode.hpp"
#include "render/FontRegistry.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/SemanticSlot.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/TemplateTheme.hpp"
#include "templates/UserPaletteStore.hpp"
#include "templates/UserTemplateStore.hpp"
#include "templates/builtin/TemplateLibrary.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/TemplateListTools.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace corvane {

namespace {

// Turns templates, palettes and font families into plain text listings and registers the three
// handlers with their argument schemas. The template and palette handlers take the built-in
// entries first and the user's after them, pass each entry to a line builder and join the lines
// into one text reply; the font handler filters the family names itself. Template lines carry the
// ids, slot names and the [palette-swappable] mark that a later call needs to fill or repaint a
// template.
std::string plural(std::size_t n, const std::string& word) { return word + (n == 1 ? "" : "s"); }

// The shipped family, marked in the font listing.
constexpr std::string_view kBundledFamily = "Archivo";

} // namespace

// Builds the line left to right and adds an optional part only when the template has it. With 4
// layers on a 1080 by 1350 canvas the size part reads "1080x1350, 4 layers ", and the theme text
// follows directly.
std::string templateListLine(const Template& templ) {
    // Appended piece by piece: GCC 12 warns falsely about one long concatenation.
    std::string line = templ.id;
    line += " \u2014 ";
    line += templ.name;
    line += " [";
    line += enumName(templ.category);
    line += "] ";
    line += std::to_string(templ.canvas.width);
    line += 'x';
    line += std::to_string(templ.canvas.height);
    line += ", ";
    line += std::to_string(templ.layers.size());
    line += " layers ";
    line += describeTheme(analyzeTheme(templ));
    if (templ.folder) line += " [folder: " + *templ.folder + "]";
    // Role and order are printed only inside the family mark, so neither shows without a family
    // id. Family "promo" with role "cover" and order 1 gives [family: promo cover #1].
    if (templ.familyId) {
        line += " [family: " + *templ.familyId;
        if (templ.familyRole) line += " " + *templ.familyRole;
        if (templ.familyOrder) line += " #" + std::to_string(*templ.familyOrder);
        line += "]";
    }
    // Either source is enough: a role table registered for the template's id, or roles set on its
    // layers. inspect_template makes the same test for palette_swappable, so change both together.
    if (hasPaletteRoleTable(templ.id) || hasPaletteRoleLayers(templ.layers)) line += " [palette-swappable]";

    const std::vector<TemplateInstantiator::SlotInfo> slots = TemplateInstantiator::slots(templ);
    // A template without slots ends here, which leaves out the inferred fields as well.
    if (slots.empty()) return line;
    std::vector<std::string> items;
    for (const auto& slot : slots) {
        const std::string quoted = "\"" + slot.name + "\"";
        // There is no default case, so a slot role without a case of its own adds nothing to the
        // line.
        switch (slot.role) {
            case TemplateSlotRole::text: {
                // A text slot without default copy is still listed, with an empty pair of quotes.
                std::string copy = slot.defaultText.value_or("");
                // Each entry has to stay on one line, because the entries are joined with line
                // breaks. Copy of "Big", a line break and "Sale" is listed as "Big Sale".
                for (char& c : copy)
                    if (c == '\n') c = ' ';
                items.push_back("text " + quoted + " (default: \"" + copy + "\")");
                break;
            }
            case TemplateSlotRole::image: items.push_back("image " + quoted); break;
            case TemplateSlotRole::value: items.push_back("bar " + quoted + " (values: 0\u20131)"); break;
        }
    }
    line += " | slots: " + joined(items, ", ");

    std::vector<std::string> fields;
    // Each item pairs a semantic field with the layer it was matched to, with an arrow between
    // them and the layer name in quotes.
    for (const auto& [field, layerName] : inferSlots(templ))
        fields.push_back(std::string(enumName(field)) + "\u2192\"" + layerName + "\"");
    if (!fields.empty()) line += " | fields: " + joined(fields, ", ");
    return line;
}

// The (user) mark depends on the id alone, not on the store the palette came from, so the caller
// must pass the full set of built-in ids.
std::string paletteListLine(const TemplatePalette& palette, const std::set<std::string>& builtInIds) {
    std::string line = palette.id + " \u2014 " + palette.name + " [" + palette.family + "]";
    if (!builtInIds.contains(palette.id)) line += " (user)";
    line += std::string(" paint:") + (palette.paintGradient ? "gradient" : "solid");
    line += " ink:" + palette.ink.hexString();
    line += " accent:" + palette.accent.hexString();
    return line;
}

static ContentList handleListTemplates(ToolContext&, const Json& arguments) {
    std::vector<Template> all = TemplateLibrary::all();
    // The user's templates are appended before any filtering, so the total counts both sources.
    for (Template& templ : UserTemplateStore::shared().listTemplates()) all.push_back(std::move(templ));
    const std::size_t total = all.size();

    const ToolArguments args(arguments);
    const std::string folder = args.text("folder").value_or("");
    const std::string query = args.text("query").value_or("");
    const std::string needle = lowercased(query);
    // These are pointers into the vector of all templates. That vector must not grow or go away
    // until the lines are built, or the pointers would dangle.
    std::vector<const Template*> matching;
    for (const Template& templ : all) {
        // Exact, case-sensitive match. A template without a folder fails any folder filter, and an
        // empty folder argument filters nothing.
        if (!folder.empty() && templ.folder != folder) continue;
        // A hit in either the name or the id is enough, and both sides are lowercased first: "SUM"
        // finds "Summer Sale".
        if (!needle.empty() && lowercased(templ.name).find(needle) == std::string::npos &&
            lowercased(templ.id).find(needle) == std::string::npos)
            continue;
        matching.push_back(&templ);
    }

    // The reply repeats the filters as the caller wrote them, not in their lowercased form, so
    // that a typing mistake can be spotted.
    std::vector<std::string> criteria;
    if (!folder.empty()) criteria.push_back("folder \"" + folder + "\"");
    if (!query.empty()) criteria.push_back("query \"" + query + "\"");
    const std::string matchingText = criteria.empty() ? "" : " matching " + joined(criteria, ", ");

    if (matching.empty())
        return textContent("No templates" + matchingText + ". " + std::to_string(total) + " " +
                           plural(total, "template") +
                           " exist in total \u2014 check folder/query, or omit them to see everything.");

    const std::size_t n = matching.size();
    const std::optional<std::int64_t> limit = args.integer("limit");
    // A limit below 1 is ignored; without that test a limit of 0 would list nothing. The sign is
    // checked before the cast to unsigned. Of 12 matches, limit 5 shows 5, while limits 0, 12 and
    // 50 show all 12 and do not count as truncated.
    const bool truncated = limit && *limit >= 1 && static_cast<std::uint64_t>(*limit) < n;
    const std::size_t shown = truncated ? static_cast<std::size_t>(*limit) : n;
    std::vector<std::string> lines;
    lines.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) lines.push_back(templateListLine(*matching[i]));

    std::string header;
    // A header is written only when something was cut or filtered. A full, unfiltered listing
    // starts directly with its first entry.
    if (truncated)
        header = "Showing " + std::to_string(shown) + " of " + std::to_string(n) + " matching " +
                 plural(n, "template") + " (truncated by limit: " + std::to_string(shown) +
                 ") \u2014 raise limit or narrow with folder/query to see the rest.\n";
    else if (!criteria.empty())
        header = std::to_string(n) + " " + plural(n, "template") + matchingText + ".\n";
    return textContent(header + joined(lines, "\n"));
}

static ContentList handleListPalettes(ToolContext&, const Json&) {
    const std::vector<TemplatePalette>& builtIns = builtInPalettes();
    // The set has to be complete before the first line is built, since the loops over built-in and
    // user palettes both test against it.
    std::set<std::string> builtInIds;
    for (const TemplatePalette& palette : builtIns) builtInIds.insert(palette.id);
    std::vector<std::string> lines;
    for (const TemplatePalette& palette : builtIns) lines.push_back(paletteListLine(palette, builtInIds));
    for (const TemplatePalette& palette : UserPaletteStore::shared().listPalettes())
        lines.push_back(paletteListLine(palette, builtInIds));
    return textContent(
        "Palettes apply to any [palette-swappable] template. Built-ins are immutable; save_palette adds brand "
        "palettes.\n" +
        joined(lines, "\n"));
}

static ContentList handleListFonts(ToolContext&, const Json& arguments) {
    // Fonts installed while the server runs appear, as the empty reply promises.
    FontRegistry::refreshInstalledFonts();
    const std::string filter = lowercased(ToolArguments(arguments).text("filter").value_or(""));
    std::vector<std::string> lines;
    for (const std::string& family : FontRegistry::availableFamilies()) {
        if (!filter.empty() && lowercased(family).find(filter) == std::string::npos) continue;
        // The mark needs an exact match of the family name, upper and lower case included,
        // although the filter above ignores case.
        lines.push_back(family == kBundledFamily ? family + " (bundled)" : family);
    }
    // Reached when the filter matches nothing and also when no family is available at all.
    if (lines.empty())
        return textContent("No font families match. Install brand fonts in ~/.local/share/fonts, then they appear here.");
    return textContent(joined(lines, "\n"));
}

namespace catalog {

// The last braces of a definition name its required arguments. They are empty for all three tools,
// so each handler has to work with no arguments.
std::vector<ToolDefinition> templateListToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleListFonts,
        "list_fonts",
        "List font families available for text layers (installed + app-bundled). Use before choosing a brand font — "
        "unknown families silently render with the system font. To add a brand font, install it in "
        "~/.local/share/fonts first.",
        {{"filter", stringProp("case-insensitive substring, e.g. 'nunito'")}}, {}));

    // The promise about a truncating limit is kept by the header that handleListTemplates writes,
    // so text and header have to change together.
    tools.push_back(toolDefinition(handleListTemplates,
        "list_templates",
        "List design templates (id, name, category, size) with their fillable slots (text/image, keyed by slot name). "
        "Templates marked palette-swappable accept a palette from list_palettes. The unfiltered list can be very "
        "large — narrow it with folder/query, or cap it with limit (a limit that truncates says so, and how many "
        "matched).",
        {
            {"folder", stringProp("exact match on the template's gallery folder")},
            {"query", stringProp("case-insensitive substring match against name or id")},
            {"limit", integerProp("cap the number of templates returned; omit for no cap")},
        },
        {}));

    tools.push_back(toolDefinition(handleListPalettes,
        "list_palettes",
        "List the shared color palettes (id, name, family, role colors) — built-ins plus saved brand palettes. Any "
        "palette can repaint any palette-swappable template via the optional palette argument of create_from_template "
        "/ fill_template / render_template_batch.",
        {}, {}));

    return tools;
}

} // namespace catalog

} // namespace corvane
