// Text layout throughput and shrink-to-fit cost on a 40-word paragraph.
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/TextFitting.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

TextContent paragraph() {
    TextContent t;
    t.text =
        "Our spring collection brings light fabrics, bold colours and relaxed cuts to every wardrobe. Visit the "
        "store this weekend for early access, free alterations on every purchase and a small gift with each order "
        "over fifty euros while stocks last.";
    t.fontFamily = "Helvetica Neue";
    t.fontSize = 32;
    t.lineSpacing = 1.1f;
    return t;
}

void registerFonts() {
    static const bool done = [] {
        // The same start-up registration the server runs: resources/fonts of the tree holding the binary.
        FontRegistry::registerBundledFonts();
        return true;
    }();
    (void)done;
}

void BM_TextLayout(benchmark::State& state) {
    registerFonts();
    const DesignEngine engine;
    const TextContent t = paragraph();
    for (auto _ : state) benchmark::DoNotOptimize(engine.layoutText(t, 600, 1e9));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TextLayout);

void BM_MeasureText(benchmark::State& state) {
    registerFonts();
    const DesignEngine engine;
    const TextContent t = paragraph();
    for (auto _ : state) benchmark::DoNotOptimize(engine.measureText(t, 600));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MeasureText);

// A frame that forces several shrinking steps before the text fits.
void BM_FitFontSize(benchmark::State& state) {
    registerFonts();
    const TextContent t = paragraph();
    for (auto _ : state) benchmark::DoNotOptimize(TemplateInstantiator::fitFontSize(t, 600, 140));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FitFontSize);

void BM_DrawTextLayer(benchmark::State& state) {
    registerFonts();
    const DesignEngine engine;
    const TextContent t = paragraph();
    for (auto _ : state) benchmark::DoNotOptimize(engine.drawTextLayer(t, 600, 400));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DrawTextLayer);

} // namespace

// One unbreakable word of N characters fitted into a narrow frame: the cost
// must grow about linearly with N (word-then-character wrapping once made it
// quadratic, a minute at 8000 characters).
void BM_FitLongWord(benchmark::State& state) {
    registerFonts();
    TextContent t = paragraph();
    t.text.assign(static_cast<std::size_t>(state.range(0)), 'x');
    for (auto _ : state) benchmark::DoNotOptimize(TemplateInstantiator::fitFontSize(t, 100, 100));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FitLongWord)->RangeMultiplier(2)->Range(1000, 8000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

CORVANE_BENCHMARK_MAIN()
