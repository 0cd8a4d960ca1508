// The user's own template library as the agent manages it: removing saved
// templates. Built-in templates are part of the program and stay.
#include "server/McpToolRegistry.hpp"

#include "base/McpToolError.hpp"
#include "templates/Template.hpp"
#include "templates/UserTemplateStore.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include <optional>
#include <string>

namespace corvane {

ContentList McpToolRegistry::handleDeleteTemplate(const Json& arguments) {
    const std::string id = requireString(arguments, "template_id");
    for (const Template& templ : TemplateLibrary::all())
        if (templ.id == id) throw McpToolError(id + " is a core template and can't be deleted.");

    const UserTemplateStore& store = UserTemplateStore::shared();
    std::optional<Template> found;
    for (Template& templ : store.listTemplates()) {
        if (templ.id == id) {
            found = std::move(templ);
            break;
        }
    }
    if (!found) throw McpToolError("no user template with id " + id + " — use list_templates to find the exact id.");
    // The store removes the entries its listing read under this id, so the
    // argument never becomes a path of its own.
    store.deleteTemplate(id);

    std::string reply = "Deleted template '" + found->name + "' (" + id + ").";
    if (found->folder) reply += " It was filed under folder '" + *found->folder + "'.";
    return textContent(reply);
}

} // namespace corvane
