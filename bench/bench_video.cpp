// export_animated_post of a 10-layer 1080 x 1920 post lasting 10 s, through
// the registry as the tool runs: frames per second of the whole call. Beside
// it, ffmpeg encodes the same frames from a PNG sequence with the same codec
// settings, and the ratio is printed.
#include "base/Uuid.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/FontRegistry.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Alternates shapes and texts: even layers are shapes (rectangles at 0, 4 and 8, ellipses at 2 and
// 6), odd ones are texts. The benchmark's fixed frame count depends on there being ten layers.
ProjectBundleIO::Contents tenLayerPost() {
    ProjectBundleIO::Contents doc;
    doc.project.canvas.width = 1080;
    doc.project.canvas.height = 1920;
    doc.project.canvas.backgroundColor = ColorValue{0.08f, 0.09f, 0.14f, 1};
    for (int i = 0; i < 10; ++i) {
        Layer layer;
        layer.id = makeUuid();
        layer.name = "Layer " + std::to_string(i);
        // Read as x, y, width and height, each layer is 20 further in on both sides than the one
        // before, so all stay centred on x = 540. The last one ends at 120 + 170 * 9 + 150 = 1800,
        // inside the 1920 canvas.
        layer.transform = LayerTransform{80.0 + 20 * i, 120.0 + 170 * i, 920.0 - 40 * i, 150, 0, false, false};
        if (i % 2 == 0) {
            ShapeContent shape;
            shape.shapeType = i % 4 == 0 ? ShapeType::rectangle : ShapeType::ellipse;
            // Only even i get here, so the channels stay within 0 to 1: at i = 8 red is 0.34 and
            // blue 0.68.
            shape.fillColor = ColorValue{0.9f - 0.07f * i, 0.4f, 0.2f + 0.06f * i, 1};
            shape.cornerRadius = 24;
            layer.content = shape;
        } else {
            TextContent text;
            text.text = "Launch day " + std::to_string(i);
            text.fontFamily = "Archivo";
            text.fontSize = 72;
            text.color = ColorValue{1, 1, 1, 1};
            layer.content = text;
        }
        doc.project.layers.push_back(layer);
    }
    return doc;
}

// Wall time of a single run, or -1 if the command exits with a non-zero status.
double secondsOf(const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_AnimatedPostTenLayers(benchmark::State& state) {
    FontRegistry::registerBundledFonts();
    const fs::path workspace = fs::temp_directory_path() / "corvane_bench_video";
    // An interrupted run may have left numbered frames behind, which the peer's image sequence
    // would pick up.
    fs::remove_all(workspace);
    fs::create_directories(workspace);
    McpToolRegistry registry(McpDocumentStore(workspace), toolCatalog());
    ProjectBundleIO::write(tenLayerPost(), McpDocumentStore(workspace).resolveDocument("post"));
    // 1.5 s of entrances (ten layers 0.1 s apart, 0.6 s each) and 8.5 s of hold: 300 frames.
    const Json arguments = {{"documents", {"post"}}, {"preset", "instagramReel"}, {"stagger", 0.1},
                            {"hold", 8.5},        {"output", "post.mp4"}};
    // Holds the time of the last iteration only, which is enough because the benchmark is
    // registered with one.
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(registry.callTool("export_animated_post", arguments));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The 300 is not read from the video: it must follow the layer count, stagger and hold. With a
    // hold of 5 the post would last 6.5 s, or 195 frames at 30 fps.
    const double fps = 300 / seconds;
    state.counters["fps"] = fps;

    // The peer: the same frames as PNGs, encoded by ffmpeg with the same settings.
    const fs::path frames = workspace / "frames";
    // ffmpeg doesn't create missing folders for its output images.
    fs::create_directories(frames);
    // Unpacking our own video gives the peer the same pictures. It runs before the peer's clock
    // starts, so it isn't counted.
    std::system(("ffmpeg -v error -y -i '" + (workspace / "post.mp4").string() + "' '" + (frames / "f%04d.png").string() +
                 "'").c_str());
    // -framerate stands before -i because it applies to the input; an image sequence would
    // otherwise be read at 25 fps.
    const double peer = secondsOf("ffmpeg -v error -y -framerate 30 -i '" + (frames / "f%04d.png").string() +
                                  "' -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p '" +
                                  (workspace / "peer.mp4").string() + "'");
    // A ratio above 1 means our call was faster: 5 s is 60 fps, and against a peer needing 2.5 s
    // (120 fps) the ratio is 0.5.
    if (peer > 0) {
        state.counters["ffmpeg_fps"] = 300 / peer;
        std::cout << "animated post: " << fps << " fps (target at least 60 on 8 cores); ffmpeg from PNGs: " << 300 / peer
                  << " fps; ratio ours/ffmpeg " << fps / (300 / peer) << "\n";
    }
    // Comes last, since both ffmpeg commands read from this folder.
    fs::remove_all(workspace);
}
BENCHMARK(BM_AnimatedPostTenLayers)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
