// Template engine costs that users wait for: filling a template with text
// shrinking, the slot listing, inference, theme line and swappability check
// every template listing runs over the whole catalogue, the placeholder
// pictures of a preview, repainting with a palette, finding a palette among
// the saved ones, reading the user template library (every template tool
// call reads it afresh), batch rendering of fills (against export_image of the same
// filled document, and ImageMagick encoding the same picture) and re-laying
// a catalogue onto other canvas sizes, and carousels (against the batch of
// the same fills, and the memory of a long seamless one).
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/DesignEngine.hpp"
#include "render/FontRegistry.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"
#include "templates/PaletteRoles.hpp"
#include "templates/SemanticSlot.hpp"
#include "templates/TemplateBatchRenderer.hpp"
#include "templates/TemplateInstantiator.hpp"
#include "templates/TemplatePalette.hpp"
#include "templates/TemplateRelayout.hpp"
#include "templates/TemplateTheme.hpp"
#include "templates/UserPaletteStore.hpp"
#include "templates/UserTemplateStore.hpp"
#include "templates/builtin/AzCatalogue.hpp"
#include "templates/builtin/CompactTemplateData.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace corvane;

// The initialiser of the static runs once per process. Each benchmark that needs the fonts can
// therefore call this itself, in whatever order or selection the benchmarks are run.
void registerFonts() {
    static const bool done = [] {
        FontRegistry::registerBundledFonts();
        return true;
    }();
    (void)done;
}

// Shared by the text and image helpers below. Without a role the layer is plain decoration, and
// the fills in these benchmarks leave it alone.
Layer layer(std::string name, LayerContent content, double x, double y, double w, double h,
            std::optional<TemplateSlotRole> role) {
    Layer l;
    l.name = std::move(name);
    l.content = std::move(content);
    l.transform = LayerTransform{x, y, w, h, 0, false, false};
    l.slotRole = role;
    return l;
}

// The left edge is fixed at 60. The layer name matters beyond display, because the fills address a
// slot by it.
Layer text(std::string name, std::string copy, float size, double y, double w, double h) {
    TextContent t;
    t.text = std::move(copy);
    t.fontFamily = "Archivo";
    t.fontSize = size;
    return layer(std::move(name), t, 60, y, w, h, TemplateSlotRole::text);
}

Layer imageSlot(std::string name, double x, double y, double w, double h) {
    return layer(std::move(name), ImageContent{}, x, y, w, h, TemplateSlotRole::image);
}

// Every template starts with the id "bench", so callers that look something up by id, save the
// template or name output after it set their own.
Template canvasTemplate(std::int64_t w, std::int64_t h) {
    Template t;
    t.id = "bench";
    t.name = "Bench";
    t.canvas.width = w;
    t.canvas.height = h;
    t.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    return t;
}

// 1080 x 1350 with 8 text slots and 2 image slots.
Template portraitTemplate() {
    Template t = canvasTemplate(1080, 1350);
    ShapeContent bg;
    bg.fillColor = ColorValue{0.1f, 0.1f, 0.12f, 1};
    t.layers.push_back(layer("Background", bg, 0, 0, 1080, 1350, std::nullopt));
    t.layers.push_back(imageSlot("Hero", 0, 0, 1080, 700));
    t.layers.push_back(imageSlot("Logo", 60, 1240, 120, 60));
    // These names are the keys used in portraitFill, so a change here has to be made there too.
    const char* names[] = {"Eyebrow", "Headline", "Subheadline", "Body", "CTA", "Website", "Slide", "Footer"};
    // Frames 64 high at a pitch of 70 leave a gap of 6 between neighbouring texts; the last one
    // starts at 1210 and ends at 1274.
    for (int i = 0; i < 8; ++i) t.layers.push_back(text(names[i], "Placeholder", 40, 720 + i * 70, 960, 64));
    return t;
}

TemplateFill portraitFill() {
    TemplateFill fill;
    fill.textFit = SlotTextFit::shrink;
    const std::string longCopy = "A much longer line of copy than this slot was ever designed to hold in one go";
    // Mixes short copy with lines far longer than their slots, and Body gets the long line twice,
    // so that one fill covers texts of very different fitting effort.
    fill.texts = {{"Eyebrow", "New season"}, {"Headline", longCopy},       {"Subheadline", longCopy},
                  {"Body", longCopy + " " + longCopy}, {"CTA", "Shop now"}, {"Website", longCopy},
                  {"Slide", "1/5"},          {"Footer", "corvane.io"}};
    // A flat colour cropped to 3000 x 2000 acts as a photo without any decoding. Its 3:2 shape
    // matches neither slot: Hero is 1080 x 700 and Logo 120 x 60.
    const Image photo = constantColor(ColorValue{0.3f, 0.5f, 0.7f, 1}).cropped(Rect::fromXYWH(0, 0, 3000, 2000));
    fill.images = {{"Hero", photo}, {"Logo", photo}};
    return fill;
}

void BM_InstantiateWithShrink(benchmark::State& state) {
    registerFonts();
    const Template t = portraitTemplate();
    const TemplateFill fill = portraitFill();
    // The template and the fill are made before the loop, so only the instantiation is timed.
    // DoNotOptimize keeps the compiler from dropping a result nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(TemplateInstantiator::instantiate(t, fill));
}
BENCHMARK(BM_InstantiateWithShrink)->Unit(benchmark::kMillisecond);

// A 10-text template whose frames overlap their neighbours' as designed
// frames do: the fill with the check against the neighbours, and the fill
// that only fits each text to its own frame. Target: at most 10 % apart.
Template tenTextTemplate() {
    Template t = canvasTemplate(1080, 1350);
    ShapeContent bg;
    bg.fillColor = ColorValue{0.1f, 0.1f, 0.12f, 1};
    t.layers.push_back(layer("Background", bg, 0, 0, 1080, 1350, std::nullopt));
    // Frames 150 high at a pitch of 125 overlap the next one by 25. The last starts at 60 + 9 *
    // 125 = 1185 and ends at 1335, still inside the canvas.
    for (int i = 0; i < 10; ++i)
        t.layers.push_back(text("Text " + std::string(1, static_cast<char>('A' + i)), "Placeholder", 44, 60 + i * 125, 960, 150));
    return t;
}

TemplateFill tenTextFill() {
    TemplateFill fill;
    fill.textFit = SlotTextFit::shrink;
    const char* copy[] = {"Summer sale: 30% off every plan", "New season", "Upgrade before Friday and keep the price",
                          "Start your free trial", "Templates, palettes and brand kits in one place", "Shop now",
                          "Every asset looks like it came from the same studio", "corvane.io",
                          "Plan, design and ship a whole season of campaigns", "Limited offer"};
    // Builds the keys "Text A" to "Text J" with the same expression as tenTextTemplate; the two
    // have to stay alike for the copy to reach its slots.
    for (int i = 0; i < 10; ++i) fill.texts["Text " + std::string(1, static_cast<char>('A' + i))] = copy[i];
    return fill;
}

void BM_FillTenTextsWithNeighbourCheck(benchmark::State& state) {
    registerFonts();
    const Template t = tenTextTemplate();
    const TemplateFill fill = tenTextFill();
    // Uses the same template and copy as the benchmark after it, so the difference between the two
    // times is what the neighbour check costs.
    for (auto _ : state) benchmark::DoNotOptimize(TemplateInstantiator::instantiate(t, fill));
}
BENCHMARK(BM_FillTenTextsWithNeighbourCheck)->Unit(benchmark::kMillisecond);

void BM_FillTenTextsOwnFramesOnly(benchmark::State& state) {
    registerFonts();
    const Template t = tenTextTemplate();
    TemplateFill fill = tenTextFill();
    for (auto _ : state) {
        // Each text fitted to its own frame, then the rest of the fill.
        Template fitted = t;
        // Works on a copy, because the fitting overwrites text and size and the next iteration
        // needs the original sizes again. The background holds a shape, so get_if returns null for
        // it and it is passed over.
        for (Layer& l : fitted.layers)
            if (auto* content = std::get_if<TextContent>(&l.content); content && fill.texts.contains(l.name)) {
                // The new copy has to be in place before the next line, since fitFontSize is
                // handed this content to fit.
                content->text = fill.texts.at(l.name);
                content->fontSize = TemplateInstantiator::fitFontSize(*content, l.transform.width, l.transform.height);
            }
        TemplateFill strict = fill;
        strict.textFit = SlotTextFit::strict;
        // The texts are already in the fitted template, so they are taken out of the fill. What
        // remains for instantiate is the rest of its work, without a second fitting.
        strict.texts.clear();
        benchmark::DoNotOptimize(TemplateInstantiator::instantiate(fitted, strict));
    }
}
BENCHMARK(BM_FillTenTextsOwnFramesOnly)->Unit(benchmark::kMillisecond);

// 300 templates of 25 layers: 10 text slots, 3 image slots, 12 plain shapes.
std::vector<Template> catalogue() {
    // The 300 templates differ only in their ids, t0 to t299, so a pass over them costs 300 times
    // the same work.
    std::vector<Template> out;
    for (int n = 0; n < 300; ++n) {
        Template t = canvasTemplate(1080, 1080);
        t.id = "t" + std::to_string(n);
        for (int i = 0; i < 12; ++i) {
            ShapeContent s;
            s.fillColor = ColorValue{0.2f, 0.3f, 0.4f, 1};
            t.layers.push_back(layer("Shape " + std::to_string(i), s, i * 10.0, 0, 500, 500, std::nullopt));
        }
        // The widths 300, 301 and 302 give the three photo slots different areas, so no two of
        // them tie in size.
        for (int i = 0; i < 3; ++i) t.layers.push_back(imageSlot("Photo " + std::to_string(i), 0, 0, 300 + i, 300));
        // The copy varies in length and kind. It is paired by index with the sizes below, which
        // fall from 80 for the first text to 35 for the last.
        const char* texts[] = {"Big headline for the week", "A smaller line under it",
                               "Body copy that runs on for a while so that it counts as the body text of the slide",
                               "Visit corvane.io", "@corvane", "3/7", "Swipe", "Learn more", "\xE2\x80\xA2",
                               "Caption"};
        for (int i = 0; i < 10; ++i)
            t.layers.push_back(text("Text " + std::to_string(i), texts[i], 80.0f - i * 5, i * 50.0, 900, 48));
        out.push_back(std::move(t));
    }
    return out;
}

void BM_SlotsAndInferenceOverCatalogue(benchmark::State& state) {
    const auto templates = catalogue();
    // One iteration covers the whole catalogue, so the reported time is for 300 listings and 300
    // inferences together.
    for (auto _ : state)
        for (const auto& t : templates) {
            benchmark::DoNotOptimize(TemplateInstantiator::slots(t));
            benchmark::DoNotOptimize(inferSlots(t));
        }
}
BENCHMARK(BM_SlotsAndInferenceOverCatalogue)->Unit(benchmark::kMillisecond);

void BM_FillPlaceholders(benchmark::State& state) {
    Template t = canvasTemplate(3240, 1080);
    // Three square slots side by side fill the 3240-wide canvas. The middle one has a different
    // name from the outer two, and a single call fills all three.
    for (int i = 0; i < 3; ++i) t.layers.push_back(imageSlot(i == 1 ? "App screen" : "Photo", i * 1080.0, 0, 1080, 1080));
    for (auto _ : state) benchmark::DoNotOptimize(TemplateInstantiator::fillPlaceholders(t));
}
BENCHMARK(BM_FillPlaceholders)->Unit(benchmark::kMillisecond);

void BM_ThemeAndSwappabilityOverCatalogue(benchmark::State& state) {
    const auto templates = catalogue();
    for (auto _ : state)
        for (const auto& t : templates) {
            benchmark::DoNotOptimize(describeTheme(analyzeTheme(t)));
            // Role layers are looked for only when the id has no table, as the || stops at the
            // first true answer.
            benchmark::DoNotOptimize(hasPaletteRoleTable(t.id) || hasPaletteRoleLayers(t.layers));
        }
}
BENCHMARK(BM_ThemeAndSwappabilityOverCatalogue)->Unit(benchmark::kMillisecond);

// 60 layers, every one recoloured through the template's role table.
void BM_ApplyPalette60Layers(benchmark::State& state) {
    Template t = canvasTemplate(1080, 1080);
    t.id = "bench_swappable";
    // Maps a layer name to pairs of a paintable part, such as "fill", and the palette role that
    // colours it.
    PaletteRoleRows::mapped_type rows;
    for (int i = 0; i < 60; ++i) {
        const std::string name = "Layer " + std::to_string(i);
        // Odd layers are shapes with two role entries and even ones texts with one, so the 60
        // layers carry 90 entries in all.
        if (i % 2) {
            ShapeContent s;
            s.fillColor = ColorValue{0.5f, 0.5f, 0.5f, 1};
            t.layers.push_back(layer(name, s, 0, 0, 100, 100, std::nullopt));
            rows[name] = {{"fill", "accent"}, {"stroke", "ink"}};
        } else {
            t.layers.push_back(text(name, "Copy", 20, 0, 100, 40));
            rows[name] = {{"text", "ink"}};
        }
    }
    // The table is stored under the template's id, which is how the lookup ties these rows to t;
    // the id set above therefore has to stay the same.
    const PaletteRoleLookup lookup({PaletteRoleRows{{t.id, rows}}});
    const TemplatePalette& palette = builtInPalettes().front();
    for (auto _ : state) benchmark::DoNotOptimize(applyPalette(t, palette, lookup));
}
BENCHMARK(BM_ApplyPalette60Layers)->Unit(benchmark::kMicrosecond);

// A query that matches no built-in palette, with 50 saved palette files to read.
void BM_FindPaletteAmong50Files(benchmark::State& state) {
    // The fresh uuid keeps this run's palettes apart from the user's own and from those of a
    // parallel run.
    const auto folder = std::filesystem::temp_directory_path() / ("corvane-bench-palettes-" + makeUuid());
    {
        // The store lives in an inner block, so it is gone before its folder is deleted.
        const UserPaletteStore store(folder);
        for (int i = 0; i < 50; ++i) {
            // After 42 palettes the sources repeat, so i = 42 copies the first one again. The id
            // and name set below still make all 50 entries distinct.
            TemplatePalette p = builtInPalettes()[static_cast<std::size_t>(i % 42)];
            p.id = "user_bench_" + std::to_string(i);
            p.name = "Bench " + std::to_string(i);
            store.savePalette(p);
        }
        // The saved name is "Bench 49", so the query differs from it only in case.
        for (auto _ : state) benchmark::DoNotOptimize(UserPaletteStore::findPalette("bench 49", store));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_FindPaletteAmong50Files)->Unit(benchmark::kMillisecond);

// 1080 x 1350, 8 layers: a background, a photo slot, a card, a badge and four texts.
Template batchTemplate() {
    Template t = canvasTemplate(1080, 1350);
    // The batch renderer's output names start with this id, and the comparison further down opens
    // promo_1.png.
    t.id = "promo";
    ShapeContent bg;
    bg.fillColor = ColorValue{0.96f, 0.94f, 0.9f, 1};
    t.layers.push_back(layer("Background", bg, 0, 0, 1080, 1350, std::nullopt));
    t.layers.push_back(imageSlot("Photo", 0, 0, 1080, 760));
    ShapeContent card;
    card.fillColor = ColorValue{1, 1, 1, 0.92f};
    card.cornerRadius = 28;
    t.layers.push_back(layer("Card", card, 60, 700, 960, 560, std::nullopt));
    ShapeContent badge;
    badge.shapeType = ShapeType::ellipse;
    badge.fillColor = ColorValue{0.9f, 0.3f, 0.2f, 1};
    t.layers.push_back(layer("Badge", badge, 860, 620, 160, 160, std::nullopt));
    // Of the four texts only Headline gets new copy in the batch fills; the other three give no
    // key there.
    t.layers.push_back(text("Eyebrow", "NEW SEASON", 28, 740, 900, 40));
    t.layers.push_back(text("Headline", "Everything you need for the weekend", 64, 790, 900, 160));
    t.layers.push_back(text("Body", "Fresh picks, fair prices and free delivery on every order.", 32, 970, 900, 120));
    t.layers.push_back(text("CTA", "Shop now", 36, 1120, 400, 60));
    return t;
}

// A 4000 x 3000 photo-like picture (gradients and texture), as JPEG bytes.
const std::string& photoJpeg() {
    // Encoded once per process, on first use. The batch benchmark and the photo files of the
    // memory benchmark share these bytes.
    static const std::string bytes = [] {
        constexpr int w = 4000, h = 3000;
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
                p[0] = static_cast<std::uint8_t>(x * 255 / w);
                p[1] = static_cast<std::uint8_t>(y * 255 / h);
                // Blue moves by 7 per pixel and 13 per row and wraps at 256. That gives a fine
                // texture over the two smooth ramps, so the JPEG is not as small as plain
                // gradients would be.
                p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
                p[3] = 255;
            }
        RasterView view;
        view.width = w;
        view.height = h;
        // The view only points at the pixels, so the vector has to stay alive until encodeJpeg
        // returns. The stride is in bytes: 4000 * 4 = 16,000 per row.
        view.rgba = rgba.data();
        view.stride = static_cast<std::size_t>(w) * 4;
        return encodeJpeg(view, JpegOptions{});
    }();
    return bytes;
}

// Every call decodes the JPEG again, so callers fetch the image once and reuse it.
Image photoImage() {
    const std::string& bytes = photoJpeg();
    auto decoded = tryDecodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return imageFromBitmap(std::move(decoded->pixels), AlphaMode::straight);
}

// The result is a mean per run, shell start included. Any failing run gives -1 at once, since an
// average over broken runs would say nothing.
double secondsOf(const std::string& command, int runs) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
        if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Ten fills rendered by the batch renderer, then the first fill saved as a
// document and exported as PNG through the registry: a batch fill should
// cost no more than that export.
void BM_RenderBatchAgainstExport(benchmark::State& state) {
    registerFonts();
    namespace fs = std::filesystem;
    const fs::path workspace = fs::temp_directory_path() / ("corvane-bench-batch-" + makeUuid());
    fs::create_directories(workspace);
    const Template t = batchTemplate();
    std::vector<TemplateFill> fills;
    // Decoded once before the loop and shared by all ten fills, so the batch time contains no JPEG
    // decoding.
    const Image photo = photoImage();
    for (int i = 0; i < 10; ++i) {
        TemplateFill fill;
        fill.images["Photo"] = photo;
        fill.texts["Headline"] = "Weekend pick number " + std::to_string(i + 1);
        fills.push_back(std::move(fill));
    }
    double batchSeconds = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(TemplateInstantiator::renderBatch(t, fills, workspace / "batch", std::nullopt, {}));
        batchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++runs;
    }
    // The 10 is the number of fills made above and has to change with it.
    const double perFill = batchSeconds / static_cast<double>(runs) / 10;

    // The same filled document as a bundle, its photo stored as the JPEG.
    TemplateInstantiator::Instantiation instance = TemplateInstantiator::instantiate(t, fills.front());
    ProjectBundleIO::Contents contents;
    contents.project = instance.project;
    // Every picture of the instance is given the photo's bytes. That holds because Photo is the
    // template's only image slot; a second picture would need its own payload.
    for (const auto& [id, picture] : instance.images) contents.assetPayloads[id] = photoJpeg();
    // This store and the registry's are both made on the same workspace, so the name "filled"
    // leads the export to the bundle written here.
    ProjectBundleIO::write(contents, McpDocumentStore(workspace).resolveDocument("filled"));
    McpToolRegistry registry(McpDocumentStore(workspace), toolCatalog());
    const Json arguments = {{"document", "filled"}, {"output", "filled.png"}};
    registry.callTool("export_image", arguments);  // engines and fonts warmed
    constexpr int exports = 5;
    const auto start = std::chrono::steady_clock::now();
    // The same call as the warm-up, repeated five times; the mean is the yardstick for one batch
    // fill.
    for (int i = 0; i < exports; ++i) registry.callTool("export_image", arguments);
    const double exportSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / exports;

    // The first file the batch wrote, named from the template id and a number that starts at 1. It
    // has to be read before the workspace is removed below.
    const fs::path source = workspace / "batch" / "promo_1.png";
    const double magick = secondsOf("/usr/bin/convert '" + source.string() + "' '" +
                                        (workspace / "peer.png").string() + "' >/dev/null 2>&1", 3);
    state.counters["fill_ms"] = perFill * 1000;
    state.counters["export_ms"] = exportSeconds * 1000;
    // Below 1 means that a batch fill is cheaper than exporting the same document by itself.
    state.counters["fill_over_export"] = perFill / exportSeconds;
    if (magick > 0) state.counters["convert_ms"] = magick * 1000, state.counters["convert_over_fill"] = magick / perFill;
    std::cout << "renderBatch: " << perFill * 1000 << " ms per fill, export_image " << exportSeconds * 1000
              << " ms (ratio " << perFill / exportSeconds << "), convert (encode only) " << magick * 1000
              << " ms (ratio " << magick / perFill << ")\n";
    fs::remove_all(workspace);
}
BENCHMARK(BM_RenderBatchAgainstExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The catalogue onto the eleven sizes a re-layout offers.
void BM_Relayout300TemplatesOnto11Targets(benchmark::State& state) {
    const auto templates = catalogue();
    // Tall, wide, near-square and very flat shapes, all reached from a 1080 x 1080 source, so the
    // re-layout meets both small and drastic changes of proportion.
    const std::pair<std::int64_t, std::int64_t> sizes[] = {
        {1080, 1920}, {1920, 1080}, {1080, 1350}, {1200, 628}, {1500, 500}, {1584, 396},
        {1000, 1500}, {1280, 720},  {2048, 2732}, {1242, 2688}, {2160, 2160}};
    std::vector<CanvasSpec> targets;
    for (const auto& [w, h] : sizes) {
        CanvasSpec c;
        c.width = w;
        c.height = h;
        targets.push_back(c);
    }
    // One iteration is 300 * 11 = 3,300 re-layouts, and the reported time is for all of them.
    for (auto _ : state)
        for (const auto& t : templates)
            for (const CanvasSpec& target : targets) benchmark::DoNotOptimize(relayoutDesign(t, target));
}
BENCHMARK(BM_Relayout300TemplatesOnto11Targets)->Unit(benchmark::kMillisecond);
// The first template call of a process pays this: the six embedded slices
// parsed and turned into 696 layers with fresh ids, through an uncached
// reader. The ratio compares it with a bare parse of the same bytes.
void BM_AzCatalogueBuild(benchmark::State& state) {
    // Holds views of the embedded text, not copies. Gathering them before the loop leaves only the
    // reading itself to be timed.
    std::vector<std::string_view> slices;
    for (std::string_view table : TemplateLibrary::kAzCatalogueTables)
        slices.push_back(TemplateLibrary::azCatalogueTableData(table));
    using Clock = std::chrono::steady_clock;
    double buildSeconds = 0, parseSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::size_t templates = 0;
        // The sizes are added up and passed to DoNotOptimize, so the work of the reader has a
        // visible use.
        for (auto text : slices) templates += readCompactTemplates(text, "slice").size();
        benchmark::DoNotOptimize(templates);
        const auto built = Clock::now();
        buildSeconds += std::chrono::duration<double>(built - start).count();
        // The bare parse runs while the framework's clock is stopped, so the reported time is the
        // build alone. Doing it in the same iteration lets both sides see the same state of the
        // machine.
        state.PauseTiming();
        const auto parseStart = Clock::now();
        for (auto text : slices) benchmark::DoNotOptimize(Json::parse(text));
        parseSeconds += std::chrono::duration<double>(Clock::now() - parseStart).count();
        state.ResumeTiming();
    }
    state.counters["bareParseMs"] = parseSeconds * 1000 / static_cast<double>(state.iterations());
    // Both sums cover the same iterations, so they can be divided without averaging first.
    state.counters["buildOverParse"] = buildSeconds / parseSeconds;
}
BENCHMARK(BM_AzCatalogueBuild)->Unit(benchmark::kMillisecond);

// All 51 templates rendered at full canvas size to 8-bit pixels, no encoding,
// after one untimed pass that loads the faces.
void BM_AzCatalogueRender(benchmark::State& state) {
    registerFonts();
    const auto& catalogue = TemplateLibrary::azCatalogue();
    const DesignEngine design;
    // The engine and the render context are kept across templates and iterations, so what they
    // hold on to after the untimed pass is reused by the timed ones.
    ImageEngine engine;
    RenderContext context;
    const auto renderAll = [&] {
        for (const auto& t : catalogue) {
            const double w = double(t.canvas.width), h = double(t.canvas.height);
            // The flat colour is cropped to the canvas, so the background has exactly the extent
            // passed to compositeLayers.
            const Image background = constantColor(t.canvas.backgroundColor).cropped(Rect::fromXYWH(0, 0, w, h));
            // The asset map is empty: the templates are drawn as they stand, without any picture
            // supplied.
            const Image composite = compositeLayers(t.layers, background, AssetImages{}, design, engine, w, h);
            benchmark::DoNotOptimize(
                context.render(composite, PixelRect{0, 0, int(t.canvas.width), int(t.canvas.height)}));
        }
    };
    renderAll();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) renderAll();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Divides by every template drawn: three iterations of 51 templates make 153 renders.
    state.counters["msPerTemplate"] = ms / static_cast<double>(state.iterations() * catalogue.size());
}
BENCHMARK(BM_AzCatalogueRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The contribution grid alone: 197 layers, the catalogue's largest.
void BM_AzCatalogueRenderGithubSquare(benchmark::State& state) {
    registerFonts();
    const auto& catalogue = TemplateLibrary::azCatalogue();
    // Relies on the catalogue holding this id, because the iterator is used straight away; if the
    // template is renamed, the id here has to follow.
    const Template& t = *std::find_if(catalogue.begin(), catalogue.end(), [](const Template& c) { return c.id == "github_square"; });
    const DesignEngine design;
    ImageEngine engine;
    RenderContext context;
    for (auto _ : state) {
        // The size is written out as 1080 here and in the next two statements instead of being
        // read from t.canvas, so all of them have to match the template.
        const Image background = constantColor(t.canvas.backgroundColor).cropped(Rect::fromXYWH(0, 0, 1080, 1080));
        const Image composite = compositeLayers(t.layers, background, AssetImages{}, design, engine, 1080, 1080);
        benchmark::DoNotOptimize(context.render(composite, PixelRect{0, 0, 1080, 1080}));
    }
}
BENCHMARK(BM_AzCatalogueRenderGithubSquare)->Unit(benchmark::kMillisecond)->UseRealTime();

// A palette preview across the A-Z catalogue before any pixel is drawn: one
// built-in palette applied to all 51 templates, the role table built beforehand.
void BM_ApplyPaletteAzCatalogue(benchmark::State& state) {
    const auto& catalogue = TemplateLibrary::azCatalogue();
    const TemplatePalette& palette = builtInPalettes().front();
    // Asking for the size forces the shared role table into being before the loop; otherwise the
    // first applyPalette would pay for it.
    benchmark::DoNotOptimize(builtInPaletteRoles().size());
    for (auto _ : state)
        for (const auto& t : catalogue) benchmark::DoNotOptimize(applyPalette(t, palette));
}
BENCHMARK(BM_ApplyPaletteAzCatalogue)->Unit(benchmark::kMillisecond);
// 100 saved templates of 40 layers each in a user library of their own, and
// a registry whose workspace sits beside it. XDG_DATA_HOME is set before the
// shared template store is first used, so the tools read this library.
struct UserLibrary {
    // Folder that holds both the data home and the workspace; the destructor deletes it.
    std::filesystem::path root;
    // A pointer, because the registry can only be made at the end of the constructor, once the
    // templates are saved and the workspace exists.
    std::unique_ptr<McpToolRegistry> registry;

    UserLibrary() : root(std::filesystem::temp_directory_path() / ("corvane-bench-library-" + makeUuid())) {
        // This changes the environment of the whole process and stays set afterwards. The helpers
        // that start servers replace the variable in the environment they pass on, so those
        // servers do not read this library.
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        const UserTemplateStore& store = UserTemplateStore::shared();
        for (int i = 0; i < 100; ++i) {
            Template t = canvasTemplate(1080, 1350);
            // BM_CreateFromTemplateAmong100 asks for "bench_50", which is one of these ids.
            t.id = "bench_" + std::to_string(i);
            t.name = "Bench " + std::to_string(i);
            // Each round adds a shape and a text, so 20 rounds give the 40 layers.
            for (int k = 0; k < 20; ++k) {
                ShapeContent s;
                // The remainder keeps red between 0 and 0.9; without it, k = 19 would give 1.9.
                s.fillColor = ColorValue{0.1f * (k % 10), 0.2f, 0.3f, 1};
                t.layers.push_back(layer("Shape " + std::to_string(k), s, 10.0 * k, 20, 200, 100, std::nullopt));
                t.layers.push_back(text("Text " + std::to_string(k), "Sample copy for the slot", 32, 40.0 * k, 900, 60));
            }
            // The helper functions set no ids, so each layer is given a unique one before saving.
            for (Layer& l : t.layers) l.id = makeUuid();
            store.saveTemplate(t, {});
        }
        // Any other count means that the shared store reads a different folder or that a save did
        // not arrive. Stopping here prevents times being reported for the wrong library.
        if (store.listTemplates().size() != 100) std::abort();
        std::filesystem::create_directories(root / "workspace");
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(root / "workspace"), toolCatalog());
    }
    ~UserLibrary() {
        // The overload with an error code does not throw on a failed delete, which matters in a
        // destructor that runs as the process exits.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

// Built on first use, so a run that selects none of the library's benchmarks does not write 100
// templates. Later benchmarks share the same one, and its folder goes when the process ends.
UserLibrary& userLibrary() {
    static UserLibrary library;
    return library;
}

// Mean time of a call over `runs` calls, which has to be at least one. The callable's result is
// dropped, so callers pass it to DoNotOptimize themselves when it must not be optimised away.
template <typename F>
double meanSeconds(int runs, F&& run) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
}

// Target: 80 ms on 8 cores. "vs_jq" is the time over that of `jq -c .`
// reading the same files in the same run.
void BM_ListUserTemplates100x40(benchmark::State& state) {
    (void)userLibrary();
    // Fetched only after userLibrary() has run, because the library's constructor has to set the
    // data home before the shared store is first used.
    const UserTemplateStore& store = UserTemplateStore::shared();
    for (auto _ : state) benchmark::DoNotOptimize(store.listTemplates());
    // A separate hand-timed mean, taken right before the jq runs, gives the ratio a plain number
    // to work with.
    const double list = meanSeconds(5, [&] { benchmark::DoNotOptimize(store.listTemplates()); });
    // The quotes close before the wildcard: the folder name is protected from the shell while `*`
    // still expands to one folder per template.
    const std::string command =
        "jq -c . '" + store.directory().string() + "'/*/template.json > /dev/null 2>&1";
    const double jq = meanSeconds(5, [&] {
        // A missing or failing jq marks the benchmark as failed, so a ratio against a command that
        // did nothing is not taken for a result.
        if (std::system(command.c_str()) != 0) state.SkipWithError("jq failed");
    });
    if (jq > 0) state.counters["vs_jq"] = list / jq;
}
BENCHMARK(BM_ListUserTemplates100x40)->Unit(benchmark::kMillisecond);

// Target: the listing's time + 30 ms.
void BM_CreateFromTemplateAmong100(benchmark::State& state) {
    auto& library = userLibrary();
    // Each iteration asks for the same document name, so the calls do not leave a growing number
    // of documents in the workspace to slow later ones.
    const Json arguments = {{"document", "from_template"}, {"template_id", "bench_50"}};
    for (auto _ : state) benchmark::DoNotOptimize(library.registry->callTool("create_from_template", arguments));
}
BENCHMARK(BM_CreateFromTemplateAmong100)->Unit(benchmark::kMillisecond);

// Target: 25 ms on 8 cores with the saved library above (100 templates; the
// target was set for 50).
void BM_ListTemplatesWarm(benchmark::State& state) {
    // The untimed call after this line takes the cost of a first listing;
    // BM_FirstListTemplatesInFreshServer measures that cost on its own.
    auto& library = userLibrary();
    (void)library.registry->callTool("list_templates", Json::object());
    for (auto _ : state) benchmark::DoNotOptimize(library.registry->callTool("list_templates", Json::object()));
}
BENCHMARK(BM_ListTemplatesWarm)->Unit(benchmark::kMillisecond);

// The first template call of a fresh server: spawn, initialize, then the
// timed call `request` (a tools/call line). With `keptMeasures` the servers
// share one cache folder that an untimed run filled first, as every run but
// a machine's very first finds it; without, each starts with an empty one.
void firstCallInFreshServer(benchmark::State& state, const std::string& request, bool keptMeasures) {
    const std::filesystem::path home = std::filesystem::temp_directory_path() / ("corvane-bench-first-" + makeUuid());
    std::filesystem::create_directories(home / "workspace");
    // The server's environment is put together as a list, not with setenv, so this process keeps
    // its own variables for the benchmarks that run later.
    std::vector<std::string> inherited;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The server's home is replaced, never the real one.
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_STATE_HOME=") ||
            entry.starts_with("XDG_CACHE_HOME="))
            continue;
        inherited.push_back(entry);
    }
    inherited.push_back("HOME=" + home.string());
    inherited.push_back("XDG_DATA_HOME=" + (home / "data").string());
    inherited.push_back("XDG_STATE_HOME=" + (home / "state").string());
    // Kept in a variable because the argument list of each server points into it.
    const std::string workspace = (home / "workspace").string();
    // Reads byte by byte so that nothing of a following line is swallowed. The handshake depends
    // on this, as two replies arrive one after the other on the same pipe.
    const auto readLine = [](int fd) {
        std::string line;
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
        return line;
    };
    // A request goes out in one write or the process stops; a half-sent line would leave both
    // sides waiting for each other.
    const auto send = [](int fd, const std::string& line) {
        if (::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    };
    // One server from spawn to exit; only the call itself is timed when `timed`.
    const auto run = [&](const std::filesystem::path& cache, bool timed) {
        // The pointers in envp refer to these strings, so the list has to be complete before they
        // are taken. A later push_back could move the strings and leave the pointers dangling.
        std::vector<std::string> environment = inherited;
        environment.push_back("XDG_CACHE_HOME=" + cache.string());
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        // posix_spawn finds the end of the environment by this null pointer.
        envp.push_back(nullptr);
        int in[2], out[2], err[2];
        // Close-on-exec keeps the parent's pipe ends out of the server. If it held the write end
        // of its own input, closing in[1] would not end that input and waitpid would block.
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> argv{const_cast<char*>(CORVANE_SERVER_BINARY), const_cast<char*>("--workspace"),
                                const_cast<char*>(workspace.c_str()), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        (void)readLine(err[0]);  // the ready line
        // The handshake is finished, and its reply read and dropped, before the clock starts. An
        // unread reply would otherwise be taken for the answer to the timed call.
        send(in[1], R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})"
                    "\n");
        (void)readLine(out[0]);
        // The caller has already paused the clock. The untimed run happens outside the benchmark
        // loop, where the clock may not be resumed or paused, so it skips both.
        if (timed) state.ResumeTiming();
        send(in[1], request + "\n");
        // The reply counts as received at its line break, so the time includes writing and
        // transferring all of it.
        benchmark::DoNotOptimize(readLine(out[0]));
        if (timed) state.PauseTiming();
        ::close(in[1]);
        // Waiting for the exit ensures that whatever this server wrote to the cache folder is
        // there before the next one starts.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out[0]);
        ::close(err[0]);
    };
    // Has to come before the loop: it fills the shared cache folder that the timed servers then
    // find.
    if (keptMeasures) run(home / "cache", false);
    int runs = 0;
    for (auto _ : state) {
        // The loop enters with the clock running. It is stopped at once, run() starts it just for
        // the call, and the final resume restores the state that the loop expects.
        state.PauseTiming();
        // The counter gives each server its own empty folder, cache-0, cache-1 and so on; it stays
        // at 0 when the measures are kept.
        run(keptMeasures ? home / "cache" : home / ("cache-" + std::to_string(runs++)), true);
        state.ResumeTiming();
    }
    // Puts the time in proportion to the number of built-in templates, as counted in this process.
    state.counters["builtins"] = static_cast<double>(TemplateLibrary::all().size());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}

// The id is 2 because the handshake used 1. The text has no line break inside, as a line is one
// message, and send() gets it with the break added.
constexpr const char* kListTemplatesCall =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"list_templates","arguments":{}}})";
// Supplies a headline, so the call includes fitting new copy into the template and not just
// drawing it.
constexpr const char* kPreviewTemplateCall =
    R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"preview_template","arguments":{"template_id":"discord_banner","texts":{"headline":"Summer sale: 30% off every plan"}}}})";

// The first list_templates, as an agent's first look at the catalogue.
// Target: 150 ms on 15 cores (the second call: 25 ms, BM_ListTemplatesWarm).
void BM_FirstListTemplatesInFreshServer(benchmark::State& state) {
    firstCallInFreshServer(state, kListTemplatesCall, true);
}
BENCHMARK(BM_FirstListTemplatesInFreshServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The same on a machine's very first run, when the catalogue's text is laid out.
void BM_FirstListTemplatesWithoutKeptMeasures(benchmark::State& state) {
    firstCallInFreshServer(state, kListTemplatesCall, false);
}
BENCHMARK(BM_FirstListTemplatesWithoutKeptMeasures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The first preview_template, filled, of a fresh server. Target: 250 ms on 15 cores.
void BM_FirstPreviewTemplateInFreshServer(benchmark::State& state) {
    firstCallInFreshServer(state, kPreviewTemplateCall, true);
}
BENCHMARK(BM_FirstPreviewTemplateInFreshServer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The counterpart of the previous benchmark with an empty cache folder per server; the gap between
// the two is what the kept measures save.
void BM_FirstPreviewTemplateWithoutKeptMeasures(benchmark::State& state) {
    firstCallInFreshServer(state, kPreviewTemplateCall, false);
}
BENCHMARK(BM_FirstPreviewTemplateWithoutKeptMeasures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// preview_template of every built-in template at 360, against fill_template
// with an empty fill plus render_preview at 360 of the same templates.
// Target: mean preview at most 1.2 x the pair; the whole catalogue within
// 30 s on 8 cores.
void BM_PreviewBuiltInCatalogue(benchmark::State& state) {
    auto& library = userLibrary();
    const std::vector<Template>& builtIns = TemplateLibrary::all();
    // Leaves before the division by the number of templates below.
    if (builtIns.empty()) {
        state.SkipWithError("the built-in catalogue is empty");
        return;
    }
    double previewSeconds = 0, pairSeconds = 0;
    for (auto _ : state) {
        // With a single run, meanSeconds is just a stopwatch around one pass over the catalogue.
        // The result is assigned, not added up, so the counters show the last iteration.
        previewSeconds = meanSeconds(1, [&] {
            for (const Template& t : builtIns)
                benchmark::DoNotOptimize(library.registry->callTool(
                    "preview_template", {{"template_id", t.id}, {"max_dimension", 360}}));
        });
        // The comparison pass is kept out of the reported time, which is for the previews alone.
        state.PauseTiming();
        pairSeconds = meanSeconds(1, [&] {
            for (const Template& t : builtIns) {
                // One document name serves for all templates, so each render_preview has to follow
                // its own fill before the next template takes the name.
                library.registry->callTool("fill_template", {{"document", "bench_fill"}, {"template_id", t.id}});
                benchmark::DoNotOptimize(
                    library.registry->callTool("render_preview", {{"document", "bench_fill"}, {"max_dimension", 360}}));
            }
        });
        state.ResumeTiming();
    }
    const double count = static_cast<double>(builtIns.size());
    state.counters["templates"] = count;
    state.counters["preview_total_s"] = previewSeconds;
    state.counters["preview_mean_ms"] = previewSeconds / count * 1000;
    state.counters["vs_fill_and_render"] = pairSeconds > 0 ? previewSeconds / pairSeconds : 0;
}
BENCHMARK(BM_PreviewBuiltInCatalogue)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// render_carousel of ten 1080 x 1350 slides, seamless and numbered, against
// render_template_batch of the same ten fills, alternated in the same run.
// Target: carousel / batch at most 1.15.
void BM_CarouselAgainstTemplateBatch(benchmark::State& state) {
    registerFonts();
    namespace fs = std::filesystem;
    const fs::path workspace = fs::temp_directory_path() / ("corvane-bench-carousel-" + makeUuid());
    fs::create_directories(workspace);
    McpToolRegistry registry(McpDocumentStore(workspace), toolCatalog());
    const std::string templateId = "arch_statement_portrait_light_rule";
    Json fills = Json::array();
    // The same array is passed as "slides" to the carousel and as "fills" to the batch, so both
    // render identical copy.
    for (int i = 0; i < 10; ++i)
        fills.push_back({{"texts", {{"Headline", "Ten things to try this spring, number " + std::to_string(i + 1)}}}});
    // The fixed seed keeps the seamless background the same across iterations, so differences in
    // time do not come from a different design.
    const Json carousel = {{"template_id", templateId}, {"slides", fills},       {"output_dir", "carousel"},
                           {"seamless", true},          {"seamless_seed", 42}, {"numbering", true}};
    const Json batch = {{"template_id", templateId}, {"fills", fills}, {"output_dir", "batch"}};
    registry.callTool("render_template_batch", batch);  // fonts, catalogue and engines warmed
    double carouselSeconds = 0, batchSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(registry.callTool("render_carousel", carousel));
        carouselSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The batch is timed by hand while the clock is stopped. Taking turns within one iteration
        // spreads any drift in machine speed over both sides.
        state.PauseTiming();
        start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(registry.callTool("render_template_batch", batch));
        batchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["carousel_ms"] = carouselSeconds / runs * 1000;
    state.counters["batch_ms"] = batchSeconds / runs * 1000;
    // The seconds are totals over the same iterations, so their ratio needs no averaging.
    state.counters["carousel_over_batch"] = carouselSeconds / batchSeconds;
    std::cout << "render_carousel (10 slides, seamless, numbered) " << carouselSeconds / runs * 1000
              << " ms, render_template_batch (same fills) " << batchSeconds / runs * 1000 << " ms (ratio "
              << carouselSeconds / batchSeconds << ", target <= 1.15)\n";
    std::error_code ignored;
    fs::remove_all(workspace, ignored);
}
BENCHMARK(BM_CarouselAgainstTemplateBatch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A fresh server process with its home in `home` (never the real one),
// answering the one tools/call `request`: its peak resident memory and
// whether the call succeeded.
struct OneCallRun {
    double peakMb = 0;
    // Stays false unless a well-formed successful reply arrives, so a server that dies early
    // counts as failed.
    bool succeeded = false;
    // Kept so that the benchmarks can print the start of it when the call fails.
    std::string reply;
};

// Sends its one request without waiting for the ready line, because the pipe holds the text until
// the server reads it. The server is then ended by closing its input, and its memory is read when
// it is reaped.
OneCallRun runOneCall(const std::filesystem::path& home, const Json& request) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "workspace");
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // The server's home is replaced, never the real one.
        if (entry.starts_with("HOME=") || entry.starts_with("XDG_DATA_HOME=") || entry.starts_with("XDG_STATE_HOME="))
            continue;
        environment.push_back(entry);
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_DATA_HOME=" + (home / "data").string());
    environment.push_back("XDG_STATE_HOME=" + (home / "state").string());
    std::vector<char*> envp;
    // Taken after the last push_back, because growing the list could move the strings these
    // pointers refer to.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string workspace = (home / "workspace").string();
    const std::string line = request.dump() + "\n";

    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) std::abort();
    // Nothing here reads the server's error output, so it goes to /dev/null; an unread pipe could
    // fill up and block the server.
    const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, devNull, 2);
    std::vector<char*> argv{const_cast<char*>(CORVANE_SERVER_BINARY), const_cast<char*>("--workspace"),
                            const_cast<char*>(workspace.c_str()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(devNull);
    if (::write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    OneCallRun run;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') run.reply.push_back(c);
    ::close(in[1]);
    int status = 0;
    // wait4 reports the usage of this one child. The combined figure for all children would mix
    // the peaks of servers started one after the other.
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    ::close(out[0]);
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
    // The last argument turns exceptions off: a broken or empty reply gives a discarded value,
    // which is not an object, so the next line yields false.
    const Json parsed = Json::parse(run.reply, nullptr, false);
    // The default of true makes a result without isError count as a failure.
    run.succeeded = parsed.is_object() && parsed.contains("result") && !parsed["result"].value("isError", true);
    return run;
}

// The id can always be 1, as each server started by runOneCall answers a single request.
Json toolCall(const std::string& tool, Json arguments) {
    return {{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "tools/call"},
            {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
}

// The peak resident memory of a fresh server process that renders 20
// seamless slides of 2064 x 2752 (the whole mesh strip would be 41280 px
// wide, 454 MB on its own). Target: at most 500 MB.
void BM_SeamlessCarouselPeakMemory(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("corvane-bench-carousel-rss-" + makeUuid());
    Json slides = Json::array();
    for (int i = 0; i < 20; ++i) slides.push_back({{"texts", {{"Headline", "Feature " + std::to_string(i + 1)}}}});
    const Json request = toolCall("render_carousel", {{"family", "aso_ipad_13"},
                                                      {"slides", slides},
                                                      {"output_dir", "ipad"},
                                                      {"seamless", true},
                                                      {"numbering", true}});
    OneCallRun run;
    for (auto _ : state) {
        run = runOneCall(home, request);
        // The first 300 characters are enough to show the error without flooding the terminal with
        // a long reply.
        if (!run.succeeded) std::cout << "render_carousel failed: " << run.reply.substr(0, 300) << "\n";
    }
    if (!run.succeeded) state.SkipWithError("the carousel did not render");
    state.counters["peak_rss_mb"] = run.peakMb;
    std::cout << "20 seamless slides of 2064x2752: peak resident memory " << run.peakMb << " MB (target <= 500 MB)\n";
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(BM_SeamlessCarouselPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// render_template_batch in a fresh server with a 12 MP photo file in every
// fill: 50 fills against 5. A batch renders and releases one fill at a
// time, so its peak is the 5-fill peak plus at most about one photo's
// working set. Targets: at most 800 MB for 50 fills, and no more than the
// 5-fill peak plus 100 MB.
void BM_TemplateBatch50PhotoFillsPeakMemory(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("corvane-bench-batch-rss-" + makeUuid());
    fs::create_directories(home / "photos");
    // Fifty files with equal bytes but separate paths, so every fill opens a file of its own. The
    // photo is encoded in this process, so that memory is not part of the server's peak.
    for (int i = 0; i < 50; ++i) {
        std::ofstream file(home / "photos" / ("photo" + std::to_string(i) + ".jpg"), std::ios::binary);
        file << photoJpeg();
    }
    // Fill i uses photo i, so the five-fill request works on the first five files of the fifty.
    // The output folders batch5 and batch50 keep the two results apart.
    auto request = [&](int fills) {
        Json list = Json::array();
        for (int i = 0; i < fills; ++i)
            list.push_back({{"texts", {{"Headline", "Weekend pick number " + std::to_string(i + 1)}}},
                            {"image_paths", {{"Screenshot", (home / "photos" / ("photo" + std::to_string(i) + ".jpg")).string()}}}});
        return toolCall("render_template_batch", {{"template_id", "arch_showcase_portrait_light_rule"},
                                                  {"fills", list},
                                                  {"output_dir", "batch" + std::to_string(fills)}});
    };
    OneCallRun five, fifty;
    for (auto _ : state) {
        // Each size gets a fresh server, because a process's peak never falls: in a shared server,
        // the later figure could hide behind the earlier one.
        five = runOneCall(home, request(5));
        fifty = runOneCall(home, request(50));
    }
    if (!five.succeeded || !fifty.succeeded) {
        // Prints the five-fill reply if that run failed, otherwise the fifty-fill one, so the text
        // shown belongs to a failed call.
        std::cout << "render_template_batch failed: " << (five.succeeded ? fifty : five).reply.substr(0, 300) << "\n";
        state.SkipWithError("the batch did not render");
    }
    state.counters["peak_rss_5_mb"] = five.peakMb;
    state.counters["peak_rss_50_mb"] = fifty.peakMb;
    std::cout << "render_template_batch with 12 MP photos: peak resident memory " << five.peakMb << " MB for 5 fills, "
              << fifty.peakMb << " MB for 50 (targets: 50 <= 800 MB and <= the 5-fill peak + 100 MB)\n";
    std::error_code ignored;
    fs::remove_all(home, ignored);
}
BENCHMARK(BM_TemplateBatch50PhotoFillsPeakMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

CORVANE_BENCHMARK_MAIN();
