/*
 * Runs export_platform_pack through the tool registry against a real document bundle in a
 * temporary workspace and checks the reply, the image files and manifest.json. The fixture writes
 * one poster, red on the left and blue on the right, with text layers placed so that crops and the
 * text list can be predicted. Tests send arguments through call, or through failure when a refusal
 * is expected; both fill in the document name. Images are decoded again from disk, so sizes and
 * colours are judged from what was written and not from what the reply claims.
 */
#include "export/PlatformPacks.hpp"
#include "base/McpToolError.hpp"
#include "imagecore/RenderContext.hpp"
#include "codecs/ImageDecoder.hpp"
#include "render/ExportEngine.hpp"
#include "server/McpToolRegistry.hpp"
#include "server/ToolCatalog.hpp"
#include "tools/support/ToolContext.hpp"
#include "TestSupport.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <span>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;

Layer rectangle(std::string name, LayerTransform frame, ColorValue fill) {
    Layer layer;
    layer.id = "00000000-0000-4000-8000-0000000000B1";
    layer.name = std::move(name);
    layer.transform = frame;
    ShapeContent shape;
    shape.shapeType = ShapeType::rectangle;
    shape.fillColor = fill;
    shape.strokeWidth = 0;
    layer.content = shape;
    return layer;
}

Layer text(std::string id, std::string copy, bool visible = true) {
    Layer layer;
    layer.id = std::move(id);
    // The name is copied before copy is moved into the content below; with the order reversed the
    // layer name would be read from a moved-from string.
    layer.name = copy;
    layer.visible = visible;
    layer.transform = {0, 0, 200, 40};
    TextContent content;
    content.text = std::move(copy);
    content.fontFamily = "DejaVu Sans";
    content.fontSize = 20;
    layer.content = content;
    return layer;
}

// The span merely views the string, so bytes has to stay alive until decodeImage returns.
DecodedImage decodeFile(const fs::path& path) {
    const std::string bytes = test::readFile(path);
    return decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class PlatformPackTools : public ::testing::Test {
protected:
    test::TempHome home;
    // Initialised from home, which therefore has to be declared first: members are constructed in
    // declaration order.
    fs::path workspace = home.path() / "workspace";
    std::unique_ptr<McpToolRegistry> registry;

    // Builds a fresh workspace, registry and poster for each test, so files exported by one test
    // cannot satisfy the checks of another.
    void SetUp() override {
        fs::create_directories(workspace);
        registry = std::make_unique<McpToolRegistry>(McpDocumentStore(workspace), toolCatalog());
        // Red left half, blue right half.
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 2000;
        contents.project.canvas.height = 1000;
        contents.project.canvas.backgroundColor = ColorValue{1, 0, 0, 1};
        Layer group;
        group.id = "00000000-0000-4000-8000-00000000000C";
        group.name = "Group";
        group.transform = {0, 0, 400, 400};
        // A text nested in a group, which lets the manifest test show that texts are collected
        // from inside groups as well.
        group.content = LayerList{text("00000000-0000-4000-8000-00000000000D", "Inside")};
        // The two assignments below address layers by index, 3 for \"Top\" and 0 for \"Hidden\",
        // so they must change along with this order. Both texts get the same frame, which makes
        // visibility the difference between them.
        contents.project.layers = {text("00000000-0000-4000-8000-00000000000A", "Hidden", false),
                                   rectangle("Blue", {1000, 0, 1000, 1000}, {0, 0, 1, 1}), group,
                                   text("00000000-0000-4000-8000-00000000000B", "Top")};
        contents.project.layers[3].transform = {1500, 900, 100, 40};
        contents.project.layers[0].transform = {1500, 900, 100, 40};
        ProjectBundleIO::write(contents, bundle());
    }
    fs::path bundle() const { return workspace / "poster.corvane"; }

    // Takes the arguments by value because it adds the document name, leaving the caller's table
    // rows untouched. It overwrites a \"document\" passed in, so a test of another document has to
    // go to the registry directly.
    std::string call(Json arguments) {
        arguments["document"] = "poster";
        const ContentList content = registry->callTool("export_platform_pack", arguments);
        return content.at(0)["text"].get<std::string>();
    }
    // Returns the refusal text, or a marker when the export went through. Callers that merely
    // expect some refusal compare against that marker.
    std::string failure(Json arguments) {
        try {
            call(std::move(arguments));
        } catch (const McpToolError& error) {
            return error.message();
        }
        return "(no failure)";
    }
};

Json sized(std::int64_t w, std::int64_t h, const std::string& suffix) {
    return {{"width", w}, {"height", h}, {"suffix", suffix}};
}

TEST_F(PlatformPackTools, RefusalsNameTheFault) {
    Json tooMany = Json::array();
    // Twenty-one variants is one past the limit. Each has its own suffix, so the duplicate check
    // cannot be what refuses them.
    for (int i = 0; i < 21; ++i) tooMany.push_back(sized(10, 10, "-" + std::to_string(i)));
    const Json ok = sized(10, 10, "-a");
    struct Case {
        Json arguments;
        std::string message;
    };
    // Range and suffix faults count variants from 1, while a value of the wrong type is reported
    // by its JSON path, counted from 0. A width of 1.5 is treated as out of range, not as a wrong
    // type, and a list without objects counts as no variants given.
    const std::vector<Case> cases = {
        {{{"preset", "ios app icons"}},
         "preset must be one of: iOS App Icons | Android Densities | Web Favicons | Social Media | App Store "
         "Screenshots | Google Play"},
        {Json::object(), "Provide preset (named pack) or variants (custom size list)."},
        {{{"variants", Json::array({1, 2})}}, "Provide preset (named pack) or variants (custom size list)."},
        {{{"variants", tooMany}}, "Maximum 20 custom variants, got 21"},
        {{{"variants", {sized(0, 10, "-a")}}}, "variant 1: width/height must be 1...16384"},
        {{{"variants", {sized(16385, 10, "-a")}}}, "variant 1: width/height must be 1...16384"},
        {{{"variants", {Json{{"width", 1.5}, {"height", 10}, {"suffix", "-a"}}}}},
         "variant 1: width/height must be 1...16384"},
        {{{"variants", {ok, Json{{"width", 10}, {"suffix", "-b"}}}}}, "variant 2: width/height must be 1...16384"},
        {{{"variants", {Json{{"width", 10}, {"height", 10}}}}}, "variant 1: suffix is required (e.g. \"_ig_square\")"},
        {{{"variants", {Json{{"width", "wide"}, {"height", 10}, {"suffix", "-a"}}}}},
         "variants[0].width must be an integer (got \"wide\")"},
        {{{"variants", {sized(10, 10, "")}}}, "variant 1: suffix is required (e.g. \"_ig_square\")"},
        {{{"variants", {ok, sized(20, 20, "-a")}}}, "duplicate suffix '-a' \u2014 each variant needs a unique one"},
        {{{"variants", {ok, sized(20, 20, "-b"), sized(30, 30, "-a")}}},
         "duplicate suffix '-a' \u2014 each variant needs a unique one"},
        {{{"variants", {sized(10, 10, "/../../x")}}}, "variant 1: suffix must not contain '/'"},
        {{{"preset", "Web Favicons"}, {"base_filename", "../x"}},
         "base_filename must be a plain file name without '/': ../x"},
        {{{"preset", "Web Favicons"}, {"base_filename", ".."}},
         "base_filename must be a plain file name without '/': .."},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.arguments), c.message) << c.arguments.dump();
    EXPECT_THAT(failure({{"preset", "Web Favicons"}, {"output_dir", "../outside"}}),
                StartsWith("Output path escapes the workspace: "));
    // packs is the folder used when output_dir is left out, so its absence shows that the refusals
    // above did not even create it.
    EXPECT_FALSE(fs::exists(workspace / "packs"));
    try {
        registry->callTool("export_platform_pack", {{"document", "nowhere"}, {"preset", "Web Favicons"}});
        // Reached when nothing was thrown; without it a successful export of a missing document
        // would pass unnoticed.
        ADD_FAILURE() << "a missing document was exported";
    } catch (const McpToolError& error) {
        EXPECT_THAT(error.message(), StartsWith("No document at nowhere. "));
    }
}

TEST_F(PlatformPackTools, EveryPresetWritesItsTableInOrder) {
    // Renders the poster once from the saved bundle. The JPEG comparison below resizes these
    // pixels itself, so they have to match what the tool renders from the same bundle.
    const Bitmap render = [&] {
        ToolContext context{McpDocumentStore(workspace)};
        const Image composite = context.renderComposite(ProjectBundleIO::read(bundle()));
        return RenderContext().render(composite, RenderContext::integralExtent(composite));
    }();
    for (PlatformPackPreset preset : enumCases<PlatformPackPreset>()) {
        const std::string name(enumName(preset));
        SCOPED_TRACE(name);
        // One folder per preset. The presets share the base name \"export\", so in a common folder
        // a leftover file could stand in for one that was not written.
        const std::string folder = "out-" + std::to_string(static_cast<int>(preset));
        const std::string reply = call({{"preset", name}, {"output_dir", folder}});
        std::string expected = "Exported " + std::to_string(platformPackVariants(preset).size()) + " files to " +
                               folder + "/: ";
        bool first = true;
        for (const ExportVariant& v : platformPackVariants(preset)) {
            const std::string file = "export" + v.suffix + (v.format == ExportFormat::jpeg ? ".jpeg" : ".png");
            expected += (first ? "" : ", ") + file;
            first = false;
            const DecodedImage image = decodeFile(workspace / folder / file);
            EXPECT_EQ(image.pixels.width, v.width) << file;
            EXPECT_EQ(image.pixels.height, v.height) << file;
            const std::string bytes = test::readFile(workspace / folder / file);
            // Checks the opening bytes of the format itself, so a file with the right extension
            // but the wrong encoding fails.
            EXPECT_EQ(bytes.substr(0, 2), v.format == ExportFormat::jpeg ? "\xFF\xD8" : "\x89P") << file;
            if (v.format != ExportFormat::jpeg) continue;
            // Exactly our encoder's output at quality 90 for the same resized pixels.
            ExportSettings settings;
            settings.format = ExportFormat::jpeg;
            settings.quality = 90;
            settings.stripLocation = true;
            const fs::path mine = home.path() / "mine.jpeg";
            ExportEngine().exportImage(aspectFillResize(render, double(v.width), double(v.height)), mine, settings);
            EXPECT_EQ(bytes, test::readFile(mine)) << file;
        }
        // The first line lists the files; the crops that cut "Top" follow it.
        EXPECT_EQ(reply.substr(0, reply.find('\n')), expected + " (+ manifest.json)");
    }
    // Without output_dir and base_filename the files land in packs/ and start with \"export\". The
    // first line is cut at the line break because the crop report follows it.
    const std::string icons = call({{"preset", "iOS App Icons"}});
    EXPECT_EQ(icons.substr(0, icons.find('\n')),
              "Exported 5 files to packs/: export@3x.png, export@2x.png, export-ipad-pro.png, export-ipad.png, "
              "export-appstore.png (+ manifest.json)");
    // "Top" sits near the bottom-right corner of the wide poster: every square crop cuts it.
    EXPECT_THAT(icons, ::testing::HasSubstr("\nCropped off: @3x (180x180) cuts \"Top\"; @2x (120x120) cuts \"Top\";"));
}

// Covers explicit variants given together with a preset: the variants decide the files. Their
// format field has no effect, as the one asking for jpg still comes out as PNG. Suffixes are
// compared with case, so \"-A\" and \"-a\" are not duplicates, and 16384 by 1 touches both ends of
// the size range.
TEST_F(PlatformPackTools, CustomSizesCoverAndCropTheOneRender) {
    const std::string reply = call({{"variants", {sized(1080, 1920, "-story"), Json{{"width", 16384}, {"height", 1},
                                                                                  {"suffix", "-A"}, {"format", "jpg"}},
                                                Json{{"width", 8}, {"height", 8}, {"suffix", "-a"}, {"format", "PNG"}}}},
                                   {"preset", "Social Media"}});
    EXPECT_EQ(reply.substr(0, reply.find('\n')),
              "Exported 3 files to packs/: export-story.png, export-A.png, export-a.png (+ manifest.json)");
    const DecodedImage story = decodeFile(workspace / "packs/export-story.png");
    ASSERT_EQ(story.pixels.width, 1080);
    // The poster is scaled by 1.92 to 3840x1920 and the middle 1080 columns are kept, starting at
    // 1380. Column 270 is then poster x (1380 + 270) / 1.92, about 859, in the red half; column
    // 810 is about 1141, in the blue half.
    const std::uint8_t* left = story.pixels.at(270, 960);
    const std::uint8_t* right = story.pixels.at(810, 960);
    EXPECT_GT(left[0], 250);
    EXPECT_LT(left[2], 5);
    EXPECT_LT(right[0], 5);
    EXPECT_GT(right[2], 250);
    EXPECT_EQ(decodeFile(workspace / "packs/export-A.png").pixels.width, 16384);

    const Json manifest = Json::parse(test::readFile(workspace / "packs/manifest.json"));
    EXPECT_EQ(manifest["tool"], "export_platform_pack");
    EXPECT_EQ(manifest["document"], "poster");
    EXPECT_EQ(manifest["output_dir"], "packs");
    EXPECT_EQ(manifest["base_filename"], "export");
    EXPECT_EQ(manifest["files"], Json({"export-story.png", "export-A.png", "export-a.png"}));
    EXPECT_EQ(manifest["count"], 3);
    EXPECT_EQ(manifest["sizes"][0], Json({{"w", 1080}, {"h", 1920}, {"suffix", "-story"}}));
    EXPECT_EQ(manifest["sizes"].size(), 3u);
    // Texts are listed in layer order, with the hidden and the grouped one included and the
    // rectangle left out.
    EXPECT_EQ(manifest["texts"], Json({"Hidden", "Inside", "Top"}));
    // The preset is recorded as it was passed, even though the variants decided the sizes.
    EXPECT_EQ(manifest["preset"], "Social Media");
    EXPECT_FALSE(manifest.contains("source_url"));
    EXPECT_THAT(manifest["created"].get<std::string>(), ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));

    // An empty list leaves the choice to the preset; the source is recorded.
    EXPECT_THAT(call({{"variants", Json::array()}, {"preset", "Android Densities"}, {"output_dir", "android"},
                      {"source_url", "https://example.com/a"}}),
                StartsWith("Exported 5 files to android/: export-mdpi.png"));
    EXPECT_EQ(Json::parse(test::readFile(workspace / "android/manifest.json"))["source_url"], "https://example.com/a");
}

TEST_F(PlatformPackTools, OutputStaysInTheWorkspaceAndTheReplyTellsAboutTheManifest) {
    // A folder where the manifest would go: the images are still written.
    fs::create_directories(workspace / "packs/manifest.json");
    const std::string reply = call({{"preset", "Web Favicons"}});
    EXPECT_THAT(reply, StartsWith("Exported 6 files to packs/: export-16x16.png"));
    // The match stops at the bracket because the reason inside it comes from the system and may
    // differ.
    EXPECT_THAT(reply, ::testing::HasSubstr(" \u2014 manifest.json could NOT be written ("));
    EXPECT_TRUE(fs::exists(workspace / "packs/export-512x512.png"));

    // A link to a folder outside the workspace is not followed.
    fs::create_directories(home.path() / "elsewhere");
    // The link's own path lies inside the workspace and its target does not, so the check has to
    // resolve links before comparing paths.
    fs::create_directory_symlink(home.path() / "elsewhere", workspace / "linked");
    EXPECT_THAT(failure({{"preset", "Web Favicons"}, {"output_dir", "linked"}}),
                StartsWith("Output path escapes the workspace: "));
    EXPECT_TRUE(fs::is_empty(home.path() / "elsewhere"));

    // Nor is the inside of a document bundle a place for exports.
    const auto before = test::readFile(bundle() / "manifest.json");
    const std::string refused = failure({{"preset", "Web Favicons"}, {"output_dir", "poster.corvane"}});
    // Any refusal will do here; what counts is that the bundle is unchanged, which the next checks
    // establish.
    EXPECT_NE(refused, "(no failure)");
    EXPECT_EQ(test::readFile(bundle() / "manifest.json"), before);
    std::size_t entries = 0;
    // Counts entries at any depth whose name starts with \"export\", the base name used when none
    // is passed. The comparison adds 1 or 0, so a single stray image makes the sum non-zero.
    for (auto it = fs::recursive_directory_iterator(bundle()); it != fs::recursive_directory_iterator(); ++it)
        entries += it->path().filename().string().rfind("export", 0) == 0;
    EXPECT_EQ(entries, 0u);
}

} // namespace
} // namespace corvane
