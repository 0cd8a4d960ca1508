// Building the built-in catalogue's lists, which the first template call of a
// process waits for.
#include "templates/builtin/CampaignTemplates.hpp"
#include "templates/builtin/HandBuiltTemplates.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

// The six hand-built lists and the weekly role table, uncached: the tables are
// parsed and expanded afresh each time. Target: at most 5 ms.
void BM_HandBuiltLists(benchmark::State& state) {
    for (auto _ : state) {
        auto presentation = TemplateLibrary::buildPresentationTemplates();
        auto social = TemplateLibrary::buildSocialTemplates();
        auto marketing = TemplateLibrary::buildMarketingTemplates();
        auto spotlight = TemplateLibrary::buildSpotlightTemplates();
        auto weekly = TemplateLibrary::buildWeeklyCarousel();
        auto store = TemplateLibrary::buildStoreScreenshots();
        auto roles = buildWeeklyCarouselPaletteRoles(weekly);
        benchmark::DoNotOptimize(presentation.data());
        benchmark::DoNotOptimize(social.data());
        benchmark::DoNotOptimize(marketing.data());
        benchmark::DoNotOptimize(spotlight.data());
        benchmark::DoNotOptimize(store.data());
        benchmark::DoNotOptimize(roles.size());
    }
}
BENCHMARK(BM_HandBuiltLists)->Unit(benchmark::kMillisecond);

// The 24 campaign templates composed from their sets and formats, and the core
// role table, uncached. Target: at most 3 ms.
void BM_CampaignTemplates(benchmark::State& state) {
    for (auto _ : state) {
        auto campaigns = TemplateLibrary::buildCampaignTemplates();
        auto roles = buildCorePaletteRoles();
        benchmark::DoNotOptimize(campaigns.data());
        benchmark::DoNotOptimize(roles.size());
    }
}
BENCHMARK(BM_CampaignTemplates)->Unit(benchmark::kMillisecond);

} // namespace

CORVANE_BENCHMARK_MAIN();
