#pragma once
// The generated archetype templates: five layouts (statement, showcase, proof,
// announce, list) in six formats, light and dark, with three eyebrow styles.
// Every layer is computed from the canvas by the archetype's layout builder;
// nothing of a template is stored as data.
#include "templates/Template.hpp"
#include "templates/builtin/ArchetypeVocabulary.hpp"

#include <string>
#include <utility>
#include <vector>

namespace corvane::TemplateLibrary {

// Layout builders: the layers bottom to top, "Background" first.
std::vector<Layer> statementLayers(const ArchetypeLayoutContext& context);
std::vector<Layer> showcaseLayers(const ArchetypeLayoutContext& context);
std::vector<Layer> proofLayers(const ArchetypeLayoutContext& context);
std::vector<Layer> announceLayers(const ArchetypeLayoutContext& context);
// Never called for the banner: a list does not fit a banner.
std::vector<Layer> listLayers(const ArchetypeLayoutContext& context);

// The 29 (archetype, format) pairs, archetype-major, without (list, banner).
const std::vector<std::pair<Archetype, ArchetypeFormat>>& archetypePairs();

// The name suffix of a variant: empty for light with an accent rule, else
// " · " and the words ("Dark", "Badge", "Plain").
std::string archetypeVariantSuffix(bool isDark, ArchetypeEyebrowStyle eyebrowStyle);
Template archetypeTemplate(Archetype archetype, ArchetypeFormat format, bool isDark, ArchetypeEyebrowStyle eyebrowStyle);

// The 174 templates: the 29 light accent-rule templates, then each pair's
// five other variants. Built once on first use, then shared read-only.
const std::vector<Template>& archetypeTemplates();
// A fresh build every call, for tests and measurements.
std::vector<Template> buildArchetypeTemplates();

} // namespace corvane::TemplateLibrary
