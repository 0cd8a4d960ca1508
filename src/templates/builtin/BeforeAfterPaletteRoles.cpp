// Role rows of the before/after templates. Each member keeps only the rows of
// layers it has; the window and the "Before" card keep their own colours.
#include "templates/PaletteRoles.hpp"
#include "templates/builtin/BeforeAfterTemplates.hpp"

namespace corvane {

const std::map<std::string, std::map<std::string, std::string>>& beforeAfterRoleRows() {
    static const std::map<std::string, std::map<std::string, std::string>> rows{
        {"Background", {{"fill", "paint"}}}, {"Backdrop Accent", {{"fill", "accent"}}},
        {"Decor", {{"fill", "accent"}}},     {"Eyebrow", {{"text", "accent"}}},
        {"Headline", {{"text", "ink"}}},     {"Subtitle", {{"text", "sub"}}},
    };
    return rows;
}

PaletteRoleRows buildBeforeAfterPaletteRoles(const std::vector<Template>& members) {
    PaletteRoleRows table;
    for (const auto& member : members) {
        const auto names = TemplateLibrary::flattenedLayerNames(member.layers);
        auto& entry = table[member.id];
        for (const auto& [layer, roles] : beforeAfterRoleRows())
            if (names.count(layer)) entry.emplace(layer, roles);
    }
    return table;
}

const PaletteRoleRows& beforeAfterPaletteRoles() {
    static const PaletteRoleRows rows = buildBeforeAfterPaletteRoles(TemplateLibrary::beforeAfterTemplates());
    return rows;
}

} // namespace corvane
