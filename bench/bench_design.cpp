// lint_design and score_design of the 20-layer document beside one
// render_preview of it (each text layer samples only its own frame), the
// mesh renderer against ImageMagick drawing the same radial glows, and
// add_pattern_layer end to end; apply_frame on a 12 MP photo, apply_mockup on
// a 2880x1800 screenshot and create_collage of nine 12 MP photos,
// end to end through the tool registry (bundle read, decode, draw, encode,
// bundle write). ImageMagick adding the same 2-pixel border to the same photo
// and writing the PNG is the frame's peer; the mockup's drawing, resampling
// and encoding are also timed apart.
#include "codecs/JpegEncoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "design/DeviceFrame.hpp"
#include "design/DeviceMockupEngine.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/ExportVariant.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"

#include "BenchMain.hpp"
#include "TwentyLayerDocument.hpp"
#include "render/FontRegistry.hpp"
#include "render/MeshGradient.hpp"
#include "render/PatternImage.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Runs design tools through McpToolRegistry on documents in temporary workspaces, and times some
// of the drawing and encoding steps on their own. Fixture serves the photo, mockup and collage
// benchmarks; ReviewFixture holds the 20-layer document and a blank one for the review and pattern
// benchmarks. Benchmarks that change a document write it anew with the timer paused, so an
// iteration does not start from the last one's result. Where ImageMagick is the peer, secondsOf
// runs it after the loop and a negative time means it failed. The pictures come from this
// generator, whose fixed seed gives the same noisy, opaque pixels on every run.
Bitmap photoLike(int width, int height) {
    Bitmap b(width, height);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            std::uint8_t* q = b.at(x, y);
            q[0] = static_cast<std::uint8_t>((x * 255 / width + (noise >> 28)) & 255);
            q[1] = static_cast<std::uint8_t>((y * 255 / height + (noise >> 29)) & 255);
            q[2] = static_cast<std::uint8_t>(((x + y) / 30 * 40 + (noise >> 27)) & 255);
            q[3] = 255;
        }
    return b;
}

std::string pngOf(const Bitmap& b) {
    auto bytes = encodePng(b, AlphaMode::premultiplied);
    return std::string(bytes->begin(), bytes->end());
}

// Builds a document whose only layer is one image filling the canvas. The id PHOTO ties the asset
// entry, the layer's content and the payload together and must be the same in all three.
ProjectBundleIO::Contents oneImageDocument(const std::string& payload, int width, int height) {
    ProjectBundleIO::Contents contents;
    contents.project.canvas.width = width;
    contents.project.canvas.height = height;
    AssetReference asset;
    asset.id = "PHOTO";
    asset.filename = "PHOTO.png";
    asset.originalName = "photo.png";
    asset.size = {double(width), double(height)};
    contents.project.assets.push_back(asset);
    Layer layer;
    // The apply_frame and apply_mockup arguments name this id, so a change here has to be made
    // there too.
    layer.id = "9A1B2C3D-0000-4000-8000-000000000001";
    layer.name = "Photo";
    layer.transform = {0, 0, double(width), double(height)};
    ImageContent image;
    image.assetId = "PHOTO";
    layer.content = image;
    contents.project.layers.push_back(layer);
    contents.assetPayloads["PHOTO"] = payload;
    return contents;
}

struct Fixture {
    fs::path workspace;
    std::unique_ptr<McpToolRegistry> registry;
    std::string photoPng, screenshotPng;
    Fixture() {
        workspace = fs::temp_directory_path() / "corvane_bench_design";
        // Leftovers of an earlier run are removed first, so the tools start from an empty
        // workspace.
        fs::remove_all(workspace);
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
        photoPng = pngOf(photoLike(4000, 3000));
        screenshotPng = pngOf(photoLike(2880, 1800));
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before ImageMagick reads it.
        std::ofstream(workspace / "photo.png", std::ios::binary) << photoPng;
    }
    // Writes a new one-image bundle under the name the tool will be given. It goes through the
    // same resolveDocument call on the same workspace, so no path is spelled out twice.
    void reset(const std::string& name, const std::string& payload, int width, int height) const {
        ProjectBundleIO::write(oneImageDocument(payload, width, height),
                               McpDocumentStore(workspace).resolveDocument(name));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Returns the mean seconds per run with the shell's start included, or -1 at the first non-zero
// exit status. Callers add their counters only for a positive result, and runs must not be zero.
double secondsOf(const std::string& command, int runs) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

void BM_ApplyFrame12MP(benchmark::State& state) {
    auto& f = fixture();
    const Json arguments = {{"document", "frame"}, {"layer_id", "9A1B2C3D-0000-4000-8000-000000000001"},
                            {"frame_id", "simple-thin-black"}};
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        // Writing the 12 MP bundle is setup, so the library's timer is stopped for it. The
        // separate clock below starts after the reset for the same reason.
        state.PauseTiming();
        f.reset("frame", f.photoPng, 4000, 3000);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("apply_frame", arguments));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    // The peer reads the PNG that the fixture saved and writes another PNG, so it too pays for
    // decoding and encoding.
    const double magick = secondsOf("/usr/bin/convert '" + (f.workspace / "photo.png").string() +
                                        "' -bordercolor black -border 2 '" + (f.workspace / "peer.png").string() +
                                        "' >/dev/null 2>&1",
                                    3);
    state.counters["ours_ms"] = ours * 1000;
    // The comma joins the two assignments into one statement, so both depend on the test.
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["convert_over_ours"] = magick / ours;
    // This line is printed even when the command failed, and then shows -1000 ms and a negative
    // ratio.
    std::cout << "apply_frame 12 MP: ours " << ours * 1000 << " ms end to end, convert " << magick * 1000
              << " ms (convert / ours " << magick / ours << ", target at least 2)\n";
}
BENCHMARK(BM_ApplyFrame12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Takes the first entry of the device list, so the mockup benchmarks follow that list's order, and
// the list must not be empty.
const DeviceFrame& macBook() { return DeviceFrame::all().front(); }

void BM_ApplyMockupMacBook(benchmark::State& state) {
    auto& f = fixture();
    const Json arguments = {{"document", "mockup"}, {"layer_id", "9A1B2C3D-0000-4000-8000-000000000001"},
                            {"device_id", macBook().id}};
    for (auto _ : state) {
        state.PauseTiming();
        // The screenshot is put back each time, since the tool would otherwise be given the
        // document it has already changed.
        f.reset("mockup", f.screenshotPng, 2880, 1800);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.registry->callTool("apply_mockup", arguments));
    }
}
BENCHMARK(BM_ApplyMockupMacBook)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The parts of a mockup: drawing the body and the overlay,
void BM_MockupDrawing(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(DeviceMockupEngine::bodyImage(macBook()));
        benchmark::DoNotOptimize(DeviceMockupEngine::overlayImage(macBook()));
    }
}
BENCHMARK(BM_MockupDrawing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// resampling the screenshot onto the screen,
void BM_MockupResampling(benchmark::State& state) {
    // Made before the loop, so only the resize is measured.
    const Bitmap screenshot = photoLike(2880, 1800);
    const PathRect& s = macBook().screenInset;
    for (auto _ : state) benchmark::DoNotOptimize(aspectFillResize(screenshot, s.width, s.height));
}
BENCHMARK(BM_MockupResampling)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A 3 x 3 collage of nine 12 MP JPEGs and its preview, against ImageMagick
// montaging the same files into 682 px cells. The collage keeps the files'
// bytes and decodes one photo at a time; the peak resident size shows it.
void BM_CreateCollage3x3(benchmark::State& state) {
    auto& f = fixture();
    Json paths = Json::array();
    // Collects the same nine paths as the JSON array, but as quoted shell words for the montage
    // command.
    std::string files;
    {
        // The inner block frees the photo's 48,000,000 bytes of pixels before the timed loop
        // begins.
        const Bitmap photo = photoLike(4000, 3000);
        RasterView view;
        view.width = photo.width;
        view.height = photo.height;
        view.rgba = photo.pixels.data();
        view.stride = static_cast<std::size_t>(photo.width) * 4;
        // The generator sets every alpha to 255, and for opaque pixels premultiplied and straight
        // values are the same.
        view.premultiplied = true;
        const std::string jpeg = encodeJpeg(view, JpegOptions{});
        // One JPEG is written under nine names, so the tool gets nine separate files while the
        // picture is encoded only once.
        for (int i = 0; i < 9; ++i) {
            const fs::path path = f.workspace / ("collage" + std::to_string(i) + ".jpg");
            std::ofstream(path, std::ios::binary) << jpeg;
            paths.push_back(path.string());
            // The leading space separates the words, which is why the command below joins files
            // straight onto the program's name.
            files += " '" + path.string() + "'";
        }
    }
    const Json collage = {{"document", "collage"}, {"template_id", "grid-3x3"}, {"image_paths", paths}};
    const Json preview = {{"document", "collage"}};
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("create_collage", collage));
        // The preview is timed together with the collage, so the drawing of the nine photos is
        // part of our figure.
        benchmark::DoNotOptimize(f.registry->callTool("render_preview", preview));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    // Three cells of 682 make a 2046-pixel square. One run is enough here, as a single montage
    // already reads nine 12 MP files.
    const double magick = secondsOf("/usr/bin/montage" + files + " -tile 3x3 -geometry 682x682+0+0 '" +
                                        (f.workspace / "montage.png").string() + "' >/dev/null 2>&1",
                                    1);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in KiB on Linux and records the highest value since the process started.
    // Benchmarks that ran earlier count towards it, so run this one alone to judge the collage's
    // own memory.
    const double peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["ours_ms"] = ours * 1000;
    state.counters["peakRssMB"] = peakMb;
    if (magick > 0) state.counters["montage_ms"] = magick * 1000, state.counters["montage_over_ours"] = magick / ours;
    std::cout << "create_collage 3x3 of 12 MP JPEGs + render_preview: ours " << ours * 1000 << " ms, montage "
              << magick * 1000 << " ms (montage / ours " << magick / ours << ", target at least 3); peak RSS "
              << peakMb << " MB\n";
}
BENCHMARK(BM_CreateCollage3x3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// and encoding the three new pictures.
void BM_MockupEncoding(benchmark::State& state) {
    // The three pictures are drawn once before the loop, which leaves only PNG encoding in the
    // measured time.
    const Bitmap body = *DeviceMockupEngine::bodyImage(macBook());
    const Bitmap overlay = *DeviceMockupEngine::overlayImage(macBook());
    const PathRect& s = macBook().screenInset;
    const Bitmap screen = aspectFillResize(photoLike(2880, 1800), s.width, s.height);
    for (auto _ : state)
        for (const Bitmap* b : {&body, &overlay, &screen})
            benchmark::DoNotOptimize(encodePng(*b, AlphaMode::premultiplied));
}
BENCHMARK(BM_MockupEncoding)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// ---- design review, meshes and patterns ---------------------------------------------

struct ReviewFixture {
    fs::path workspace;
    std::unique_ptr<McpToolRegistry> registry;
    ReviewFixture() {
        // Fonts are registered before any tool runs, because the 20-layer document contains text
        // to be measured and drawn.
        FontRegistry::registerBundledFonts();
        workspace = fs::temp_directory_path() / "corvane_bench_review";
        fs::remove_all(workspace);
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
        // The review tools use this document and the pattern benchmark writes only to the blank
        // one, so neither disturbs the other.
        ProjectBundleIO::write(bench::twentyLayerDocument(), McpDocumentStore(workspace).resolveDocument("bench"));
        ProjectBundleIO::Contents blank;
        blank.project.canvas.width = 1080;
        blank.project.canvas.height = 1350;
        ProjectBundleIO::write(blank, McpDocumentStore(workspace).resolveDocument("blank"));
    }
};

ReviewFixture& reviewFixture() {
    static ReviewFixture f;
    return f;
}

// The tool's mean time over the runs, and the same for one full-size
// render_preview of the same document in the same run.
void reviewBenchmark(benchmark::State& state, const std::string& tool) {
    auto& f = reviewFixture();
    const Json arguments = {{"document", "bench"}};
    const Json preview = {{"document", "bench"}, {"max_dimension", 1350}};
    // Without this untimed call the first iteration would also pay for one-time loading and raise
    // the mean.
    f.registry->callTool(tool, arguments);  // fonts and decoded photo warm
    double ours = 0, render = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool(tool, arguments));
        // One reading ends the tool's time and starts the preview's, so nothing falls between the
        // two. The library's own time covers both calls, which is why the counters report them
        // apart.
        auto middle = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("render_preview", preview));
        ours += std::chrono::duration<double>(middle - start).count();
        render += std::chrono::duration<double>(std::chrono::steady_clock::now() - middle).count();
        ++n;
    }
    state.counters[tool + "_ms"] = ours / static_cast<double>(n) * 1000;
    state.counters["render_preview_ms"] = render / static_cast<double>(n) * 1000;
    // Both sums cover the same n iterations, so their ratio equals the ratio of the means.
    state.counters["over_render"] = ours / render;
    std::cout << tool << ": " << ours / static_cast<double>(n) * 1000 << " ms, render_preview "
              << render / static_cast<double>(n) * 1000 << " ms (ratio " << ours / render << ", target <= 2)\n";
}
void BM_LintDesign(benchmark::State& state) { reviewBenchmark(state, "lint_design"); }
void BM_ScoreDesign(benchmark::State& state) { reviewBenchmark(state, "score_design"); }
BENCHMARK(BM_LintDesign)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ScoreDesign)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first colour is the base that magickMesh paints under the glows. Both renderers are given
// this same list.
const std::vector<ColorValue> meshDefaults = {
    {0.06f, 0.09f, 0.16f, 1}, {0.08f, 0.78f, 0.56f, 1}, {0.15f, 0.49f, 0.98f, 1}, {0.49f, 0.23f, 0.93f, 1}};

// Scales components from 0..1 to percentages, so 0.49 becomes about 49%. Alpha stays a fraction,
// as the srgba notation expects.
std::string magickColor(const ColorValue& c, double alpha) {
    return "srgba(" + std::to_string(c.r * 100) + "%," + std::to_string(c.g * 100) + "%," + std::to_string(c.b * 100) +
           "%," + std::to_string(alpha) + ")";
}

// The same base colour and four radial glows drawn by ImageMagick, the
// picture left in memory (no file written).
std::string magickMesh(int width, int height) {
    std::string command = "/usr/local/bin/convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                          " xc:'" + magickColor(meshDefaults[0], 1) + "'";
    // The glows come from meshGlows with the same arguments that meshGradientImage gets, so both
    // draw the same layout.
    for (const MeshGlow& glow : meshGlows(meshDefaults, 1, false, width, height)) {
        // Each glow is a picture of its own, fading from its colour to the same colour at alpha 0,
        // and is composited before the next one is made. The escaped parentheses reach ImageMagick
        // instead of being read by the shell. The vertical centre is flipped: on a height of 1350,
        // a centerY of 300 becomes 1050.
        command += " \\( -size " + std::to_string(width) + "x" + std::to_string(height) +
                   " -define gradient:center=" + std::to_string(glow.centerX) + "," +
                   std::to_string(height - glow.centerY) + " -define gradient:radii=" + std::to_string(glow.radius) +
                   "," + std::to_string(glow.radius) + " 'radial-gradient:" + magickColor(glow.color, 1) + "-" +
                   magickColor(glow.color, 0) + "' \\) -composite";
    }
    return command + " null: >/dev/null 2>&1";
}

void BM_MeshGradientImage(benchmark::State& state) {
    // The argument 1080 stands for the 1080 x 1350 canvas, and any other value gives a square, so
    // 4096 is drawn as 4096 x 4096.
    const int side = static_cast<int>(state.range(0)), width = side == 1080 ? 1080 : side,
              height = side == 1080 ? 1350 : side;
    double ours = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(meshGradientImage(meshDefaults, 1, false, width, height));
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++n;
    }
    ours /= static_cast<double>(n);
    // Run after the loop, so the external process adds nothing to the times measured for our
    // renderer.
    const double magick = secondsOf(magickMesh(width, height), 2);
    state.counters["ours_ms"] = ours * 1000;
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["convert_over_ours"] = magick / ours;
    std::cout << "meshGradientImage " << width << "x" << height << ": ours " << ours * 1000 << " ms, convert "
              << magick * 1000 << " ms (ratio " << magick / ours << ", target >= 3)\n";
}
BENCHMARK(BM_MeshGradientImage)->Arg(1080)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// add_pattern_layer end to end: bundle read, draw, PNG, bundle write. The
// document is reset each run so the bundle does not grow.
void BM_AddPatternLayerGrid(benchmark::State& state) {
    auto& f = reviewFixture();
    const Json arguments = {{"document", "blank"}, {"pattern", "grid"}};
    ProjectBundleIO::Contents blank;
    blank.project.canvas.width = 1080;
    blank.project.canvas.height = 1350;
    // The path is resolved once, outside the loop, and must name the document given in the
    // arguments.
    const fs::path bundle = McpDocumentStore(f.workspace).resolveDocument("blank");
    for (auto _ : state) {
        state.PauseTiming();
        // Written while the timer is paused, so the tool's own bundle write is measured but this
        // one is not.
        ProjectBundleIO::write(blank, bundle);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.registry->callTool("add_pattern_layer", arguments));
    }
}
BENCHMARK(BM_AddPatternLayerGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// The largest dots pattern accepted: 20 million dots on a 100 MP frame.
void BM_LargestDotsPattern(benchmark::State& state) {
    // A grid of this spacing has one element per spacing squared: 100,000,000 pixels over 20
    // million dots gives 5, and a spacing of about 2.236. The tiny addition keeps rounding from
    // pushing the count above maxPatternElements.
    const double spacing = std::sqrt(10000.0 * 10000.0 / maxPatternElements) + 1e-9;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            patternImage(PatternKind::dots, 10000, 10000, spacing, 0.8, ColorValue{1, 1, 1, 0.08f}));
}
// A single iteration is enough for a 100 MP picture, whose pixels alone take 400 MB at four bytes
// each.
BENCHMARK(BM_LargestDotsPattern)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN();
