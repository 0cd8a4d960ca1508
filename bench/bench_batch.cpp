// Batch resize: 40 photos of 4000 x 3000 into 1000 x 1000 (aspect kept)
// through BatchProcessor, beside vips thumbnail and ImageMagick mogrify on
// copies of the same files in the same run. Targets: at most 1.5x vips and
// 0.5x ImageMagick.
#include "batch/BatchOperations.hpp"
#include "batch/BatchProcessor.hpp"
#include "render/ExportEngine.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Bitmap photo(int w, int h, int seed) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>((x / 7 + seed * 31) ^ (y / 5));
            p[1] = static_cast<std::uint8_t>((y * 3 + x / 11 + seed) & 255);
            p[2] = static_cast<std::uint8_t>(((x + y) / 13 + seed * 7) & 255);
            p[3] = 255;
        }
    return b;
}

double timed(const std::string& command) {
    auto t0 = Clock::now();
    int rc = std::system(command.c_str());
    auto t1 = Clock::now();
    return rc == 0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

void BM_BatchResize40Photos(benchmark::State& state) {
    const fs::path root = fs::temp_directory_path() / ("corvane-bench-batch-" + std::to_string(::getpid()));
    const fs::path input = root / "in", ours = root / "ours", vipsOut = root / "vips", magick = root / "magick";
    for (const fs::path& d : {input, ours, vipsOut, magick}) fs::create_directories(d);
    ExportSettings jpeg;
    jpeg.format = ExportFormat::jpeg;
    jpeg.quality = 90;
    for (int i = 0; i < 40; ++i) ExportEngine().exportImage(photo(4000, 3000, i), input / ("p" + std::to_string(i) + ".jpg"), jpeg);
    for (const auto& e : fs::directory_iterator(input)) fs::copy_file(e.path(), magick / e.path().filename());

    double oursMs = 0, vipsMs = 0, magickMs = 0;
    for (auto _ : state) {
        std::vector<BatchItem> items;
        for (int i = 0; i < 40; ++i)
            items.push_back({std::to_string(i), input / ("p" + std::to_string(i) + ".jpg"),
                             BatchResizeParams{1000, 1000, true, BatchInterpolation::lanczos}});
        auto t0 = Clock::now();
        BatchProcessor processor(std::move(items), {ours, BatchNamingPattern::original(), true}, performBatchOperation,
                                 batchSourcePixels);
        auto stream = processor.startBatch();
        while (stream->next()) {
        }
        oursMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.SetIterationTime(oursMs / 1000);
        vipsMs = timed("cd '" + input.string() + "' && for f in *.jpg; do vips thumbnail \"$f\" '" + vipsOut.string() +
                       "'/\"$f\" 1000 || exit 1; done");
        magickMs = timed("mogrify -resize 1000x1000 '" + magick.string() + "'/*.jpg");
    }
    state.counters["oursMs"] = oursMs;
    state.counters["vipsMs"] = vipsMs;
    state.counters["magickMs"] = magickMs;
    state.counters["ratioToVips"] = vipsMs > 0 ? oursMs / vipsMs : 0;
    state.counters["ratioToMagick"] = magickMs > 0 ? oursMs / magickMs : 0;
    state.counters["peakRssMB"] = peakRssMb();
    fs::remove_all(root);
}
BENCHMARK(BM_BatchResize40Photos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
