#pragma once
// The hand-built lists of the built-in catalogue: fixed designs kept as data
// tables (src/templates/data/). Each list is built once on first use and is
// read-only afterwards; its uncached build twin makes a fresh copy (new layer
// ids) for tests and benchmarks. A table that fails to read throws its
// RecordError from the first call that needs the list.
#include "templates/PaletteRoles.hpp"
#include "templates/Template.hpp"

#include <vector>

namespace corvane::TemplateLibrary {

// A title slide and a section divider.
const std::vector<Template>& presentationTemplates();
// Quote card, story, product card, announcement, dark quote, thumbnail, profile banner.
const std::vector<Template>& socialTemplates();
// Flash sale, event poster, product launch, webinar card.
const std::vector<Template>& marketingTemplates();
// Product spotlight, photo story, split hero, quote with avatar.
const std::vector<Template>& spotlightTemplates();
// The weekly news carousel family "vq_weekly": cover, content, call to action.
const std::vector<Template>& weeklyCarousel();
// Six store-screenshot designs around one "Screenshot" image slot.
const std::vector<Template>& storeScreenshots();

std::vector<Template> buildPresentationTemplates();
std::vector<Template> buildSocialTemplates();
std::vector<Template> buildMarketingTemplates();
std::vector<Template> buildSpotlightTemplates();
std::vector<Template> buildWeeklyCarousel();
std::vector<Template> buildStoreScreenshots();

} // namespace corvane::TemplateLibrary

namespace corvane {

// The weekly carousel's role table from its members, uncached.
PaletteRoleRows buildWeeklyCarouselPaletteRoles(const std::vector<Template>& members);

} // namespace corvane
