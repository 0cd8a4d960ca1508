// What a new user meets at the tool boundary: values of the wrong kind
// refused naming the argument, the forms an agent plainly meant taken, and
// errors that say what was wrong in the agent's own words.
#include "ServerProcess.hpp"
#include "TestSupport.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::ServerProcess;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class ToolBoundaryE2E : public ::testing::Test {
protected:
    test::TempDir home;
    fs::path workspace = home / "workspace";
    std::unique_ptr<ServerProcess> server;
    fs::path picture = home / "photo.png";
    std::string imageId, textId;

    void SetUp() override {
        server = std::make_unique<ServerProcess>(
            std::vector<std::string>{CORVANE_SERVER_BINARY, "--workspace", workspace.string()},
            std::map<std::string, std::string>{{"HOME", home.path().string()},
                                               {"XDG_DATA_HOME", (home / ".local/share").string()},
                                               {"XDG_STATE_HOME", (home / ".local/state").string()}});
        ASSERT_TRUE(server->readErrorLine().has_value());
        Bitmap bitmap(40, 30);
        for (auto& byte : bitmap.pixels) byte = 180;
        auto png = encodePng(bitmap, AlphaMode::premultiplied);
        ASSERT_TRUE(png);
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                       static_cast<std::streamsize>(png->size()));
        ok("create_document", {{"document", "poster"}, {"width", 400}, {"height", 300}});
        imageId = addedId(ok("add_image_layer", {{"document", "poster"}, {"image_path", picture.string()}}));
        textId = addedId(ok("add_text_layer", {{"document", "poster"}, {"text", "Spring sale: 30% off everything"},
                                               {"frame", {{"x", 10}, {"y", 10}, {"width", 380}, {"height", 80}}}}));
        ASSERT_EQ(imageId.size(), 36u);
        ASSERT_EQ(textId.size(), 36u);
    }

    static std::string addedId(const std::string& reply) {
        const auto at = reply.find(" layer ");
        return at == std::string::npos ? std::string() : reply.substr(at + 7, 36);
    }
    std::pair<bool, std::string> call(const std::string& tool, const json& arguments) {
        json reply = server->callTool(tool, arguments);
        const json& result = reply["result"];
        return {result.value("isError", false), result["content"][0].value("text", "")};
    }
    std::string ok(const std::string& tool, const json& arguments) {
        auto [isError, text] = call(tool, arguments);
        EXPECT_FALSE(isError) << tool << ": " << text;
        return text;
    }
    std::string refused(const std::string& tool, const json& arguments) {
        auto [isError, text] = call(tool, arguments);
        EXPECT_TRUE(isError) << tool << " succeeded: " << text;
        return text;
    }
    Project project() { return ProjectBundleIO::read(workspace / "poster.corvane").project; }
};

TEST_F(ToolBoundaryE2E, AWrongTypeIsRefusedAndWhatWasMeantIsTaken) {
    const json layer = {{"document", "poster"}, {"layer_id", imageId}};
    json lots = layer;
    lots["exposure"] = "lots";
    EXPECT_EQ(refused("set_adjustments", lots), "exposure must be a number (got \"lots\")");
    json half = layer;
    half["exposure"] = "0.5";
    ok("set_adjustments", half);
    EXPECT_FLOAT_EQ(std::get<ImageContent>(project().layers.at(0).content).adjustments.exposure, 0.5f);

    // An alias is named as the agent wrote it.
    EXPECT_EQ(refused("add_text_layer", {{"document", "poster"}, {"text", "Big"}, {"size", "big"},
                                         {"frame", {{"width", 100}, {"height", 40}}}}),
              "size must be a number (got \"big\")");
    const std::string id = addedId(ok("add_text_layer", {{"document", "poster"}, {"text", "Now"}, {"font_size", "30"},
                                                         {"frame", {{"width", 300}, {"height", 60}}}}));
    bool found = false;
    for (const Layer& l : project().layers)
        if (l.id == id) {
            found = true;
            EXPECT_FLOAT_EQ(std::get<TextContent>(l.content).fontSize, 30);
        }
    EXPECT_TRUE(found);

    EXPECT_EQ(refused("render_preview", {{"document", "poster"}, {"max_dimension", "big"}}),
              "max_dimension must be an integer (got \"big\")");
    json preview = server->callTool("render_preview", {{"document", "poster"}, {"max_dimension", "64"}});
    ASSERT_FALSE(preview["result"].value("isError", false)) << preview.dump();

    EXPECT_EQ(refused("list_templates", {{"limit", "five"}}), "limit must be an integer (got \"five\")");
    const std::string two = ok("list_templates", {{"limit", "2"}});
    EXPECT_LT(two.size(), 4000u);

    EXPECT_EQ(refused("beautify_layer", {{"document", "poster"}, {"layer_id", imageId}, {"padding", 0.9}}),
              "padding must be between 0.05 and 0.4 (got 0.9)");
    EXPECT_EQ(refused("list_filters", {{"verbose", true}}),
              "unknown parameter \"verbose\" for list_filters\nlist_filters takes no parameters");
}

TEST_F(ToolBoundaryE2E, ErrorsSayWhatWasWrongInTheAgentsWords) {
    struct Case {
        std::string tool;
        json arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"remove_background", {{"document", "poster"}, {"layer_id", "bad"}}, "No layer bad in poster"},
        {"remove_background", {{"document", "poster"}, {"layer_id", textId}},
         "layer " + textId + " is a text layer, not an image layer"},
        {"set_layer_props", {{"document", "poster"}, {"layer_id", "nope-id"}, {"opacity", 0.5}},
         "No layer nope-id in poster"},
        {"import_svg", {{"document", "poster"}, {"path", picture.string()}},
         "photo.png is a raster image, not an SVG file \u2014 place it with add_image_layer"},
        {"create_document", {{"document", "flyer"}, {"height", 100}}, "width is required"},
        {"save_asset", {{"name", "Logo"}},
         "Provide image_path or image_base64 for a picture, or audio_path for a music bed"},
        {"apply_filter", {{"document", "poster"}, {"layer_id", imageId}, {"filter_id", "warmglo"}},
         "Unknown filter_id \"warmglo\" \u2014 did you mean \"warm_glow\"? Use list_filters."},
        // A pasted page is echoed in part and offered no spelling of an id.
        {"apply_filter", {{"document", "poster"}, {"layer_id", imageId}, {"filter_id", std::string(300000, 'x')}},
         "Unknown filter_id \"" + std::string(200, 'x') + "\u2026\". Use list_filters."},
        {"article_to_formats", {{"url", "https:///x"}, {"template_id", "no-such-template"}, {"output_dir", "out"}},
         "Not a usable URL: https:///x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        EXPECT_EQ(refused(c.tool, c.arguments), c.message);
    }

    EXPECT_THAT(refused("open_in_app", {{"document", "postr"}}), StartsWith("No document at postr. Closest: poster"));
    EXPECT_THAT(refused("add_sticker", {{"document", "poster"}, {"sticker_id", "no-such-sticker"},
                                        {"frame", {{"width", 50}, {"height", 50}}}}),
                StartsWith("Unknown sticker_id \"no-such-sticker\""));
    EXPECT_THAT(ok("set_layer_mask", {{"document", "poster"}, {"layer_id", imageId}, {"shape", "ellipse"},
                                      {"rect", {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 20}}}}),
                HasSubstr(" to an ellipse at "));
}

} // namespace
} // namespace corvane
