// A 10000 x 10000 poster: a photo stretched over the canvas, an 8000 x 8000
// ellipse with a wide drop shadow and a 2000-pt headline, rendered and
// encoded as JPEG the way export_image does (and written as PNG by the
// export encoder, the format that costs most at this size), beside the same layers scaled
// onto 1080 x 1350 so the growth with the pixel count shows. Each case runs
// in a process of its own (--benchmark_filter) for its peak RSS to be its own.
#include "codecs/ColorProfiles.hpp"
#include "codecs/JpegEncoder.hpp"
#include "render/ExportEngine.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/ImageEngine.hpp"
#include "render/DocumentRender.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace corvane {
namespace {

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string photoJpeg(int w, int h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            const int n = ((x * 7 + y * 13) ^ (x >> 3)) & 15;
            p[0] = static_cast<std::uint8_t>(std::clamp(60.0 + 150.0 * x / w + n, 0.0, 255.0));
            p[1] = static_cast<std::uint8_t>(std::clamp(90 + 100 * std::sin(6.0 * y / h) + n, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(200 - 120.0 * y / h + n, 0.0, 255.0));
            p[3] = 255;
        }
    RasterView view;
    view.width = w;
    view.height = h;
    view.rgba = rgba.data();
    view.stride = static_cast<std::size_t>(w) * 4;
    return encodeJpeg(view, JpegOptions{});
}

// The poster's layers on a canvas of w x h: sizes are fractions of the 10000 px side.
ProjectBundleIO::Contents poster(int w, int h, double shadowBlur) {
    const double s = std::min(w, h) / 10000.0;
    ProjectBundleIO::Contents doc;
    doc.project.canvas.width = w;
    doc.project.canvas.height = h;
    doc.project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    doc.assetPayloads["PHOTO"] = photoJpeg(4000, 3000);

    Layer photo;
    photo.id = "00000000-0000-4000-8000-000000000001";
    photo.transform = LayerTransform{0, 0, double(w), double(h), 0, false, false};
    ImageContent pc;
    pc.assetId = "PHOTO";
    photo.content = pc;
    doc.project.layers.push_back(photo);

    Layer ellipse;
    ellipse.id = "00000000-0000-4000-8000-000000000002";
    ellipse.transform = LayerTransform{(w - 8000 * s) / 2, (h - 8000 * s) / 2, 8000 * s, 8000 * s, 0, false, false};
    ShapeContent ec;
    ec.shapeType = ShapeType::ellipse;
    ec.fillColor = ColorValue{0.9f, 0.3f, 0.2f, 1};
    if (shadowBlur > 0) ec.shadow = LayerShadow{shadowBlur * s, 0.5, 0, 100 * s, std::nullopt};
    ellipse.content = ec;
    doc.project.layers.push_back(ellipse);

    Layer text;
    text.id = "00000000-0000-4000-8000-000000000003";
    text.transform = LayerTransform{500 * s, 500 * s, 9000 * s, 2600 * s, 0, false, false};
    TextContent tc;
    tc.text = "Big Sale";
    tc.fontFamily = "Archivo";
    tc.fontSize = static_cast<float>(2000 * s);
    tc.color = ColorValue{0.05f, 0.05f, 0.1f, 1};
    text.content = tc;
    doc.project.layers.push_back(text);
    return doc;
}

void renderAndEncode(benchmark::State& state, int w, int h, double shadowBlur) {
    FontRegistry::registerBundledFonts();
    const ProjectBundleIO::Contents doc = poster(w, h, shadowBlur);
    DesignEngine design;
    ImageEngine engine;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Image image = renderDocument(doc, design, engine);
        const Bitmap pixels = RenderContext().render(image, PixelRect{0, 0, w, h}, AlphaMode::straight);
        RasterView view;
        view.width = pixels.width;
        view.height = pixels.height;
        view.rgba = pixels.pixels.data();
        view.stride = static_cast<std::size_t>(pixels.width) * 4;
        bytes = encodeJpeg(view, JpegOptions{}).size();
    }
    state.counters["peakRssMB"] = peakRssMb();
    state.counters["jpegMB"] = static_cast<double>(bytes) / 1e6;
}

// export_image's PNG path: the premultiplied canvas handed to the export
// encoder, which compresses and writes the file.
void renderAndExportPng(benchmark::State& state, int w, int h, double shadowBlur) {
    FontRegistry::registerBundledFonts();
    const ProjectBundleIO::Contents doc = poster(w, h, shadowBlur);
    DesignEngine design;
    ImageEngine engine;
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "bench_large_canvas_poster.png";
    ExportSettings settings;
    settings.format = ExportFormat::png;
    std::int64_t bytes = 0;
    double encodeSeconds = 0;
    for (auto _ : state) {
        const Image image = renderDocument(doc, design, engine);
        const Bitmap pixels = RenderContext().render(image, PixelRect{0, 0, w, h}, AlphaMode::premultiplied);
        const auto start = std::chrono::steady_clock::now();
        bytes = ExportEngine().exportImage(pixels, file, settings, nullptr, 72).bytesWritten;
        encodeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    std::filesystem::remove(file);
    state.counters["encodeMs"] = 1000 * encodeSeconds / static_cast<double>(state.iterations());
    state.counters["peakRssMB"] = peakRssMb();
    state.counters["pngMB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Poster10000Shadow200(benchmark::State& state) { renderAndEncode(state, 10000, 10000, 200); }
void BM_Poster10000Shadow200Png(benchmark::State& state) { renderAndExportPng(state, 10000, 10000, 200); }
BENCHMARK(BM_Poster10000Shadow200Png)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
void BM_Poster10000NoShadow(benchmark::State& state) { renderAndEncode(state, 10000, 10000, 0); }
void BM_Poster1080x1350Shadow200(benchmark::State& state) { renderAndEncode(state, 1080, 1350, 200); }
BENCHMARK(BM_Poster10000Shadow200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Poster10000NoShadow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Poster1080x1350Shadow200)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
