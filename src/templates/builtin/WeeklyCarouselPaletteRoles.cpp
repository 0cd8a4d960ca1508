// Role rows of the weekly carousel family. Every member maps to the one shared
// table of the family's layer names, untrimmed: a member without a "Number" or
// "CTA" layer simply never meets those rows.
#include "templates/PaletteRoles.hpp"
#include "templates/builtin/HandBuiltTemplates.hpp"

namespace corvane {

PaletteRoleRows buildWeeklyCarouselPaletteRoles(const std::vector<Template>& members) {
    static const std::map<std::string, std::map<std::string, std::string>> shared{
        {"Background", {{"fill", "paint"}}}, {"Kicker", {{"text", "accent"}}},
        {"Accent Bar", {{"fill", "accent"}}}, {"Title", {{"text", "ink"}}},
        {"Subtitle", {{"text", "sub"}}},     {"Number Badge", {{"fill", "accent"}}},
        {"Number", {{"text", "acc"}}},       {"Topic", {{"text", "ink"}}},
        {"Sentence", {{"text", "sub"}}},     {"Headline", {{"text", "ink"}}},
        {"CTA Button", {{"fill", "accent"}}}, {"CTA", {{"text", "acc"}}},
        {"URL", {{"text", "sub"}}},
    };
    PaletteRoleRows rows;
    for (const auto& member : members) rows.emplace(member.id, shared);
    return rows;
}

const PaletteRoleRows& weeklyCarouselPaletteRoles() {
    static const PaletteRoleRows rows = buildWeeklyCarouselPaletteRoles(TemplateLibrary::weeklyCarousel());
    return rows;
}

} // namespace corvane
