// What an agent waits for after editing: render_preview and export_image
// (PNG, JPEG) of a 20-layer 1080x1350 document, end to end through the tool
// registry (bundle read, composite, scale, encode, file and manifest write).
// ImageMagick re-encoding the same exported picture is the peer.
#include "base/Uuid.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/FontRegistry.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"
#include "TwentyLayerDocument.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using namespace bench;

// Both stores are built on the same folder, so the document written here as "bench" is the one the
// registry's tools find under that name. Fonts are registered before the registry exists, so they
// are in place before a tool call can render text.
struct Fixture {
    fs::path workspace;
    std::unique_ptr<McpToolRegistry> registry;
    Fixture() {
        FontRegistry::registerBundledFonts();
        workspace = fs::temp_directory_path() / "corvane_bench_tools";
        // Leftovers of an earlier run go first, so each process starts with a workspace holding
        // only the bench document.
        fs::remove_all(workspace);
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
        auto contents = twentyLayerDocument();
        ProjectBundleIO::write(contents, McpDocumentStore(workspace).resolveDocument("bench"));
    }
};

// Built on the first call and then shared by the benchmarks of this process. Call it before the
// timed loop, or the first iteration would also pay for font registration and writing the
// document.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Mean wall time of one run, shell start-up included. The first non-zero exit status ends the
// series with -1, which callers must test for before using the value as a time. `runs` must be
// above zero.
double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_RenderPreview(benchmark::State& state) {
    auto& f = fixture();
    const Json arguments = {{"document", "bench"}, {"max_dimension", state.range(0)}};
    for (auto _ : state) benchmark::DoNotOptimize(f.registry->callTool("render_preview", arguments));
}
BENCHMARK(BM_RenderPreview)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Keeps its own clock beside the library's because the mean is needed inside the function, for the
// ratio to the peer.
void exportBenchmark(benchmark::State& state, const std::string& output, const std::string& peerArguments) {
    auto& f = fixture();
    const Json arguments = {{"document", "bench"}, {"output", output}};
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("export_image", arguments));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    // The peer only encodes an already rendered picture of the same size; we
    // also read the bundle and composite 20 layers.
    const fs::path source = f.workspace / "peer-source.png";
    // Outside the timed loop, so this extra export doesn't count towards our figure.
    f.registry->callTool("export_image", {{"document", "bench"}, {"output", "peer-source.png"}});
    // convert picks its output format from the extension: "bench.jpg" becomes "peer-bench.jpg" and
    // is written as JPEG.
    const fs::path target = f.workspace / ("peer-" + output);
    const double magick = secondsOf("/usr/bin/convert '" + source.string() + "' " + peerArguments + " '" +
                                        target.string() + "' >/dev/null 2>&1", 3);
    state.counters["ours_ms"] = ours * 1000;
    // A ratio above 1 means convert took longer: 0.3 s against our 0.2 s gives 1.5. Both counters
    // are left out when convert failed.
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["convert_over_ours"] = magick / ours;
    std::cout << "export_image " << output << ": ours " << ours * 1000 << " ms end to end, convert (encode only) "
              << magick * 1000 << " ms (ratio " << magick / ours << ")\n";
}

void BM_ExportPng(benchmark::State& state) { exportBenchmark(state, "bench.png", ""); }
void BM_ExportJpeg(benchmark::State& state) { exportBenchmark(state, "bench.jpg", "-quality 85"); }
// Wall time is reported, so work done on other threads counts as waiting time too.
BENCHMARK(BM_ExportPng)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ExportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
