#pragma once
#include "templates/Template.hpp"

#include <string>

namespace corvane {

// The first built-in template (catalogue order), then saved user template
// (store order), whose id equals `id` exactly. Throws McpToolError
// "Unknown template_id. Use list_templates." when none does.
Template lookupTemplate(const std::string& id);

} // namespace corvane
