// Role rows of the store-screenshot families and the feature graphic: one
// table for every member. The device and window mock-ups have no row, so a
// palette never recolours the hardware around the screenshot.
#include "templates/PaletteRoles.hpp"
#include "templates/builtin/AsoFamilies.hpp"

namespace corvane {

PaletteRoleRows buildAsoPaletteRoles(const std::vector<Template>& members) {
    static const std::map<std::string, std::map<std::string, std::string>> shared{
        {"Background", {{"fill", "paint"}}}, {"Eyebrow", {{"text", "accent"}}}, {"Headline", {{"text", "ink"}}},
        {"Caption", {{"text", "sub"}}},      {"Quote", {{"text", "sub"}}},      {"Stars", {{"text", "accent"}}},
        {"CTA Pill", {{"fill", "accent"}}},  {"CTA", {{"text", "acc"}}},
    };
    PaletteRoleRows rows;
    for (const auto& member : members) rows.emplace(member.id, shared);
    return rows;
}

const PaletteRoleRows& asoPaletteRoles() {
    static const PaletteRoleRows rows = buildAsoPaletteRoles(TemplateLibrary::asoFamilies());
    return rows;
}

} // namespace corvane
