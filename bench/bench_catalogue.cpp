// Cost of building the generated archetype templates and the whole built-in
// catalogue, what the first template listing waits for. Both are dominated by
// text measuring, so they are also printed as multiples of measuring one short
// call to action, which keeps the figures comparable across machines.
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "templates/builtin/ArchetypeTemplates.hpp"
#include "templates/builtin/CatalogueAssembly.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>

namespace {

using namespace corvane;

void registerFonts() {
    static const bool done = [] {
        FontRegistry::registerBundledFonts();
        return true;
    }();
    (void)done;
}

double shortTextSeconds = 0;  // per measurement, from BM_MeasureShortText of this run

template <class Work>
double timed(benchmark::State& state, Work work) {
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return total / static_cast<double>(state.iterations());
}

void BM_MeasureShortText(benchmark::State& state) {
    registerFonts();
    const DesignEngine engine;
    TextContent cta;
    cta.text = "Try it free \u2192";
    cta.fontFamily = "Helvetica Neue";
    cta.fontSize = 34.56f;
    cta.fontWeight = FontWeight::semibold;
    shortTextSeconds = timed(state, [&] { benchmark::DoNotOptimize(engine.measureText(cta, 939.6)); });
}
BENCHMARK(BM_MeasureShortText);

void BM_ArchetypeTemplates(benchmark::State& state) {
    registerFonts();
    const double seconds = timed(state, [] { benchmark::DoNotOptimize(TemplateLibrary::buildArchetypeTemplates()); });
    state.counters["ms"] = seconds * 1000;
    if (shortTextSeconds > 0) {
        state.counters["short_texts"] = seconds / shortTextSeconds;
        std::cout << "archetype templates: " << seconds * 1000 << " ms, " << seconds / shortTextSeconds
                  << " short-text measurements (target: under 60 ms and under 4000)\n";
    }
}
BENCHMARK(BM_ArchetypeTemplates)->Unit(benchmark::kMillisecond);

// Every sub-list built afresh, then tagged, fitted and joined.
void BM_CatalogueBuild(benchmark::State& state) {
    registerFonts();
    const double seconds = timed(state, [] { benchmark::DoNotOptimize(TemplateLibrary::buildCatalogue()); });
    state.counters["ms"] = seconds * 1000;
    if (shortTextSeconds > 0) {
        state.counters["short_texts"] = seconds / shortTextSeconds;
        std::cout << "catalogue: " << seconds * 1000 << " ms, " << seconds / shortTextSeconds
                  << " short-text measurements (target: under 250 ms and under 10000)\n";
    }
}
BENCHMARK(BM_CatalogueBuild)->Unit(benchmark::kMillisecond);

} // namespace

CORVANE_BENCHMARK_MAIN();
