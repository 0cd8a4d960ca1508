// add_pattern_layer, add_mesh_background and the beautifier's mesh backdrop
// driven through the built server.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "brand/BrandKitStore.hpp"
#include "codecs/ImageDecoder.hpp"
#include "design/BeautifyPresets.hpp"
#include "model/ProjectBundleIO.hpp"
#include "render/MeshGradient.hpp"
#include "templates/TemplatePalette.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::decodeBytes;
using test::Reply;

// The colours expected when a call names none. They have to equal the tool's own defaults, because
// the tests below compare pixels made from them.
const std::vector<ColorValue> defaultMesh = {
    {0.06f, 0.09f, 0.16f, 1}, {0.08f, 0.78f, 0.56f, 1}, {0.15f, 0.49f, 0.98f, 1}, {0.49f, 0.23f, 0.93f, 1}};

class BackdropToolsE2E : public test::ServerFixture {
protected:
    // The layers are optional and are moved into the document. The function hides the base class's
    // one of the same name, hence the qualified call at the end.
    void writeDocument(const std::string& name, std::int64_t width, std::int64_t height, LayerList layers = {}) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = width;
        contents.project.canvas.height = height;
        contents.project.layers = std::move(layers);
        ServerFixture::writeDocument(name, contents);
    }
};

// A small red shape that gives a document one existing layer, so a test can tell whether a
// backdrop went above or below it. Each call makes a new id.
Layer box() {
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Box";
    layer.transform.width = 10;
    layer.transform.height = 10;
    ShapeContent shape;
    shape.fillColor = ColorValue{1, 0, 0, 1};
    layer.content = shape;
    return layer;
}

// ---- add_pattern_layer ----------------------------------------------------------------

TEST_F(BackdropToolsE2E, PatternLayerCoversTheCanvasOnTop) {
    writeDocument("doc", 1080, 1080, {box()});
    const std::string reply = ok("add_pattern_layer", {{"document", "doc"}, {"pattern", "grid"}});
    const auto saved = readDocument("doc");
    ASSERT_EQ(saved.project.layers.size(), 2u);
    const Layer& layer = saved.project.layers.back();
    // rfind with position 0 matches only at the very start, so comparing with 0 is a prefix test.
    // The reply is free to continue after this text.
    EXPECT_EQ(reply.rfind("Added grid pattern layer " + layer.id +
                              " (1080x1080)\nIt renders on TOP \u2014 use reorder_layer to place it behind content if "
                              "needed.",
                          0),
              0u)
        << reply;
    // The layer name has capitals, while the asset's original name below is in lower case.
    EXPECT_EQ(layer.name, "Grid Pattern");
    // No frame was passed, so the pattern takes the canvas width.
    EXPECT_EQ(layer.transform.width, 1080);
    const auto& content = std::get<ImageContent>(layer.content);
    ASSERT_EQ(saved.project.assets.size(), 1u);
    const AssetReference& asset = saved.project.assets[0];
    EXPECT_EQ(asset.id, content.assetId);
    EXPECT_EQ(asset.originalName, "grid pattern");
    // The recorded size has to equal the length of the payload in bytes.
    EXPECT_EQ(asset.fileSize, static_cast<std::int64_t>(saved.assetPayloads.at(asset.id).size()));
    // White at 8%: every grid line is faint and the cells are clear. Rows
    // count from the bottom, so the top line is 24 pixels down.
    const DecodedImage png = decodeBytes(saved.assetPayloads.at(asset.id));
    EXPECT_EQ(png.pixels.width, 1080);
    EXPECT_EQ(png.pixels.at(24, 48)[3], 0);
    EXPECT_GT(png.pixels.at(500, 24)[3], 0);
    // The left column lies on a vertical line, and row 500 misses the horizontal ones, the nearest
    // of which would be at 24 + 10 * 48 = 504. Crossings are avoided so that one line is measured
    // alone.
    const std::uint8_t* line = png.pixels.at(0, 500);
    EXPECT_GT(line[3], 0);
    // 8% of 255 is 20.4, so 21 allows for rounding up.
    EXPECT_LE(line[3], 21);
}

TEST_F(BackdropToolsE2E, PatternSizeKeepsTheFrameFractions) {
    writeDocument("doc", 400, 300);
    // The reply goes on with a layer id that is not known beforehand, so only its first 22
    // characters are compared.
    EXPECT_EQ(ok("add_pattern_layer",
                 {{"document", "doc"}, {"pattern", "dots"}, {"frame", {{"width", 99.6}, {"height", 50}}}})
                  .substr(0, 22),
              "Added dots pattern lay");
    const auto saved = readDocument("doc");
    const Layer& layer = saved.project.layers.back();
    EXPECT_EQ(layer.name, "Dots Pattern");
    // One width of 99.6 shows up in three forms: the asset keeps the fraction, the bitmap is
    // rounded to 100 pixels, and the reply prints the truncated 99.
    EXPECT_EQ(saved.project.assets[0].size, (AssetSize{99.6, 50}));
    const DecodedImage png = decodeBytes(saved.assetPayloads.at(saved.project.assets[0].id));
    EXPECT_EQ(png.pixels.width, 100);
    EXPECT_EQ(png.pixels.height, 50);
    EXPECT_NE(ok("add_pattern_layer", {{"document", "doc"},
                                       {"pattern", "waves"},
                                       {"frame", {{"width", 99.6}, {"height", 50}}}})
                  .find("(99x50)"),
              std::string::npos);
}

TEST_F(BackdropToolsE2E, PatternRefusalsWriteNothing) {
    writeDocument("doc", 400, 300);
    // One message covers the spacing, line width and frame cases below.
    const std::string failed = "pattern render failed \u2014 check spacing/line_width/frame";
    struct Case {
        json arguments;
        // An empty string means that the call has to be refused but the wording is not compared.
        std::string error;
    };
    // Pattern names are matched with their letter case, so "Grid" is refused. The dots case is
    // about the amount of work: a dot each 0.51 units over 16384 x 6000 would be about 32125 *
    // 11765, or 378 million dots.
    const Case cases[] = {
        {json::object(), "pattern is required"},
        {{{"pattern", "Grid"}}, "pattern must be one of: grid, dots, stripes, waves"},
        {{{"pattern", "grid"}, {"color", "red"}}, "color must be #RRGGBB or #RRGGBBAA, got 'red'"},
        {{{"pattern", "grid"}, {"frame", {{"width", 0.4}}}}, failed},
        {{{"pattern", "grid"}, {"spacing", 0.5}}, failed},
        {{{"pattern", "grid"}, {"line_width", 0}}, failed},
        {{{"pattern", "grid"}, {"frame", {{"width", 1e300}, {"height", 1e300}}}}, failed},
        {{{"pattern", "dots"}, {"frame", {{"width", 16384}, {"height", 6000}}}, {"spacing", 0.51}}, failed},
        {{{"pattern", "grid"}, {"blend_mode", "sparkle"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        // The cases are const, so the document name goes into a copy.
        json arguments = c.arguments;
        arguments["document"] = "doc";
        const std::string error = refused("add_pattern_layer", "doc", arguments);
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
    // The same spacing of 0.51 is accepted for a grid on the 400x300 canvas. The dots case above
    // was therefore not refused for its spacing alone, while 0.5 is refused even on this canvas.
    EXPECT_FALSE(call("add_pattern_layer", {{"document", "doc"}, {"pattern", "grid"}, {"spacing", 0.51}}).isError);
}

TEST_F(BackdropToolsE2E, PatternExclusionLeavesItsRectangleEmpty) {
    writeDocument("doc", 400, 300);
    ok("add_pattern_layer", {{"document", "doc"},
                             {"pattern", "grid"},
                             {"spacing", 2},
                             {"line_width", 2},
                             {"color", "#FF0000"},
                             {"frame", {{"x", 50}, {"y", 50}, {"width", 300}, {"height", 200}}},
                             {"exclude_rect", {{"x", 100}, {"y", 100}, {"width", 200}, {"height", 50}}}});
    // Without a height the exclusion is ignored.
    ok("add_pattern_layer", {{"document", "doc"},
                             {"pattern", "grid"},
                             {"spacing", 2},
                             {"line_width", 2},
                             {"exclude_rect", {{"x", 100}, {"y", 100}, {"width", 200}}}});
    const auto saved = readDocument("doc");
    // The exclusion is given in canvas units and the bitmap starts at the frame's corner. 100 - 50
    // = 50 on both axes, so the hole spans columns 50 to 249 and rows 50 to 99. The probes are two
    // of its corners and the pixels just outside its left, right and lower edges.
    const DecodedImage cut = decodeBytes(saved.assetPayloads.at(saved.project.assets[0].id));
    EXPECT_EQ(cut.pixels.at(50, 50)[3], 0);
    EXPECT_EQ(cut.pixels.at(249, 99)[3], 0);
    EXPECT_EQ(cut.pixels.at(49, 50)[3], 255);
    EXPECT_EQ(cut.pixels.at(250, 99)[3], 255);
    EXPECT_EQ(cut.pixels.at(150, 100)[3], 255);
    const DecodedImage whole = decodeBytes(saved.assetPayloads.at(saved.project.assets[1].id));
    // This layer has no colour argument, so its lines are in the default faint white and the test
    // is for more than 0, not for 255. The pixel lies to the right of x = 100 and below y = 100,
    // where a hole could have been.
    EXPECT_GT(whole.pixels.at(150, 120)[3], 0);
}

// ---- add_mesh_background --------------------------------------------------------------

TEST_F(BackdropToolsE2E, MeshSeedsAndStyles) {
    // expectedSeed is the seed after the tool has read the argument: fractions are cut off (2.7
    // becomes 2), results below 1 become 1 (0 and -5), and a number written as text is accepted.
    struct Case {
        json seed;  // null: absent
        json style;
        std::uint64_t expectedSeed;
        bool vibrant;
    };
    const Case cases[] = {
        {nullptr, nullptr, 1, false}, {0, nullptr, 1, false},      {1, nullptr, 1, false},
        {-5, nullptr, 1, false},      {1.9, nullptr, 1, false},    {2.7, nullptr, 2, false},
        {"7", "vibrant", 7, true},    {3, "soft", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.seed.dump() << " " << c.style.dump());
        // Written afresh for each case, so there are exactly two layers afterwards and assets[0]
        // is the new mesh.
        writeDocument("doc", 200, 150, {box()});
        json arguments = {{"document", "doc"}};
        // A null in the table means that the argument is left out of the call, not that null is
        // sent.
        if (!c.seed.is_null()) arguments["seed"] = c.seed;
        if (!c.style.is_null()) arguments["style"] = c.style;
        const std::string reply = ok("add_mesh_background", arguments);
        const auto saved = readDocument("doc");
        ASSERT_EQ(saved.project.layers.size(), 2u);
        // The mesh goes to the front of the list, which is the bottom of the stack. A pattern
        // layer goes to the back, on top.
        const Layer& mesh = saved.project.layers.front();
        EXPECT_EQ(mesh.name, "Mesh Background");
        EXPECT_EQ(reply, "Added mesh background " + mesh.id + " (200x150, 4 colors, seed " +
                             std::to_string(c.expectedSeed) + ", " + (c.vibrant ? "vibrant" : "soft") +
                             ") at the bottom of the stack. Same seed reproduces this exact look; try other seeds "
                             "for variations.");
        const auto& content = std::get<ImageContent>(mesh.content);
        EXPECT_EQ(saved.project.assets[0].originalName, "Mesh Background");
        const DecodedImage png = decodeBytes(saved.assetPayloads.at(content.assetId));
        // The test renders the mesh with the same function. The comparison therefore checks the
        // colours, seed, style and size that the tool chose, not the look of the gradient.
        const auto expected = meshGradientImage(defaultMesh, c.expectedSeed, c.vibrant, 200, 150);
        ASSERT_TRUE(expected);
        // PNG is lossless, so the pixels can be compared exactly.
        EXPECT_EQ(png.pixels.pixels, expected->pixels);
    }
}

TEST_F(BackdropToolsE2E, MeshColourSources) {
    // Ten equal colours. The reply states how many were used, which shows that a long list is not
    // shortened.
    const std::vector<ColorValue> ten(10, ColorValue{1, 0, 0, 1});
    const TemplatePalette& palette = builtInPalettes().front();
    // The first mesh colour of a palette: its solid paint colour if it has one, otherwise the
    // first stop of its paint gradient, otherwise its ink. An empty stop list also leads to ink.
    const auto paint = [](const TemplatePalette& p) {
        return p.paintColor ? *p.paintColor
                            : (p.paintGradient && !p.paintGradient->stops.empty() ? p.paintGradient->stops[0].color
                                                                                  : p.ink);
    };
    // The kit reuses the built-in palette, so its expected colours differ from the palette case
    // only in the last one: ink instead of sub. It is saved before any call that looks it up.
    BrandKit kit;
    kit.id = "brand_acme";
    kit.name = "Acme";
    kit.palette = palette;
    BrandKitStore(home / ".local/share/Corvane/BrandKits").save(kit);

    struct Case {
        const char* what;
        json arguments;
        std::vector<ColorValue> colors;
    };
    // Explicit colours are used as given, and an empty list counts as none given. The kit is named
    // "ACME" here but saved as "Acme", so its name is matched without regard to letter case.
    const std::vector<Case> cases = {
        {"explicit colours", {{"colors", {"#FF0000", "#00FF00", "#0000FF"}}},
         {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}},
        {"ten colours", {{"colors", json(std::vector<std::string>(10, "#FF0000"))}}, ten},
        {"an empty list falls back to the palette", {{"colors", json::array()}, {"palette", palette.id}},
         {paint(palette), palette.accent, palette.acc, palette.sub}},
        {"a brand kit ends in ink", {{"brand_kit", "ACME"}}, {paint(palette), palette.accent, palette.acc, palette.ink}},
        {"nothing named", {{"colors", json::array()}}, defaultMesh},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeDocument("doc", 120, 80);
        json arguments = c.arguments;
        arguments["document"] = "doc";
        const std::string reply = ok("add_mesh_background", arguments);
        // The leading comma and space keep the count whole: "4 colors" cannot be found inside "14
        // colors".
        EXPECT_NE(reply.find(", " + std::to_string(c.colors.size()) + " colors, seed 1, soft)"), std::string::npos)
            << reply;
        const auto saved = readDocument("doc");
        const DecodedImage png = decodeBytes(saved.assetPayloads.at(saved.project.assets[0].id));
        const auto expected = meshGradientImage(c.colors, 1, false, 120, 80);
        ASSERT_TRUE(expected);
        EXPECT_EQ(png.pixels.pixels, expected->pixels);
    }
}

TEST_F(BackdropToolsE2E, MeshRefusalsWriteNothing) {
    writeDocument("doc", 120, 80);
    struct Case {
        json arguments;
        std::string error;
    };
    // A 64-bit integer ends near 9.2e18, so 1e30 cannot be held in either direction. The negative
    // one is refused as well and not raised to 1 as -5 is. A frame that is far too small or too
    // large fails at the render step.
    const Case cases[] = {
        {{{"colors", {"#FF0000"}}}, "need at least 2 colors for a mesh (got 1)"},
        {{{"colors", {"#FF0000", "blue"}}}, "color must be #RRGGBB or #RRGGBBAA, got 'blue'"},
        {{{"palette", "nope"}}, "palette 'nope' not found \u2014 see list_palettes"},
        {{{"brand_kit", "nope"}}, "brand kit 'nope' not found \u2014 see list_brand_kits"},
        {{{"seed", 1e30}}, "seed must be a whole number within the 64-bit integer range"},
        {{{"seed", -1e30}}, "seed must be a whole number within the 64-bit integer range"},
        {{{"frame", {{"height", 0.4}}}}, "mesh render failed \u2014 check colors/frame"},
        {{{"frame", {{"width", 1e300}}}}, "mesh render failed \u2014 check colors/frame"},
        {{{"blend_mode", "sparkle"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        json arguments = c.arguments;
        arguments["document"] = "doc";
        const std::string error = refused("add_mesh_background", "doc", arguments);
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
    }
}

// ---- beautify_layer with a mesh style -------------------------------------------------

TEST_F(BackdropToolsE2E, MeshBeautifyStyleAddsAMeshBackground) {
    // The screenshot has image content but no asset behind it. The document thus starts without
    // assets, and the one found after the call has to be the backdrop.
    Layer shot;
    shot.id = makeUuid();
    shot.name = "Screenshot";
    shot.transform.width = 1000;
    shot.transform.height = 2000;
    shot.content = ImageContent{};
    writeDocument("doc", 1000, 2000, {shot});
    EXPECT_EQ(ok("beautify_layer", {{"document", "doc"}, {"layer_id", shot.id}, {"style", "Mesh \u00B7 Aurora"}}),
              "Beautified (Mesh \u00B7 Aurora). Render a preview to inspect.");
    const auto saved = readDocument("doc");
    ASSERT_EQ(saved.project.assets.size(), 1u);
    const AssetReference& asset = saved.project.assets[0];
    EXPECT_EQ(asset.originalName, "Mesh Background");
    // The backdrop is 1.3 times the layer in both directions: 1000 becomes 1300 and 2000 becomes
    // 2600.
    EXPECT_EQ(asset.size, (AssetSize{1300, 2600}));
    // Index 0 is the bottom of the stack, so the backdrop lies under the screenshot.
    EXPECT_EQ(std::get<ImageContent>(saved.project.layers[0].content).assetId, asset.id);

    // The pointer is used after the loop, so the loop binds to the presets by reference instead of
    // copying them. It stays null if no preset has this name.
    const BeautifyStyle* aurora = nullptr;
    for (const auto& [name, style] : beautifyPresets())
        if (name == "Mesh \u00B7 Aurora") aurora = &style;
    ASSERT_TRUE(aurora && aurora->meshColors);
    const DecodedImage png = decodeBytes(saved.assetPayloads.at(asset.id));
    const auto expected = meshGradientImage(*aurora->meshColors, aurora->meshSeed, false, 1300, 2600);
    ASSERT_TRUE(expected);
    EXPECT_EQ(png.pixels.pixels, expected->pixels);
    struct Probe {
        int x, y, r, g, b;
    };
    // Fixed colours five pixels in from two opposite corners. They do not depend on
    // meshGradientImage, so they notice a change in the gradient itself, which the comparison
    // above cannot.
    for (const Probe& p : {Probe{5, 5, 94, 56, 197}, Probe{1294, 2594, 19, 166, 124}}) {
        const std::uint8_t* px = png.pixels.at(p.x, p.y);
        // The bytes are promoted to int before the subtraction, so a negative difference reaches
        // std::abs intact.
        EXPECT_LE(std::abs(px[0] - p.r), 3) << p.x;
        EXPECT_LE(std::abs(px[1] - p.g), 3) << p.x;
        EXPECT_LE(std::abs(px[2] - p.b), 3) << p.x;
    }

    // The counterpart: a style without a mesh is drawn without adding an image asset to the
    // document.
    writeDocument("plain", 1000, 2000, {shot});
    ok("beautify_layer", {{"document", "plain"}, {"layer_id", shot.id}, {"style", "Sunset"}});
    EXPECT_TRUE(readDocument("plain").project.assets.empty());
}

// ---- the tools are there ----------------------------------------------------------------

TEST_F(BackdropToolsE2E, ReviewAndBackdropToolsAnswer) {
    writeDocument("doc", 120, 80);
    // Each tool gets the same arguments, though a pattern matters only to add_pattern_layer. The
    // reply may even be an error, as long as it does not say that the tool is not available.
    for (const char* tool : {"lint_design", "score_design", "add_pattern_layer", "add_mesh_background"}) {
        const Reply r = call(tool, {{"document", "doc"}, {"pattern", "stripes"}});
        EXPECT_EQ(r.text.find("not available"), std::string::npos) << tool << ": " << r.text;
    }
}

} // namespace
} // namespace corvane
