// Image-core throughput: compositing, blur and a 100 MP composite's memory.
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <thread>

namespace corvane {
namespace {

// A premultiplied layer with a pattern, so that nothing is constant.
std::shared_ptr<const Bitmap> patternLayer(int w, int h, int seed, std::uint8_t alpha) {
    auto b = std::make_shared<Bitmap>(w, h);
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = b->row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            // Pixels where x + y + seed * 17 is a multiple of 64 are opaque and form diagonal
            // lines; the rest take the given alpha. The seed shifts the lines, so stacked layers
            // differ: with seed 1 the first one runs along x + y = 47.
            std::uint8_t a = static_cast<std::uint8_t>(((x + y + seed * 17) & 63) == 0 ? 255 : alpha);
            // Scaling by a / 255 keeps each colour at or below its alpha, as premultiplied pixels
            // require: at alpha 160, a full 255 becomes 160.
            p[0] = static_cast<std::uint8_t>(((x * 3 + seed * 29) & 255) * a / 255);
            p[1] = static_cast<std::uint8_t>(((y * 5 + seed * 13) & 255) * a / 255);
            p[2] = static_cast<std::uint8_t>((((x ^ y) + seed) & 255) * a / 255);
            p[3] = a;
        }
    }
    return b;
}

// Linux reports ru_maxrss in kilobytes, hence the division. It is the highest value the process
// has ever reached and does not fall when memory is freed.
double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SourceOver20Layers1080x1350(benchmark::State& state) {
    const int w = 1080, h = 1350;
    Image acc = crop(constantColor({1, 1, 1, 1}), Rect::fromXYWH(0, 0, w, h));
    // Each pass puts a new layer over everything so far, ending with 20 layers above opaque white.
    // The layers are made before the loop, so filling their pixels is not timed.
    for (int i = 0; i < 20; ++i) acc = sourceOver(imageFromBitmap(patternLayer(w, h, i, 160), AlphaMode::premultiplied), acc);
    RenderContext ctx;
    for (auto _ : state) benchmark::DoNotOptimize(ctx.render(acc, {0, 0, w, h}));
    state.counters["threads"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_SourceOver20Layers1080x1350)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GaussianBlurRadius50_12MP(benchmark::State& state) {
    const int w = 4000, h = 3000;
    Image blurred = gaussianBlur(imageFromBitmap(patternLayer(w, h, 3, 255), AlphaMode::premultiplied), 50);
    RenderContext ctx;
    for (auto _ : state) benchmark::DoNotOptimize(ctx.render(blurred, {0, 0, w, h}));
}
BENCHMARK(BM_GaussianBlurRadius50_12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Composite10000x10000ThreeLayers(benchmark::State& state) {
    const int side = 10000;
    // Taken before this benchmark creates its layers. The peak includes benchmarks that ran
    // earlier, so only its rise above this value can be put down to this one. That rise also
    // covers the source pixels, 400 MB for the photo layer alone at four bytes each.
    const double before = peakRssMb();
    Image background = crop(constantColor({0.9f, 0.9f, 0.95f, 1}), Rect::fromXYWH(0, 0, side, side));
    Image photo = imageFromBitmap(patternLayer(side, side, 1, 255), AlphaMode::premultiplied)
                      .transformed(AffineTransform::rotation(0.05).then(AffineTransform::translation(200, -150)));
    Image shape = gaussianBlur(imageFromBitmap(patternLayer(4000, 4000, 2, 120), AlphaMode::premultiplied), 8).translated(3000, 3000);
    // The rotated and shifted photo reaches beyond the canvas, so the result is cut back to the
    // 10000x10000 square that is rendered.
    Image composite = crop(blend(BlendMode::multiply, shape, sourceOver(photo, background)), Rect::fromXYWH(0, 0, side, side));
    RenderContext ctx;
    for (auto _ : state) benchmark::DoNotOptimize(ctx.render(composite, {0, 0, side, side}));
    state.counters["peakRssMB"] = peakRssMb();
    state.counters["rssBeforeMB"] = before;
}
BENCHMARK(BM_Composite10000x10000ThreeLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
