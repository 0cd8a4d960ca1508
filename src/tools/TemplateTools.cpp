// create_from_template: a new document from a built-in or saved template,
// exactly as designed, optionally repainted with a palette.
#include "tools/TemplateTools.hpp"

#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"
#include "templates/UserTemplateStore.hpp"
#include "templates/builtin/TemplateLibrary.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace corvane {

// Compares ids exactly, built-in templates first, then saved ones, and throws if neither list has
// the id, so a caller always gets a real template back.
Template lookupTemplate(const std::string& id) {
    // Built-in templates win over a saved one with the same id.
    for (const Template& templ : TemplateLibrary::all())
        if (templ.id == id) return templ;
    // The list is a local vector, so its entries can be changed and moved from.
    std::vector<Template> saved = UserTemplateStore::shared().listTemplates();
    // The match is moved out, not copied. That is fine because the vector is dropped on return.
    for (Template& templ : saved)
        if (templ.id == id) return std::move(templ);
    // Reached only when no id matched. The known ids go into the error message, built-in ones
    // first and then saved ones.
    std::vector<std::string> known = catalogueIds(TemplateLibrary::all());
    for (const Template& templ : saved) known.push_back(templ.id);
    throw McpToolError(unknownIdMessage("template_id", id, known, "list_templates"));
}

// Both arguments are read, the template is found and the palette is applied before anything is
// written, so an unknown template id leaves no document behind.
static ContentList handleCreateFromTemplate(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string document = args.requiredText("document");
    const std::string templateId = args.requiredText("template_id");
    const Template templ = applyPaletteArgument(lookupTemplate(templateId), arguments);
    // The template's content is complete in memory here. Both the image count and the write below
    // work from this one value.
    const ProjectBundleIO::Contents contents = UserTemplateStore::shared().makeDocument(templ);
    const auto bundle = context.store().resolveDocument(document);
    // Counted from what the bundle writer stores, so the reply never claims
    // an image that was not written.
    const std::size_t storedImages = ProjectBundleIO::makeBundleFiles(contents).assets.size();
    ProjectBundleIO::write(contents, bundle);

    // The size is the template canvas, and the layer count is of top-level entries, so a group
    // counts as one whatever it holds.
    std::string reply = "Created " + bundleName(document) + " from '" + templ.name + "' (" +
                        std::to_string(templ.canvas.width) + "x" + std::to_string(templ.canvas.height) + ", " +
                        std::to_string(contents.project.layers.size()) + " layers)";
    if (storedImages > 0) reply += " with " + std::to_string(storedImages) + " embedded image asset(s)";
    return textContent(reply);
}

namespace catalog {

// Gives one entry and ties its handler to its schema. An argument name changed here must also
// change in the handler, which reads it by the same string.
std::vector<ToolDefinition> templateToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleCreateFromTemplate,
        "create_from_template",
        "Create a document from a template with its designed placeholder content. To replace slot text/images in the "
        "same call use fill_template instead (see each template's slots in list_templates). Optional palette (id or "
        "name from list_palettes) repaints a palette-swappable template.",
        {
            {"document", f.document},
            {"template_id", stringProp()},
            {"palette", stringProp("palette id or name from list_palettes")},
        },
        {"document", "template_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
