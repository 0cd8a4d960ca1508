// The pixel tools of image layers on a 12 MP photo, end to end through the
// tool registry (bundle read, JPEG decode, work, PNG encode, bundle write):
// auto_enhance against ImageMagick's automatic levels and gamma written as
// PNG from the same JPEG, and clone_heal along a 1,000-stamp path.
#include "base/Uuid.hpp"
#include "codecs/JpegEncoder.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 4000, kHeight = 3000;

// A dim, slightly blue photo-like picture: smooth gradients with fine noise,
// so the enhancement has levels and a cast to correct.
std::string photoJpeg() {
    // The cast comes before the multiplication, so the size is computed as size_t: 4000 * 3000 * 4
    // = 48,000,000 bytes.
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::uint32_t noise = 123456789u;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * kWidth + x) * 4;
            // With its grain of 0 to 15, red spans about 20 to 135; green reaches about 35 to 132
            // and blue 70 to 181. No channel uses the full range and blue sits highest, which is
            // the dimness and cast to be corrected. The clamps do not take effect with these
            // constants.
            p[0] = static_cast<std::uint8_t>(std::clamp(70 + 50 * std::sin(x * 0.002) + (noise >> 28), 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(80 + 45 * std::cos(y * 0.003) + (noise >> 29), 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(110 + 40 * std::sin((x + y) * 0.0015) + (noise >> 27), 0.0, 255.0));
            p[3] = 255;
        }
    RasterView view;
    view.width = kWidth;
    view.height = kHeight;
    view.rgba = rgba.data();
    view.stride = static_cast<std::size_t>(kWidth) * 4;
    return encodeJpeg(view, JpegOptions{90, false});
}

// Encodes the photo once, in the member initializer that runs before the constructor body. The
// same bytes go into photo.jpg for ImageMagick and into every document that reset() writes, so
// both sides decode identical input.
struct Fixture {
    fs::path workspace;
    std::string jpeg = photoJpeg();
    std::string layerId;
    std::unique_ptr<McpToolRegistry> registry;

    Fixture() {
        workspace = fs::temp_directory_path() / "corvane_bench_image_tools";
        fs::remove_all(workspace);
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
        std::ofstream(workspace / "photo.jpg", std::ios::binary) << jpeg;
    }

    // A fresh document holding the JPEG as its one image layer.
    void reset() {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 1080;
        contents.project.canvas.height = 810;
        Layer layer;
        // Each reset makes a new id, so callers must read layerId after reset(), not before.
        layer.id = layerId = makeUuid();
        layer.name = "Photo";
        // 1080x810 has the photo's 4:3 shape, a uniform scale of 0.27, while the asset below keeps
        // the full 4000x3000 pixels.
        layer.transform = {0, 0, 1080, 810, 0, false, false};
        ImageContent image;
        image.assetId = "PHOTO";
        layer.content = image;
        contents.project.layers.push_back(layer);
        AssetReference asset;
        asset.id = "PHOTO";
        asset.filename = "PHOTO.png";
        asset.size = {kWidth, kHeight};
        contents.project.assets.push_back(asset);
        // The key has to equal the asset's id and the layer's assetId, since that shared name ties
        // the three together.
        contents.assetPayloads["PHOTO"] = jpeg;
        // Resolved through a store on the same workspace, under the name that timeTool passes as
        // "document", so the tool call finds this bundle.
        ProjectBundleIO::write(contents, McpDocumentStore(workspace).resolveDocument("bench"));
    }
};

// Built on first use and shared by both benchmarks, so the costly photo is encoded once per
// process.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Mean wall time per run, including the start of the shell and the tool. The first failing run
// ends the measurement with -1, which a caller must rule out before using the value.
double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Times one tool call per iteration on a fresh copy of the document.
double timeTool(benchmark::State& state, const std::string& tool, const Json& extra) {
    auto& f = fixture();
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // The tool writes its result back to the document, so each iteration needs a fresh one, or
        // the second would work on an already edited photo. Writing it is excluded twice: the
        // library's timer is paused, and our own clock starts only just before the call.
        state.PauseTiming();
        f.reset();
        Json arguments = extra;
        arguments["document"] = "bench";
        arguments["layer_id"] = f.layerId;
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool(tool, arguments));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    // The lower bound of 1 avoids a division by zero if the loop ran no iteration.
    const double ours = total / static_cast<double>(std::max<std::int64_t>(n, 1));
    state.counters["ours_ms"] = ours * 1000;
    return ours;
}

void BM_AutoEnhance12MP(benchmark::State& state) {
    const double ours = timeTool(state, "auto_enhance", Json::object());
    auto& f = fixture();
    // Reads photo.jpg and writes a PNG, averaged over two runs. The conversion starts only after
    // our own iterations have finished, so the two do not compete for the processor.
    const double magick = secondsOf("convert '" + (f.workspace / "photo.jpg").string() +
                                        "' -auto-level -auto-gamma '" + (f.workspace / "peer.png").string() +
                                        "' >/dev/null 2>&1",
                                    2);
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["ours_over_convert"] = ours / magick;
    std::cout << "auto_enhance 12 MP: ours " << ours * 1000 << " ms, convert -auto-level -auto-gamma "
              << magick * 1000 << " ms (ours / convert " << ours / magick << ", target at most 0.5)\n";
}
BENCHMARK(BM_AutoEnhance12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CloneHeal1000Stamps12MP(benchmark::State& state) {
    // Brush 40 stamps every 10 px: 1,000 stamps along a 10,000 px zigzag.
    Json path = Json::array();
    for (int i = 0; i < 1000; ++i) {
        // 300 stamps make a row, and rows lie 400 px apart with odd ones 20 px lower: i = 0 gives
        // (500, 500), i = 300 gives (500, 920) and i = 999 gives (1490, 1720). x never exceeds
        // 3490, so every point lies inside the 4000x3000 photo.
        const int x = 500 + (i % 300) * 10;
        const int y = 500 + (i / 300) * 400 + ((i / 300) % 2 ? 20 : 0);
        path.push_back({x, y});
    }
    const double ours = timeTool(state, "clone_heal", {{"source", {400, 1200}}, {"path", path}});
    std::cout << "clone_heal 1,000 stamps on 12 MP: " << ours * 1000 << " ms (target at most 1500 ms)\n";
}
BENCHMARK(BM_CloneHeal1000Stamps12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
