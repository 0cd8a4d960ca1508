#pragma once
// The campaign sets: eight messages (launch, sale, quote, event, testimonial,
// podcast, hiring, newsletter), each laid out in three formats (square,
// story, wide). The sets' copy and palettes and the formats' frames are data
// (campaign-sets.json, campaign-layouts.json); every set uses the same eight
// layers, coloured with the role colours of its built-in palette, so the core
// role table can recolour any of them with any palette.
#include "templates/PaletteRoles.hpp"
#include "templates/Template.hpp"

#include <string>
#include <vector>

namespace corvane::TemplateLibrary {

// The 24 templates, set-major, built once on first use.
const std::vector<Template>& campaignTemplates();
std::vector<Template> buildCampaignTemplates();

// "campaign_<set>_<format>" in list order, without building the templates.
std::vector<std::string> campaignTemplateIds();

} // namespace corvane::TemplateLibrary

namespace corvane {

// The core role table, uncached: the social, presentation, marketing,
// spotlight, campaign and hand-built store-screenshot templates.
PaletteRoleRows buildCorePaletteRoles();

} // namespace corvane
