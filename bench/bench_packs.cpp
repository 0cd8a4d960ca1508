// The "App Store Screenshots" pack of a 1290x2796 document through the tool
// registry (bundle read, one render, five cover-crop resizes, five PNGs and
// the manifest), against ImageMagick making the same five cover-crop PNGs
// from the same render in the same run.
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;

struct Fixture {
    fs::path workspace;
    std::unique_ptr<McpToolRegistry> registry;
    Fixture() {
        workspace = fs::temp_directory_path() / "corvane_bench_packs";
        fs::remove_all(workspace);
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 1290;
        contents.project.canvas.height = 2796;
        contents.project.canvas.backgroundColor = ColorValue{0.1f, 0.3f, 0.6f, 1};
        for (int i = 0; i < 6; ++i) {
            Layer layer;
            layer.id = "7F3E2D1C-0000-4000-8000-00000000000" + std::to_string(i);
            layer.name = "Card " + std::to_string(i);
            layer.transform = {90.0 + 40 * i, 200.0 + 400 * i, 1000, 300, 3.0 * i};
            ShapeContent shape;
            shape.shapeType = ShapeType::rectangle;
            shape.fillColor = ColorValue{0.9f, 0.2f + 0.1f * static_cast<float>(i), 0.3f, 0.9f};
            shape.cornerRadius = 40;
            layer.content = shape;
            contents.project.layers.push_back(layer);
        }
        ProjectBundleIO::write(contents, workspace / "screens.corvane");
    }
};

void BM_AppStoreScreenshotsPack(benchmark::State& state) {
    static Fixture f;
    const Json arguments = {{"document", "screens"}, {"preset", "App Store Screenshots"}};
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("export_platform_pack", arguments));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);

    // The peer starts from the same render, written once outside its timing.
    f.registry->callTool("export_platform_pack",
                         {{"document", "screens"}, {"output_dir", "source"},
                          {"variants", {{{"width", 1290}, {"height", 2796}, {"suffix", "-render"}}}}});
    const fs::path source = f.workspace / "source/export-render.png";
    const std::pair<int, int> sizes[] = {{2880, 1800}, {1280, 800}, {1320, 2868}, {1290, 2796}, {2064, 2752}};
    const auto start = std::chrono::steady_clock::now();
    int runs = 0;
    for (; runs < 2; ++runs)
        for (const auto& [w, h] : sizes) {
            const std::string size = std::to_string(w) + "x" + std::to_string(h);
            const std::string command = "/usr/bin/convert '" + source.string() + "' -resize " + size +
                                        "^ -gravity center -extent " + size + " '" +
                                        (f.workspace / ("peer-" + size + ".png")).string() + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) {
                state.SkipWithError("convert failed");
                return;
            }
        }
    const double magick = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
    state.counters["ours_ms"] = ours * 1000;
    state.counters["convert_ms"] = magick * 1000;
    state.counters["ours_over_convert"] = ours / magick;
    std::cout << "App Store Screenshots pack: ours " << ours * 1000 << " ms end to end, convert " << magick * 1000
              << " ms (ours / convert " << ours / magick << ", target at most 0.5)\n";
}
BENCHMARK(BM_AppStoreScreenshotsPack)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN();
