/*
 * Turns an archetype, a format, a colour scheme and an eyebrow style into a finished template, and
 * combines them into the full catalogue. archetypePairs decides which combinations exist,
 * archetypeTemplate makes one of them by building a layout context and handing it to the matching
 * layout builder, and buildArchetypeTemplates runs that over the pairs. The pair list and the
 * catalogue are cached in function-local statics, which C++ initialises once even when several
 * threads arrive together.
 */
#include "templates/builtin/ArchetypeTemplates.hpp"

namespace corvane::TemplateLibrary {

namespace {

TemplateCategory categoryOf(Archetype archetype) {
    switch (archetype) {
    case Archetype::statement:
    case Archetype::list: return TemplateCategory::socialMedia;
    case Archetype::showcase: return TemplateCategory::screenshot;
    case Archetype::proof:
    case Archetype::announce: return TemplateCategory::marketing;
    }
    return TemplateCategory::socialMedia;
}

std::vector<Layer> layersOf(Archetype archetype, const ArchetypeLayoutContext& context) {
    switch (archetype) {
    case Archetype::statement: return statementLayers(context);
    case Archetype::showcase: return showcaseLayers(context);
    case Archetype::proof: return proofLayers(context);
    case Archetype::announce: return announceLayers(context);
    case Archetype::list: return listLayers(context);
    }
    return {};
}

} // namespace

const std::vector<std::pair<Archetype, ArchetypeFormat>>& archetypePairs() {
    static const std::vector<std::pair<Archetype, ArchetypeFormat>> pairs = [] {
        std::vector<std::pair<Archetype, ArchetypeFormat>> out;
        // The outer loop fixes the order that buildArchetypeTemplates passes on to the catalogue.
        for (Archetype archetype : enumCases<Archetype>())
            for (ArchetypeFormat format : enumCases<ArchetypeFormat>())
                if (!(archetype == Archetype::list && format == ArchetypeFormat::banner))
                    out.emplace_back(archetype, format);
        return out;
    }();
    return pairs;
}

// Dark with a pill eyebrow gives " · Dark Badge", light with a pill gives " · Badge".
std::string archetypeVariantSuffix(bool isDark, ArchetypeEyebrowStyle eyebrowStyle) {
    std::string words;
    if (isDark) words = "Dark";
    const std::string_view styleWord = archetypeEyebrowNameWord(eyebrowStyle);
    if (!styleWord.empty()) {
        if (!words.empty()) words += ' ';
        words += styleWord;
    }
    return words.empty() ? std::string() : " \u00B7 " + words;
}

Template archetypeTemplate(Archetype archetype, ArchetypeFormat format, bool isDark, ArchetypeEyebrowStyle eyebrowStyle) {
    const ArchetypeLayoutContext context = makeArchetypeLayoutContext(format, isDark, eyebrowStyle);
    Template t;
    // The id is built from the four arguments alone, so it is the same in every build, unlike the
    // layer ids, which come from makeUuid.
    t.id = "arch_" + std::string(enumName(archetype)) + "_" + std::string(enumName(format)) + "_" +
           (isDark ? "dark" : "light") + "_" + std::string(enumName(eyebrowStyle));
    t.name = std::string(displayName(archetype)) + " \u2014 " + std::string(displayName(format)) +
             archetypeVariantSuffix(isDark, eyebrowStyle);
    t.category = categoryOf(archetype);
    t.canvas = context.canvas;
    t.layers = layersOf(archetype, context);
    return t;
}

std::vector<Template> buildArchetypeTemplates() {
    std::vector<Template> out;
    // Six is two schemes times three eyebrow styles; one template per pair comes from the first
    // pass and five from the second.
    out.reserve(archetypePairs().size() * 6);
    for (const auto& [archetype, format] : archetypePairs())
        out.push_back(archetypeTemplate(archetype, format, false, ArchetypeEyebrowStyle::rule));
    for (const auto& [archetype, format] : archetypePairs())
        for (bool isDark : {false, true})
            for (ArchetypeEyebrowStyle style : enumCases<ArchetypeEyebrowStyle>()) {
                // Without this skip the light rule variant would appear twice under the same id.
                if (!isDark && style == ArchetypeEyebrowStyle::rule) continue;  // made in the first pass
                out.push_back(archetypeTemplate(archetype, format, isDark, style));
            }
    return out;
}

const std::vector<Template>& archetypeTemplates() {
    static const std::vector<Template> templates = buildArchetypeTemplates();
    return templates;
}

} // namespace corvane::TemplateLibrary
