// PNG and JPEG export of a 12 MP picture, against vips and ImageMagick
// writing the same pixels to the same format in the same run.
#include "render/ExportEngine.hpp"

#include "imagecore/RenderMemory.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace corvane {
namespace {

constexpr int kWidth = 4000, kHeight = 3000;
// Feeds our settings(), the vips Q option and ImageMagick's -quality, so the three JPEG encoders
// are asked for the same nominal quality.
constexpr int kJpegQuality = 75;
constexpr int kPngLevel = 6;  // ours always writes level 6

// The first call picks and creates the folder, and the static keeps that choice for the whole run.
// /dev/shm is memory-backed on Linux, so where it exists, disk speed stays out of the timings of
// both our exports and the peers'. main() removes the folder at the end.
std::filesystem::path workFolder() {
    static const std::filesystem::path dir = [] {
        std::filesystem::path base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        auto d = base / "corvane_bench_export";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A photo-like picture: smooth gradients with some grain.
const Bitmap& picture() {
    static const Bitmap bitmap = [] {
        Bitmap b(kWidth, kHeight);
        std::uint32_t noise = 12345;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Unsigned arithmetic wraps modulo 2^32, and the fixed seed gives the same grain
                // in every run. Only the top bits are used: >> 28 yields 0 to 15, >> 29 yields 0
                // to 7 and >> 27 yields 0 to 31.
                noise = noise * 1664525u + 1013904223u;
                std::uint8_t* q = b.at(x, y);
                q[0] = static_cast<std::uint8_t>((x * 255 / kWidth + (noise >> 28)) & 255);
                q[1] = static_cast<std::uint8_t>((y * 255 / kHeight + (noise >> 29)) & 255);
                // The integer division comes first, so blue rises by 40 every 30 pixels along the
                // diagonal and wraps: at x + y = 210 it is 7 * 40 = 280, which the mask turns into
                // 24 before grain. The jumps give the encoders some hard edges as well.
                q[2] = static_cast<std::uint8_t>(((x + y) / 30 * 40 + (noise >> 27)) & 255);
                q[3] = 255;
            }
        return b;
    }();
    return bitmap;
}

// The same pixels for the peers: PPM for ImageMagick, vips' own format for vips.
const std::filesystem::path& peerInput(bool vipsFormat) {
    // Must stay declared before v, whose initializer reads this path. Both files are written on
    // the first call whichever format is asked for, and later calls just return the paths.
    static const std::filesystem::path ppm = [] {
        auto p = workFolder() / "in.ppm";
        std::ofstream out(p, std::ios::binary);
        out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
        const Bitmap& b = picture();
        // A PPM row is three bytes per pixel without padding, 12,000 bytes here. Alpha can be
        // dropped because picture() sets it to 255 everywhere.
        std::string row(static_cast<std::size_t>(kWidth) * 3, '\0');
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) row[static_cast<std::size_t>(x * 3 + c)] = static_cast<char>(b.at(x, y)[c]);
            out.write(row.data(), static_cast<std::streamsize>(row.size()));
        }
        return p;
    }();
    static const std::filesystem::path v = [] {
        auto p = workFolder() / "in.v";
        std::system(("vips copy " + ppm.string() + " " + p.string()).c_str());
        return p;
    }();
    return vipsFormat ? v : ppm;
}

ExportSettings settings(ExportFormat format) {
    ExportSettings s;
    s.format = format;
    s.quality = kJpegQuality;
    s.colorProfile = ColorProfileType::sRGB;
    return s;
}

// Times the in-process export, overwriting one file on each iteration. The picture is fetched
// before the loop so that building it is not timed, and the size is read after the loop, when the
// last export is on disk.
void ours(benchmark::State& state, ExportFormat format) {
    const Bitmap& b = picture();
    ExportEngine engine;
    const auto out = workFolder() / ("ours." + std::string(fileExtension(format)));
    for (auto _ : state) benchmark::DoNotOptimize(engine.exportImage(b, out, settings(format)));
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(out)) / 1e6;
}

// Runs the command once untimed, which shows whether the tool works and warms the file caches. The
// timed runs then measure the wall time of std::system, including the start of the shell and the
// tool. The work happens in a child process, so the time is handed over by hand and each
// registration needs UseManualTime().
void peer(benchmark::State& state, const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("peer tool failed");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(command.c_str());
        const auto end = std::chrono::steady_clock::now();
        if (rc != 0) state.SkipWithError("peer tool failed");
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

// vips takes save options in brackets after the file name, so the target "peer.jpg[Q=75]" writes
// peer.jpg.
std::string vipsCommand(const char* target) {
    return "vips copy " + peerInput(true).string() + " " + (workFolder() / target).string();
}
// The options stand between input and output because ImageMagick applies them to the image already
// read, before it is written.
std::string magickCommand(const std::string& options, const char* target) {
    return "convert " + peerInput(false).string() + " " + options + " " + (workFolder() / target).string();
}

// Collects each run's mean wall time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    // Stores seconds per iteration under the full run name and leaves out aggregate rows such as
    // mean or stddev. With repetitions the names are equal, so the last one stays. The call to the
    // base class keeps the usual console table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    using namespace corvane;
    keepRenderMemoryInHeap();  // as the server does
    const std::string q = std::to_string(kJpegQuality), level = std::to_string(kPngLevel);
    benchmark::RegisterBenchmark("jpeg/ours", ours, ExportFormat::jpeg)->Unit(benchmark::kMillisecond)->MinTime(2);
    // The command string is built at registration, so the picture and both peer input files are
    // made here, before any benchmark runs and even if a filter later leaves the peers out.
    benchmark::RegisterBenchmark("jpeg/vips", peer, vipsCommand(("peer.jpg[Q=" + q + "]").c_str()))
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("jpeg/imagemagick", peer, magickCommand("-quality " + q, "peer.jpg"))
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("png/ours", ours, ExportFormat::png)->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("png/vips", peer, vipsCommand(("peer.png[compression=" + level + "]").c_str()))
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
    // vips leaves PNG rows unfiltered by default; this run filters them as libpng's default does.
    benchmark::RegisterBenchmark("png/vips_filter_all", peer,
                                 vipsCommand(("peer_all.png[compression=" + level + ",filter=all]").c_str()))
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);
    benchmark::RegisterBenchmark("png/imagemagick", peer,
                                 magickCommand("-define png:compression-level=" + level, "peer.png"))
        ->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Run names carry suffixes such as "/min_time:2.000/manual_time"; match the prefix.
    auto find = [&](const std::string& prefix) -> double {
        // The added "/" matters: a bare prefix test would let "png/vips" also match
        // "png/vips_filter_all/...". A result of 0 means that the run did not take place, for
        // example because of a filter, and the loop below skips it.
        for (const auto& [name, secs] : reporter.seconds)
            if (name == prefix || name.rfind(prefix + "/", 0) == 0) return secs;
        return 0;
    };
    for (const char* format : {"jpeg", "png"}) {
        const std::string f = format;
        const double mine = find(f + "/ours");
        if (mine <= 0) continue;
        // There is no jpeg/vips_filter_all run, so that pairing finds 0 and prints nothing.
        for (const char* peerName : {"vips", "vips_filter_all", "imagemagick"}) {
            const double theirs = find(f + "/" + peerName);
            if (theirs <= 0) continue;
            // Below 1 means ours is faster: 0.12 s against 0.15 s prints 0.80, with 120.0 ms and
            // 150.0 ms.
            std::printf("%s: ours / %s = %.2f (ours %.1f ms, %s %.1f ms)\n", format, peerName, mine / theirs,
                        mine * 1e3, peerName, theirs * 1e3);
        }
    }
    // Sizes are shown beside the ratios because a faster encoder may simply compress less. They
    // have to be read before the folder is removed below.
    for (const char* file : {"ours.jpeg", "peer.jpg", "ours.png", "peer.png", "peer_all.png"}) {
        const auto path = workFolder() / file;
        if (std::filesystem::exists(path))
            std::printf("%s: %.2f MB\n", file, static_cast<double>(std::filesystem::file_size(path)) / 1e6);
    }
    benchmark::Shutdown();
    std::filesystem::remove_all(workFolder());
    return 0;
}
