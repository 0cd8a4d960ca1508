// Until the catalogue is assembled the built-in list is empty: lookups then
// find only the user's own templates, and no stored id counts as built-in.
#include "templates/builtin/TemplateLibrary.hpp"

namespace corvane::TemplateLibrary {

const std::vector<Template>& all() {
    static const std::vector<Template> templates;
    return templates;
}

} // namespace corvane::TemplateLibrary
