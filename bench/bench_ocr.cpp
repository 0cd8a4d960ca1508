// What text removal costs: recognising a phone screenshot of 40 lines beside
// the tesseract command on the same PNG, and inpaint_layer with auto_text on
// that screenshot (recognition, fill, PNG encode and bundle write).
#include "BenchMain.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/TextRegionDetector.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/DesignEngine.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include <nlohmann/json.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// A 1170 x 2532 screenshot with 40 lines of 30 px text, and its PNG on disk.
struct Screenshot {
    Bitmap pixels;
    std::string png;
    fs::path path;
};

const Screenshot& screenshot() {
    static const Screenshot shot = [] {
        const int width = 1170, height = 2532;
        DesignEngine design;
        Image picture = crop(constantColor(ColorValue{1, 1, 1, 1}), Rect::fromXYWH(0, 0, width, height));
        const char* words[] = {"Inbox", "Meeting", "Budget", "Review", "Design", "Planning", "Notes", "Release"};
        for (int row = 0; row < 40; ++row) {
            TextContent text;
            text.text = std::string(words[row % 8]) + " item " + std::to_string(row + 1) + " for the team";
            text.fontFamily = "DejaVu Sans";
            text.fontSize = 30;
            text.color = ColorValue{0, 0, 0, 1};
            std::optional<Bitmap> bitmap = design.drawTextLayer(text, width - 80, 44);
            if (!bitmap) continue;
            Image layer = imageFromBitmap(std::move(*bitmap), AlphaMode::premultiplied);
            picture = sourceOver(layer.translated(40, height - (40 + row * 62.0) - layer.extent().height()), picture);
        }
        Screenshot out;
        out.pixels = RenderContext().render(picture, PixelRect{0, 0, width, height}, AlphaMode::straight);
        auto png = encodePng(out.pixels, AlphaMode::straight);
        out.png.assign(png->begin(), png->end());
        out.path = fs::temp_directory_path() / "corvane_bench_ocr_screenshot.png";
        std::ofstream(out.path, std::ios::binary) << out.png;
        return out;
    }();
    return shot;
}

void BM_RecognizeScreenshot(benchmark::State& state) {
    const Screenshot& shot = screenshot();
    TextRecognizer recognizer;
    std::size_t lines = TextRegionDetector::recognizeText(shot.pixels, recognizer, std::nullopt).size();  // loads the engine
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        lines = TextRegionDetector::recognizeText(shot.pixels, recognizer, std::nullopt).size();
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    // Same language, engine and page segmentation as the recogniser.
    const double peer = secondsOf("tesseract '" + shot.path.string() + "' - -l eng --oem 1 --psm 3 >/dev/null 2>&1", 2);
    state.counters["ours_ms"] = ours * 1000;
    state.counters["lines"] = static_cast<double>(lines);
    if (peer > 0) state.counters["tesseract_ms"] = peer * 1000, state.counters["ours_over_tesseract"] = ours / peer;
    std::cout << "recognise 1170x2532 screenshot: ours " << ours * 1000 << " ms (" << lines << " lines; target at most 1500), "
              << "tesseract " << peer * 1000 << " ms, ratio " << ours / peer << " (target at most 1.1)\n";
}
BENCHMARK(BM_RecognizeScreenshot)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_InpaintLayerAutoText(benchmark::State& state) {
    const Screenshot& shot = screenshot();
    const fs::path workspace = fs::temp_directory_path() / ("corvane_bench_ocr_" + makeUuid());
    fs::create_directories(workspace);
    ProjectBundleIO::Contents contents;
    contents.project.canvas.width = 1170;
    contents.project.canvas.height = 2532;
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Screenshot";
    layer.transform.width = 1170;
    layer.transform.height = 2532;
    ImageContent content;
    content.assetId = "a1";
    layer.content = content;
    contents.project.layers = {layer};
    AssetReference asset;
    asset.id = "a1";
    asset.filename = "a1.png";
    asset.originalName = "shot.png";
    asset.size = {1170, 2532};
    asset.fileSize = static_cast<std::int64_t>(shot.png.size());
    contents.project.assets = {asset};
    contents.assetPayloads = {{"a1", shot.png}};
    McpToolRegistry registry{McpDocumentStore(workspace), toolCatalog()};
    const Json arguments = {{"document", "shot"}, {"layer_id", layer.id}, {"auto_text", true}};
    double total = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ProjectBundleIO::write(contents, workspace / "shot.corvane");
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(registry.callTool("inpaint_layer", arguments));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    total /= static_cast<double>(n);
    state.counters["ms"] = total * 1000;
    std::cout << "inpaint_layer auto_text on the 1170x2532 screenshot: " << total * 1000 << " ms (target at most 3000)\n";
    fs::remove_all(workspace);
}
BENCHMARK(BM_InpaintLayerAutoText)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
