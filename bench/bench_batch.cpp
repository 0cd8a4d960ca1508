// Batch resize: 40 photos of 4000 x 3000 into 1000 x 1000 (aspect kept)
// through BatchProcessor, beside vips thumbnail and ImageMagick mogrify on
// copies of the same files in the same run. Targets: at most 1.5x vips and
// 0.5x ImageMagick. And 60 photos of 4000 x 3000 into 1080 px, against
// vipsthumbnail run four at a time (the processor's own concurrency), both
// writing JPEG at quality 90. Target: no slower than vipsthumbnail.
#include "batch/BatchOperations.hpp"
#include "batch/BatchProcessor.hpp"
#include "codecs/ImageDecoder.hpp"
#include "render/ExportEngine.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <span>
#include <cstdlib>
#include <filesystem>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// On Linux ru_maxrss is in KiB, so 524288 reads as 512 MB. It is the highest value since the
// process started, which includes generating the photos, and it leaves out the peers because they
// run as child processes.
double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The seed shifts the patterns so that each file differs. The red cast keeps the low eight bits:
// at x 70, y 10 and seed 1 it is (10 + 31) ^ 2 = 43.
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

// A file's bytes, kept alive for the span (one file at a time).
std::span<const std::uint8_t> byteSpanOfFile(const fs::path& path) {
    // The buffer is shared by all calls, so the next call invalidates the span returned by the one
    // before.
    static std::string bytes;
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Wall time in milliseconds, or -1 when the command fails, which the ratio code tests for with ">
// 0".
double timed(const std::string& command) {
    auto t0 = Clock::now();
    int rc = std::system(command.c_str());
    auto t1 = Clock::now();
    return rc == 0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1;
}

// `count` photos of 4000 x 3000 as JPEG files p0.jpg, p1.jpg, ... in `folder`.
void writePhotos(const fs::path& folder, int count) {
    ExportSettings jpeg;
    jpeg.format = ExportFormat::jpeg;
    // Matches the Q=90 that vipsthumbnail is given, so both sides start from and write the same
    // quality.
    jpeg.quality = 90;
    for (int i = 0; i < count; ++i)
        ExportEngine().exportImage(photo(4000, 3000, i), folder / ("p" + std::to_string(i) + ".jpg"), jpeg);
}

// Milliseconds for the batch processor to resize p0.jpg ... into `output`.
double batchResizeMs(const fs::path& input, const fs::path& output, int count, std::int64_t box) {
    // With the aspect kept, the box is a limit and not the final size: 4000x3000 into 1000 gives
    // 1000x750, and into 1080 gives 1080x810.
    std::vector<BatchItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back({std::to_string(i), input / ("p" + std::to_string(i) + ".jpg"),
                         BatchResizeParams{box, box, true, BatchInterpolation::lanczos}});
    auto t0 = Clock::now();
    // Keeping the original names matters to the caller, which later looks for p0.jpg and the rest
    // in the output folder.
    BatchProcessor processor(std::move(items), {output, BatchNamingPattern::original(), true}, performBatchOperation,
                             batchSourcePixels);
    auto stream = processor.startBatch();
    // Draining the stream is what waits for the batch. The clock is read only after next() has
    // nothing more to give.
    while (stream->next()) {
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void BM_BatchResize40Photos(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("corvane-bench-batch-" + std::to_string(::getpid()));
    const fs::path input = root / "in", ours = root / "ours", vipsOut = root / "vips", magick = root / "magick";
    for (const fs::path& d : {input, ours, vipsOut, magick}) fs::create_directories(d);
    writePhotos(input, 40);
    // mogrify overwrites its input, so it works on copies and the other two still read the
    // full-size originals.
    for (const auto& e : fs::directory_iterator(input)) fs::copy_file(e.path(), magick / e.path().filename());

    double oursMs = 0, vipsMs = 0, magickMs = 0;
    for (auto _ : state) {
        oursMs = batchResizeMs(input, ours, 40, 1000);
        // Only our time, converted to seconds, is reported as the iteration's. The peers run in
        // the same pass but appear only as counters.
        state.SetIterationTime(oursMs / 1000);
        // One process per photo, one after another. The exit on failure makes a single bad file
        // fail the whole command, so timed returns -1 and not a time for partial work.
        vipsMs = timed("cd '" + input.string() + "' && for f in *.jpg; do vips thumbnail \"$f\" '" + vipsOut.string() +
                       "'/\"$f\" 1000 || exit 1; done");
        magickMs = timed("mogrify -resize 1000x1000 '" + magick.string() + "'/*.jpg");
    }
    state.counters["oursMs"] = oursMs;
    state.counters["vipsMs"] = vipsMs;
    state.counters["magickMs"] = magickMs;
    // Our time over the peer's, so smaller is better: 3000 ms against 2400 ms is 1.25. Zero means
    // that the peer failed.
    state.counters["ratioToVips"] = vipsMs > 0 ? oursMs / vipsMs : 0;
    state.counters["ratioToMagick"] = magickMs > 0 ? oursMs / magickMs : 0;
    state.counters["peakRssMB"] = peakRssMb();
    fs::remove_all(root);
}
// Must stay at one iteration: a second pass would hand mogrify the pictures it had already shrunk.
BENCHMARK(BM_BatchResize40Photos)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

void BM_BatchResize60PhotosAgainstVipsthumbnail(benchmark::State& state) {
    constexpr int kPhotos = 60;
    const fs::path root = fs::temp_directory_path() / ("corvane-bench-thumbnail-" + std::to_string(::getpid()));
    const fs::path input = root / "in", ours = root / "ours", peer = root / "vipsthumbnail";
    for (const fs::path& d : {input, ours, peer}) fs::create_directories(d);
    writePhotos(input, kPhotos);
    double oursMs = 0, peerMs = 0;
    for (auto _ : state) {
        oursMs = batchResizeMs(input, ours, kPhotos, 1080);
        state.SetIterationTime(oursMs / 1000);
        // xargs passes each file name to the inner shell as $0, and the single quotes keep the
        // outer shell from expanding it first. vipsthumbnail replaces %s with the base name, so
        // its files are named like ours.
        peerMs = timed("cd '" + input.string() + "' && ls *.jpg | xargs -P4 -n1 sh -c 'vipsthumbnail \"$0\" -s 1080 -o \"" +
                       peer.string() + "/%s.jpg[Q=90]\"'");
    }
    // Same sizes out, or the comparison means nothing.
    for (int i = 0; i < kPhotos; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        // The first probe is complete before the second file is read, which the shared buffer
        // behind byteSpanOfFile requires.
        const auto a = probeImage(byteSpanOfFile(ours / name)), b = probeImage(byteSpanOfFile(peer / name));
        // A mismatch marks the run as failed but does not leave the function, so the temporary
        // folder is still removed at the end.
        if (!a || !b || a->width != b->width || a->height != b->height) state.SkipWithError(("sizes differ for " + name).c_str());
    }
    state.counters["oursMs"] = oursMs;
    state.counters["vipsthumbnailMs"] = peerMs;
    state.counters["ratioToVipsthumbnail"] = peerMs > 0 ? oursMs / peerMs : 0;
    std::printf("batch resize of %d photos to 1080 px: ours %.0f ms, vipsthumbnail x4 %.0f ms (ratio %.2f)\n", kPhotos,
                oursMs, peerMs, peerMs > 0 ? oursMs / peerMs : 0);
    fs::remove_all(root);
}
BENCHMARK(BM_BatchResize60PhotosAgainstVipsthumbnail)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
