// The generators through the tool registry, each against a reference in the
// same run: a store screenshot pack (per file) against fill_template plus a
// PNG export_image of the same slide templates, and a marketing set of a
// 2880x1800 screenshot against ImageMagick building the same seven cards.
#include "codecs/PngEncoder.hpp"
#include "export/MarketingSetGenerator.hpp"
#include "imagecore/Bitmap.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/McpDocumentStore.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"
#include "templates/TemplateFamilies.hpp"
#include "templates/builtin/TemplateLibrary.hpp"

#include "BenchMain.hpp"

#include <nlohmann/json.hpp>
#include <benchmark/benchmark.h>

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
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A screenshot-like picture: horizontal bands of colour.
void writeScreenshot(const fs::path& file, int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.at(x, y);
            // y / 60 is the band number. Red steps by 37 and wraps, so band 7 gives 259 % 256 = 3.
            // In the blue line % binds tighter than the minus, so the value stays within 1 to 200:
            // band 19 gives 200 - 209 % 200 = 191.
            p[0] = static_cast<std::uint8_t>((y / 60) * 37 % 256);
            p[1] = static_cast<std::uint8_t>(x * 255 / width);
            p[2] = static_cast<std::uint8_t>(200 - (y / 60) * 11 % 200);
            p[3] = 255;
        }
    // Every pixel is opaque, so premultiplied and straight colour are the same here.
    const auto png = encodePng(bitmap, AlphaMode::premultiplied);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                static_cast<std::streamsize>(png->size()));
}

// Starts from an emptied workspace in the temp folder and opens a tool registry on it. Each
// benchmark holds its own as a function-local static, so the setup runs once, outside the timed
// loop, and survives if the library calls the function again. The names must differ, since the
// constructor deletes whatever the folder held.
struct Fixture {
    fs::path workspace;
    std::unique_ptr<McpToolRegistry> registry;
    explicit Fixture(const std::string& name) {
        workspace = fs::temp_directory_path() / name;
        fs::remove_all(workspace);
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
    }
};

// Builds the copy for count slides. The prefix keeps the languages apart: "Base feature 1" in the
// base copy, "De feature 1" in the German one.
Json slideCopy(int count, const std::string& prefix) {
    Json slides = Json::array();
    for (int i = 0; i < count; ++i)
        slides.push_back({{"texts", {{"Eyebrow", "NEW"}, {"Headline", prefix + " feature " + std::to_string(i + 1)},
                                     {"Caption", "Does the thing you need"}}}});
    return slides;
}

// Measures the pack generator in the benchmark loop, then makes one pass over the same templates
// with fill_template and export_image. Both are reduced to seconds per file, because the pack
// holds two languages while the reference covers the base copy alone.
void BM_AsoPackPerFile(benchmark::State& state) {
    static Fixture f("corvane_bench_aso");
    constexpr int slides = 10;
    const fs::path shot = f.workspace / "shot.png";
    writeScreenshot(shot, 1290, 2796);
    const Json pack = {{"slides", slideCopy(slides, "Base")},
                       {"localizations", {{"de", slideCopy(slides, "De")}}},
                       {"screenshots", {shot.string()}},
                       {"output_dir", "pack"}};
    // Two languages, each with ten slides for two store families plus one feature graphic: 2 * (2
    // * 10 + 1) = 42 files. This has to follow any change to the localizations above or the
    // families below, or the time per file goes wrong.
    constexpr int files = 2 * (2 * slides + 1);

    double ours = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("generate_aso_pack", pack));
        // Kept beside the library's own timing because the ratio needs the total inside this
        // function. For example, 4.2 s over 2 runs is 2.1 s per pack, or 50 ms for each of 42
        // files.
        ours += secondsSince(start);
        ++runs;
    }
    const double oursPerFile = ours / static_cast<double>(runs) / files;

    // The same slide templates, one document and one PNG export each.
    std::vector<std::string> templateIds;
    for (const char* family : {"aso_appstore_69", "aso_googleplay"}) {
        std::vector<Template> members;
        for (const Template& t : TemplateLibrary::all())
            if (t.familyId == family) members.push_back(t);
        // familySlides chooses the templates for a ten-slide set from the family's members, so the
        // reference renders templates picked for the same slide count.
        for (const Template& t : TemplateInstantiator::familySlides(members, slides)) templateIds.push_back(t.id);
    }
    templateIds.push_back("aso_feature_graphic_play");
    const Json copy = slideCopy(slides, "Base");
    const auto start = Clock::now();
    for (std::size_t i = 0; i < templateIds.size(); ++i) {
        // The index wraps because the list runs through both families and then the feature
        // graphic: with ten slides per family, entry 10 starts the second family with copy[0]
        // again.
        const Json& slide = copy[i % slides];
        // Every pass uses the same document name and output path, so one reference file costs one
        // fill plus one export.
        f.registry->callTool("fill_template", {{"document", "ref"},
                                               {"template_id", templateIds[i]},
                                               {"texts", slide["texts"]},
                                               {"image_paths", {{"Screenshot", shot.string()}}}});
        f.registry->callTool("export_image", {{"document", "ref"}, {"output", "ref/slide.png"}, {"format", "png"}});
    }
    // Divides by the real length of the list, so the average holds however many slides
    // familySlides returns.
    const double referencePerFile = secondsSince(start) / static_cast<double>(templateIds.size());

    state.counters["ours_ms_per_file"] = oursPerFile * 1000;
    state.counters["fill_export_ms_per_file"] = referencePerFile * 1000;
    state.counters["ratio"] = oursPerFile / referencePerFile;
    std::cout << "generate_aso_pack: " << oursPerFile * 1000 << " ms per file, fill_template + export_image "
              << referencePerFile * 1000 << " ms (ratio " << oursPerFile / referencePerFile
              << ", target at most 1.3)\n";
}
BENCHMARK(BM_AsoPackPerFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MarketingSet(benchmark::State& state) {
    static Fixture f("corvane_bench_marketing");
    const fs::path shot = f.workspace / "shot.png";
    writeScreenshot(shot, 2880, 1800);
    const Json arguments = {{"image_path", shot.string()}, {"output_dir", "set"}};

    double ours = 0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(f.registry->callTool("generate_marketing_set", arguments));
        ours += secondsSince(start);
        ++runs;
    }
    // The mean time for a whole set rather than per file; the peer below is likewise timed over
    // all presets together.
    ours /= static_cast<double>(runs);
    state.counters["ours_ms"] = ours * 1000;

    const char* convert = "/usr/bin/convert";
    // Without the peer the function ends here, but ours_ms is already set, so our own time is
    // still reported.
    if (!fs::exists(convert)) {
        std::cout << "generate_marketing_set: " << ours * 1000
                  << " ms; ImageMagick's convert is not installed, no peer comparison\n";
        return;
    }
    // The peer builds the same cards: the gradient canvas, the picture
    // resized into the padding and composited at the centre, a PNG written.
    const auto start = Clock::now();
    for (const MarketingSetPreset& preset : MarketingSetGenerator::presets()) {
        const double W = static_cast<double>(preset.spec.width), H = static_cast<double>(preset.spec.height);
        // The picture may fill at most 70% of either side, and the tighter side decides. On a
        // 1200x630 card, 0.7 * 630 / 1800 = 0.245 beats 0.7 * 1200 / 2880 = 0.292, so it becomes
        // 706x441. The constants 2880 and 1800 must match the size given to writeScreenshot above.
        const double scale = std::min(0.7 * H / 1800, 0.7 * W / 2880);
        const std::string canvas = std::to_string(preset.spec.width) + "x" + std::to_string(preset.spec.height);
        // The trailing "!" makes ImageMagick take this size exactly instead of fitting the aspect
        // ratio again, so the rounding done here stands.
        const std::string fitted =
            std::to_string(static_cast<int>(std::lround(2880 * scale))) + "x" +
            std::to_string(static_cast<int>(std::lround(1800 * scale))) + "!";
        // The single quotes keep the shell from interpreting the parentheses and the # of the
        // colours. The parentheses confine -resize to the screenshot; otherwise it would also
        // resize the gradient canvas.
        const std::string command = std::string(convert) + " -size " + canvas +
                                    " -define gradient:angle=315 gradient:'#0575E6'-'#021B79' '(' '" + shot.string() +
                                    "' -resize " + fitted + " ')' -gravity center -composite '" +
                                    (f.workspace / ("peer-" + preset.id + ".png")).string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("convert failed");
            return;
        }
    }
    // Includes starting one convert process per preset, whereas our generator runs inside this
    // process.
    const double peer = secondsSince(start);
    state.counters["convert_ms"] = peer * 1000;
    state.counters["ours_over_convert"] = ours / peer;
    std::cout << "generate_marketing_set: ours " << ours * 1000 << " ms, convert " << peer * 1000
              << " ms (ours / convert " << ours / peer << ", target at most 1)\n";
}
BENCHMARK(BM_MarketingSet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

} // namespace
} // namespace corvane

CORVANE_BENCHMARK_MAIN();
