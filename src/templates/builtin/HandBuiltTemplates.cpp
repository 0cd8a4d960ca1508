/*
 * Ties each hand-built list to its JSON table and keeps one shared copy of it. Each cached
 * accessor calls its build twin once, on first use, and hands out the same list from then on. The
 * twins go around that cache.
 */
#include "templates/builtin/HandBuiltTemplates.hpp"

#include "templates/builtin/BuiltinTemplateData.hpp"

namespace corvane::TemplateLibrary {

// Template ids come from the table and match the cached list, while layer ids are new, so layers
// of two builds can't be matched by id.
std::vector<Template> buildPresentationTemplates() { return loadTemplateTable("presentation.json"); }
std::vector<Template> buildSocialTemplates() { return loadTemplateTable("social.json"); }
std::vector<Template> buildMarketingTemplates() { return loadTemplateTable("marketing.json"); }
std::vector<Template> buildSpotlightTemplates() { return loadTemplateTable("spotlight.json"); }
std::vector<Template> buildWeeklyCarousel() { return loadTemplateTable("weekly-carousel.json"); }
std::vector<Template> buildStoreScreenshots() { return loadTemplateTable("store-screenshots.json"); }

// A function-local static whose initialiser throws is retried by the next
// caller, so a bad table keeps failing with its message and never half-builds.
const std::vector<Template>& presentationTemplates() {
    static const std::vector<Template> list = buildPresentationTemplates();
    return list;
}
// Threads that arrive together on first use wait for one build, as the language guarantees for
// local statics. The reference stays valid until static objects are destroyed at exit.
const std::vector<Template>& socialTemplates() {
    static const std::vector<Template> list = buildSocialTemplates();
    return list;
}
const std::vector<Template>& marketingTemplates() {
    static const std::vector<Template> list = buildMarketingTemplates();
    return list;
}
const std::vector<Template>& spotlightTemplates() {
    static const std::vector<Template> list = buildSpotlightTemplates();
    return list;
}
const std::vector<Template>& weeklyCarousel() {
    static const std::vector<Template> list = buildWeeklyCarousel();
    return list;
}
const std::vector<Template>& storeScreenshots() {
    static const std::vector<Template> list = buildStoreScreenshots();
    return list;
}

} // namespace corvane::TemplateLibrary
