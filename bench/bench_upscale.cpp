// What an upscale costs: one 1024 x 1024 tile through the network, and a
// 2000 x 1500 photo at 2x (six tiles), with ImageMagick's 200 % Lanczos
// resize of the same photo as a time reference (there is no local peer for
// the network itself). Targets: a tile within 1.5 s on 15 threads, peak RSS
// of a process running one tile within 2.5 GB, the photo within 10 s.
#include "BenchMain.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/UpscaleEngine.hpp"

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace corvane {
namespace {

// A photo-like picture: smooth gradients with fine detail.
Bitmap photo(int w, int h) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            // x stays below w, so the quotient never reaches 255: at w = 1024 the last column
            // gives 1023 * 255 / 1024 = 254.
            p[0] = static_cast<std::uint8_t>((x * 255) / w);
            p[1] = static_cast<std::uint8_t>((y * 255) / h);
            // The xor changes from pixel to pixel and repeats every 32 pixels; its values 0 to 31
            // become 0 to 248, which fits a byte.
            p[2] = static_cast<std::uint8_t>(((x ^ y) & 31) * 8);
            p[3] = 255;
        }
    return b;
}

// Linux reports ru_maxrss in KiB. It is the high-water mark of the whole process and never falls,
// so benchmarks run earlier in the same process count too. For the figure of one tile, run that
// benchmark alone.
double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Mean wall time per run, or -1 as soon as one run exits with a non-zero status.
double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_UpscaleOneTile(benchmark::State& state) {
    MLEngine ml;
    std::shared_ptr<SuperResolutionNetwork> model;
    try {
        // Loaded before the timed loop, so the figure covers running the network and not reading
        // the model.
        model = ml.loadModel(MLEngine::UpscaleFactor::x2);
    } catch (const std::exception& e) {
        state.SkipWithError("no model installed (scripts/setup installs it)");
        return;
    }
    const Bitmap picture = photo(UpscaleEngine::tileSize, UpscaleEngine::tileSize);
    RgbPixels tile(picture.width, picture.height);
    // Drops the alpha byte: pixel 2 goes from bytes 8 to 10 of the picture to bytes 6 to 8 of the
    // tile. This relies on both buffers holding their rows without gaps.
    for (std::size_t i = 0; i < tile.bytes.size() / 3; ++i)
        for (int c = 0; c < 3; ++c) tile.bytes[i * 3 + c] = picture.pixels[i * 4 + c];
    for (auto _ : state) benchmark::DoNotOptimize(UpscaleEngine::runTile(tile, *model, 2, 0));
    state.counters["peak_rss_MB"] = peakRssMB();
    // Both sides double, so a 1024 x 1024 tile yields 4 * 1.048576 = 4.19 MP. The flag multiplies
    // this by the iteration count and divides by the elapsed time.
    state.counters["output_MP_per_s"] =
        benchmark::Counter(4.0 * tile.width * tile.height / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_UpscaleOneTile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UpscalePhoto2x(benchmark::State& state) {
    MLEngine ml;
    UpscaleEngine engine(ml);
    const Bitmap picture = photo(2000, 1500);
    double ours = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        try {
            benchmark::DoNotOptimize(engine.upscaleWithProgress(picture, MLEngine::UpscaleFactor::x2, {}));
        } catch (const std::exception& e) {
            // Returning here also avoids dividing by a zero run count below and starting the peer
            // command.
            state.SkipWithError(e.what());
            return;
        }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    ours /= static_cast<double>(runs);
    const auto png = encodePng(picture, AlphaMode::straight, 1);
    const std::filesystem::path in = std::filesystem::temp_directory_path() / "corvane_bench_upscale.png";
    // The temporary stream is closed at the end of this statement, so the whole PNG is written out
    // before convert opens it.
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    // Raw RGB sent to /dev/null leaves out the cost of encoding, but convert's time still includes
    // start-up and decoding the PNG.
    const double magick =
        secondsOf("/usr/bin/convert '" + in.string() + "' -filter Lanczos -resize 200% rgb:/dev/null >/dev/null 2>&1", 3);
    std::filesystem::remove(in);
    // The 6 is the tile count for a 2000 x 1500 photo. Change it here and in the printed line if
    // the photo size or the tiling changes.
    state.counters["ms_per_tile"] = ours * 1000 / 6;
    // 4000 x 3000 output pixels are 12 MP, so a run of 6 s gives 2 MP/s.
    state.counters["output_MP_per_s"] = 4000.0 * 3000.0 / 1e6 / ours;
    if (magick > 0) state.counters["lanczos_ms"] = magick * 1000;
    std::cout << "2000x1500 at 2x: ours " << ours * 1000 << " ms (" << ours * 1000 / 6 << " ms per tile, "
              << 12.0 / ours << " output MP/s); ImageMagick Lanczos 200% " << magick * 1000 << " ms\n";
}
BENCHMARK(BM_UpscalePhoto2x)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
