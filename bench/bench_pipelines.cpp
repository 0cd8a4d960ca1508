// The photo pipelines of an image layer on a 12 MP picture: every adjustment
// step plus vignette and grain, rendered to 8-bit by the tiled context on all
// cores (and on one core, to show the scaling).
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ThreadPool.hpp"
#include "render/ImageEngine.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace corvane {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;

const Image& picture() {
    static const Image image = [] {
        Bitmap b(kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = b.at(x, y);
                p[0] = static_cast<std::uint8_t>((x * 255) / kWidth);
                p[1] = static_cast<std::uint8_t>((y * 255) / kHeight);
                p[2] = static_cast<std::uint8_t>(((x ^ y) * 7) & 255);
                p[3] = 255;
            }
        return imageFromBitmap(std::move(b), AlphaMode::straight);
    }();
    return image;
}

Adjustments everyAdjustment() {
    Adjustments a;
    a.exposure = 0.3f;
    a.brightness = 0.05f;
    a.contrast = 0.15f;
    a.saturation = 0.1f;
    a.hue = 8;
    a.temperature = 7200;
    a.tint = 5;
    a.highlights = 0.3f;
    a.shadows = 0.2f;
    a.vibrance = 0.2f;
    a.blacks = 0.1f;
    a.whites = 0.1f;
    a.hslGrading.channels[HSLChannel::orange] = {5, 0.1f, 0.05f};
    a.toneCurves.rgb = ToneCurve{{{0, 0}, {0.25, 0.2}, {0.75, 0.8}, {1, 1}}};
    a.noiseReduction = 0.4f;
    a.sharpness = 0.3f;
    a.blurRadius = 1.5f;
    return a;
}

void fullPipeline(benchmark::State& state) {
    ImageEngine engine;
    const Adjustments adjustments = everyAdjustment();
    ImageEffects effects;
    effects.vignette = 0.4f;
    effects.grain = 0.15f;
    RenderOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    const RenderContext context(options);
    const PixelRect area{0, 0, kWidth, kHeight};
    picture();
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Image out = engine.applyEffects(engine.applyAdjustments(picture(), adjustments), effects);
        Bitmap bitmap = context.render(out, area);
        benchmark::DoNotOptimize(bitmap.pixels.data());
        totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    const double megapixels = kWidth * kHeight / 1e6;
    state.counters["ms/MP"] = totalMs / static_cast<double>(state.iterations()) / megapixels;
    state.counters["threads"] = options.threads == 0 ? ThreadPool::shared().threadCount() + 1 : options.threads;
}
BENCHMARK(fullPipeline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
