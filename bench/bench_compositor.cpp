// A whole-document render: 1080 x 1350, 20 layers (texts, shapes, a drawing
// and two 12 MP photos with adjustments and effects), decoded, composited and
// rendered to 8-bit pixels as a preview or an export would.
#include "codecs/ColorProfiles.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/DecodedAssetCache.hpp"
#include "render/DocumentRender.hpp"

#include "BenchMain.hpp"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <span>
#include <thread>

namespace corvane {
namespace {

// Renders one generated document of 20 layers under four conditions: from encoded photos, with a
// cache filled beforehand, with the photos decoded beforehand, and decoding alone. The benchmarks
// share one Fixture, whose document, engines and render context are built on the first call of
// fixture(). Each of them calls it before its loop, so building the document and encoding its two
// photos is not timed. CPU time and peak memory come from getrusage and are reported as counters
// beside the wall-clock time.
constexpr int kCanvasW = 1080, kCanvasH = 1350;

// CPU time of the whole process (every thread) in milliseconds.
double processCpuMs() {
    // User and system time are added, seconds scaled by 1000 and microseconds divided by 1000: 2 s
    // and 500,000 us give 2500 ms. With several threads busy the result can grow faster than the
    // wall clock.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux reports ru_maxrss in KiB, hence the division. It is the process's high-water mark and
    // never falls, so a benchmark's figure also includes the peaks of those that ran before it.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A smooth photo-like picture with some texture, encoded as JPEG.
std::string photoJpeg(int w, int h, int seed) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            const double u = double(x) / w, v = double(y) / h;
            // The mask keeps n between 0 and 15 whatever the seed, which gives a fine repeatable
            // texture over the gradients.
            const int n = ((x * 7 + y * 13 + seed * 31) ^ (x >> 3)) & 15;
            p[0] = static_cast<std::uint8_t>(std::clamp(60 + 150 * u + n, 0.0, 255.0));
            // The sine term can take this below zero, down to about -10, so the value is clamped
            // before the cast to an unsigned byte.
            p[1] = static_cast<std::uint8_t>(std::clamp(90 + 100 * std::sin(6 * v + seed) + n, 0.0, 255.0));
            p[2] = static_cast<std::uint8_t>(std::clamp(200 - 120 * v + n, 0.0, 255.0));
            p[3] = 255;
        }
    // The view only points into rgba, so the vector has to stay alive until encodeJpeg has
    // returned.
    RasterView view;
    view.width = w;
    view.height = h;
    view.rgba = rgba.data();
    view.stride = static_cast<std::size_t>(w) * 4;
    return encodeJpeg(view, JpegOptions{});
}

Layer baseLayer(int index, double x, double y, double w, double h) {
    Layer l;
    // Ten zeros and a two-digit number make the 12-digit last group of a UUID: index 0 ends in 10
    // and index 19 in 29. Starting from 10 keeps the length fixed for any index up to 89.
    l.id = "00000000-0000-4000-8000-0000000000" + std::to_string(10 + index);
    l.name = "Layer " + std::to_string(index);
    l.transform = LayerTransform{x, y, w, h, 0, false, false};
    return l;
}

ProjectBundleIO::Contents benchDocument() {
    ProjectBundleIO::Contents doc;
    doc.project.canvas.width = kCanvasW;
    doc.project.canvas.height = kCanvasH;
    doc.project.canvas.backgroundColor = ColorValue{0.97f, 0.95f, 0.92f, 1};
    // These keys must equal the assetId values set below, since that is how an image layer names
    // its payload.
    doc.assetPayloads["PHOTO-A"] = photoJpeg(4000, 3000, 1);
    doc.assetPayloads["PHOTO-B"] = photoJpeg(4000, 3000, 2);
    std::vector<Layer>& layers = doc.project.layers;
    // One counter runs through all the layers, so ids and names follow the order in which they are
    // added: 2 photos, 8 shapes, 1 drawing and 9 texts.
    int i = 0;

    Layer a = baseLayer(i++, 0, 0, 1080, 810);
    ImageContent ac;
    ac.assetId = "PHOTO-A";
    ac.adjustments.brightness = 0.05f;
    ac.adjustments.contrast = 0.1f;
    ac.adjustments.saturation = 0.2f;
    ac.adjustments.exposure = 0.2f;
    ac.effects.vignette = 0.5f;
    ac.effects.grain = 0.1f;
    ac.cornerRadius = 24;
    ac.shadow = LayerShadow{20, 0.3, 0, 12, std::nullopt};
    a.content = ac;
    layers.push_back(a);

    // The frame overlaps the first photo between y 700 and 810 and ends at 1360, 10 pixels below
    // the canvas, so part of the layer lies outside the picture even before it is rotated.
    Layer b = baseLayer(i++, 100, 700, 880, 660);
    ImageContent bc;
    bc.assetId = "PHOTO-B";
    // The crop ends at 3800 by 2850, inside the 4000 x 3000 photo, and keeps the 4:3 shape of the
    // 880 x 660 frame.
    bc.crop = CropRect{200, 150, 3600, 2700};
    bc.adjustments.temperature = 5500;
    bc.adjustments.vibrance = 0.3f;
    bc.adjustments.hue = 10;
    bc.effects.sepia = 0.3f;
    bc.effects.vignette = 0.3f;
    bc.shadow = LayerShadow{16, 0.25, 4, 8, std::nullopt};
    b.content = bc;
    b.transform.rotation = 3;
    layers.push_back(b);

    const ShapeType shapes[] = {ShapeType::rectangle, ShapeType::ellipse, ShapeType::star, ShapeType::polygon,
                                ShapeType::rectangle, ShapeType::ellipse, ShapeType::arrow, ShapeType::rectangle};
    // The count must match the length of shapes, which is indexed by k.
    for (int k = 0; k < 8; ++k) {
        Layer s = baseLayer(i++, 60 + 120.0 * k, 860 + 40.0 * (k % 3), 110, 90);
        ShapeContent sc;
        sc.shapeType = shapes[k];
        // At k = 7 red reaches 0.76 and blue falls to 0.31, so the components stay between 0 and 1
        // over the whole loop.
        sc.fillColor = ColorValue{0.2f + 0.08f * k, 0.4f, 0.8f - 0.07f * k, 1};
        sc.strokeColor = ColorValue{0, 0, 0, 1};
        sc.strokeWidth = k % 2 ? 3 : 0;
        sc.cornerRadius = 12;
        sc.sides = 6;
        // Shadows go to shapes 0, 3 and 6, and strokes to the odd ones. Shape 5 alone is
        // translucent and shape 6 alone is multiplied, so the plain and the costlier paths are
        // both in the mix.
        if (k % 3 == 0) sc.shadow = LayerShadow{8, 0.3, 0, 4, std::nullopt};
        s.content = sc;
        s.opacity = k == 5 ? 0.6f : 1.0f;
        s.blendMode = k == 6 ? BlendMode::multiply : BlendMode::normal;
        layers.push_back(s);
    }

    Layer d = baseLayer(i++, 0, 0, 1080, 1350);
    DrawingContent dc;
    for (int k = 0; k < 3; ++k) {
        BrushStroke stroke;
        stroke.id = "8E0F6E5C-2D7B-4E3A-9C1B-00000000000" + std::to_string(k);
        // Each stroke is a wave of 40 points from x 100 to 958, swinging 30 pixels around y 300,
        // 420 or 540.
        for (int p = 0; p < 40; ++p) stroke.points.push_back({100.0 + 22 * p, 300.0 + 120 * k + 30 * std::sin(p * 0.4), 1});
        stroke.color = ColorValue{1, 0.3f, 0.1f, 1};
        stroke.brushSize = 12;
        stroke.hardness = 0.5f;
        dc.strokes.push_back(stroke);
    }
    d.content = dc;
    layers.push_back(d);

    const char* copies[] = {"Summer Sale", "Up to 50% off everything", "This weekend only",
                            "Free shipping on orders over $50", "Shop now", "corvane.example",
                            "New arrivals every week", "Limited stock", "Terms apply"};
    for (int k = 0; k < 9; ++k) {
        // The headline frame is 120 high and the lines start 70 apart, so it overlaps the second
        // text by 10 pixels.
        Layer t = baseLayer(i++, 60, 40 + 70.0 * k, 960, k == 0 ? 120 : 60);
        TextContent tc;
        tc.text = copies[k];
        tc.fontFamily = k % 2 ? "Montserrat" : "Archivo";
        tc.fontSize = k == 0 ? 96 : 36;
        tc.color = ColorValue{0.1f, 0.1f, 0.12f, 1};
        t.content = tc;
        layers.push_back(t);
    }
    return doc;
}

struct Fixture {
    // Member initializers run before the constructor's body, so benchDocument is called before the
    // fonts are registered and must not depend on them.
    ProjectBundleIO::Contents doc = benchDocument();
    DesignEngine design;
    ImageEngine engine;
    RenderContext context;
    Fixture() { FontRegistry::registerBundledFonts(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Decode, budget, composite and render: the first render of a document.
void BM_RenderCompositeDocument(benchmark::State& state) {
    // Fetched before the CPU reading, so that the first call's photo encoding is not charged to
    // the renders.
    Fixture& f = fixture();
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        Image image = renderDocument(f.doc, f.design, f.engine);
        // The render call belongs in the timed part, because the compositor hands over a graph and
        // its pixels are asked for here.
        benchmark::DoNotOptimize(f.context.render(image, PixelRect{0, 0, kCanvasW, kCanvasH}));
    }
    // Compared with the wall-clock time, this shows how much work ran in parallel: 400 ms of CPU
    // in 100 ms of time means about four busy threads.
    state.counters["cpuMsPerRender"] = (processCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["peakRssMB"] = peakRssMb();
    state.counters["threads"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_RenderCompositeDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// A render with the photos' pixels kept from the render before, as the
// server's renderComposite does between the previews of an editing session.
void BM_RenderCompositeDocumentWarm(benchmark::State& state) {
    Fixture& f = fixture();
    // The cache is local, so each repetition starts with an empty one and fills it in the untimed
    // render below.
    DecodedAssetCache cache;
    benchmark::DoNotOptimize(renderDocument(f.doc, f.design, f.engine, &cache));
    const double cpuBefore = processCpuMs();
    for (auto _ : state) {
        Image image = renderDocument(f.doc, f.design, f.engine, &cache);
        benchmark::DoNotOptimize(f.context.render(image, PixelRect{0, 0, kCanvasW, kCanvasH}));
    }
    state.counters["cpuMsPerRender"] = (processCpuMs() - cpuBefore) / static_cast<double>(state.iterations());
    state.counters["peakRssMB"] = peakRssMb();
    state.counters["cachedMP"] = static_cast<double>(cache.pixelCount()) / 1e6;
}
BENCHMARK(BM_RenderCompositeDocumentWarm)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// The same without decoding: the compositor's graph and its render alone.
void BM_CompositeDecodedDocument(benchmark::State& state) {
    Fixture& f = fixture();
    AssetImages assets;
    // The payloads are strings, so their bytes are viewed as unsigned without a copy. A payload
    // that does not decode is left out of the map.
    for (const auto& [id, bytes] : f.doc.assetPayloads)
        if (auto image = imageFromEncodedData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}))
            assets.emplace(id, *image);
    const Rect canvas = Rect::fromXYWH(0, 0, kCanvasW, kCanvasH);
    const Image background = crop(constantColor(f.doc.project.canvas.backgroundColor), canvas);
    for (auto _ : state) {
        // The composite is cropped again because layers may reach past the canvas, as the second
        // photo does.
        Image image = crop(compositeLayers(f.doc.project.layers, background, assets, f.design, f.engine, kCanvasW, kCanvasH), canvas);
        benchmark::DoNotOptimize(f.context.render(image, PixelRect{0, 0, kCanvasW, kCanvasH}));
    }
    state.counters["peakRssMB"] = peakRssMb();
}
// Five repetitions with aggregates only print the mean, median and spread instead of each run.
BENCHMARK(BM_CompositeDecodedDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Decoding the two 12 MP JPEG payloads alone, at full size.
void BM_DecodeTwoPhotos(benchmark::State& state) {
    Fixture& f = fixture();
    // The results are dropped in each iteration, so both photos are decoded afresh every time.
    for (auto _ : state) {
        AssetImages assets;
        for (const auto& [id, bytes] : f.doc.assetPayloads)
            benchmark::DoNotOptimize(imageFromEncodedData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    }
}
BENCHMARK(BM_DecodeTwoPhotos)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN()
