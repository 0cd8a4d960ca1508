// What a new user meets at the tool boundary: values of the wrong kind
// refused naming the argument, the forms an agent plainly meant taken, and
// errors that say what was wrong in the agent's own words.
#include "ServerFixture.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each test starts from a document "poster" whose layer 0 is the image and layer 1 the text. Tests
// index the layers by those positions, so the order of the calls in SetUp matters.
class ToolBoundaryE2E : public test::ServerFixture {
protected:
    fs::path picture = home / "photo.png";
    std::string imageId, textId;

    void SetUp() override {
        // A fatal assertion returns only from the function it is in. The wrapper makes a failed
        // base setup stop this one too, before any tool is called.
        ASSERT_NO_FATAL_FAILURE(ServerFixture::SetUp());
        Bitmap bitmap(40, 30);
        // With all bytes equal, no colour value exceeds its alpha, which keeps the pixels valid as
        // premultiplied data.
        for (auto& byte : bitmap.pixels) byte = 180;
        auto png = encodePng(bitmap, AlphaMode::premultiplied);
        ASSERT_TRUE(png);
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before add_image_layer opens it.
        std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                       static_cast<std::streamsize>(png->size()));
        ok("create_document", {{"document", "poster"}, {"width", 400}, {"height", 300}});
        imageId = addedId(ok("add_image_layer", {{"document", "poster"}, {"image_path", picture.string()}}));
        textId = addedId(ok("add_text_layer", {{"document", "poster"}, {"text", "Spring sale: 30% off everything"},
                                               {"frame", {{"x", 10}, {"y", 10}, {"width", 380}, {"height", 80}}}}));
        // A UUID in text form has 36 characters. If a reply lacked the expected wording, addedId
        // would return an empty or shorter string, and setup stops here instead of passing a bad
        // id to the tests.
        ASSERT_EQ(imageId.size(), 36u);
        ASSERT_EQ(textId.size(), 36u);
    }

    // The id is cut out of the reply by position: the marker " layer " is 7 characters long, and
    // the 36 after its first occurrence are taken. A reply without the marker gives an empty
    // string.
    static std::string addedId(const std::string& reply) {
        const auto at = reply.find(" layer ");
        return at == std::string::npos ? std::string() : reply.substr(at + 7, 36);
    }
    // This hides the base function of the same name and fixes its argument to the one document the
    // tests inspect.
    Project project() { return ServerFixture::project("poster"); }
};

// Text that spells a number is accepted where a number is expected, so "0.5" sets the exposure to
// 0.5, while "lots" is refused and quoted back.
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
    // The new layer is looked up by id, not by position. The flag matters because, without it, a
    // missing layer would let the loop finish with no check made.
    bool found = false;
    for (const Layer& l : project().layers)
        if (l.id == id) {
            found = true;
            EXPECT_FLOAT_EQ(std::get<TextContent>(l.content).fontSize, 30);
        }
    EXPECT_TRUE(found);

    EXPECT_EQ(refused("render_preview", {{"document", "poster"}, {"max_dimension", "big"}}),
              "max_dimension must be an integer (got \"big\")");
    // This call uses the raw reply instead of the ok helper. A result without an isError member
    // counts as success, because value falls back to false.
    json preview = server->callTool("render_preview", {{"document", "poster"}, {"max_dimension", "64"}});
    ASSERT_FALSE(preview["result"].value("isError", false)) << preview.dump();

    EXPECT_EQ(refused("list_templates", {{"limit", "five"}}), "limit must be an integer (got \"five\")");
    const std::string two = ok("list_templates", {{"limit", "2"}});
    // The size bound checks that the limit given as text took effect: two entries must make a
    // short reply.
    EXPECT_LT(two.size(), 4000u);

    // Out-of-range padding is refused, unlike opacity and quality, which are clamped and reported.
    // Each argument's rule has to be looked up before changing it.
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
    // The list is built inside the test because several rows use the ids made in SetUp. Some rows
    // also pin which problem is reported: the article_to_formats row has both a bad URL and an
    // unknown template, and the URL is the one named. In the long filter_id row, 200 of the 300000
    // characters are echoed, followed by an ellipsis.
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

    // Only the start of these replies is compared, which leaves the rest of the text, such as
    // further suggestions, free to change.
    EXPECT_THAT(refused("open_in_app", {{"document", "postr"}}), StartsWith("No document at postr. Closest: poster"));
    EXPECT_THAT(refused("add_sticker", {{"document", "poster"}, {"sticker_id", "no-such-sticker"},
                                        {"frame", {{"width", 50}, {"height", 50}}}}),
                StartsWith("Unknown sticker_id \"no-such-sticker\""));
    EXPECT_THAT(ok("set_layer_mask", {{"document", "poster"}, {"layer_id", imageId}, {"shape", "ellipse"},
                                      {"rect", {{"x", 0}, {"y", 0}, {"width", 20}, {"height", 20}}}}),
                HasSubstr(" to an ellipse at "));
}

TEST_F(ToolBoundaryE2E, WordsOutsideTheListAndFractionsAreRefusedNotReadAsTheDefault) {
    const json frame = {{"width", 100}, {"height", 40}};
    // nlohmann::json turns a braced list into an object when each element is a pair starting with
    // a string; otherwise it stays an array. So the outer list becomes an object and {0, 0} an
    // array. The corners match the 40 by 30 picture.
    const json corners = {{"top_left", {0, 0}}, {"top_right", {40, 0}}, {"bottom_left", {0, 30}}, {"bottom_right", {40, 30}}};
    json perspective = {{"document", "poster"}, {"layer_id", imageId}, {"mode", "Correct"}};
    // Merging in valid corners leaves the mode as the argument at fault. "Correct" is refused for
    // its capital letter alone, as listed words are matched by exact case.
    perspective.update(corners);
    struct Case {
        std::string tool;
        json arguments;
        std::string message;
    };
    // Strings are echoed in quotes and numbers bare, as in (got "justified") and (got 2).
    // Fractions are refused for integer arguments instead of being rounded, so a limit of 2.5 does
    // not become 2 or 3. The text_fit row has its own wording, with no echo of the value.
    const std::vector<Case> cases = {
        {"add_text_layer", {{"document", "poster"}, {"text", "Sale"}, {"frame", frame}, {"alignment", "justified"}},
         "alignment must be one of: left, center, right (got \"justified\")"},
        {"set_layer_props", {{"document", "poster"}, {"layer_id", textId}, {"alignment", 2}},
         "alignment must be one of: left, center, right (got 2)"},
        {"add_mesh_background", {{"document", "poster"}, {"style", "VIBRANT"}},
         "style must be one of: soft, vibrant (got \"VIBRANT\")"},
        {"set_canvas_size", {{"document", "poster"}, {"width", 400}, {"height", 300}, {"anchor", "bottom-right"}},
         "anchor must be one of: top-left, center (got \"bottom-right\")"},
        {"set_layer_mask", {{"document", "poster"}, {"layer_id", imageId}, {"shape", "circle"}, {"rect", {{"width", 20}, {"height", 20}}}},
         "shape must be one of: rectangle, ellipse (got \"circle\")"},
        {"apply_perspective", perspective, "mode must be one of: apply, correct (got \"Correct\")"},
        {"clone_heal", {{"document", "poster"}, {"layer_id", imageId}, {"mode", "smudge"}, {"source", {1, 1}}, {"path", {{5, 5}}}},
         "mode must be one of: clone, heal (got \"smudge\")"},
        {"render_carousel",
         {{"slides", {json::object(), json::object()}}, {"template_id", "arch_statement_square_light_rule"}, {"output_dir", "slides"}, {"format", "jpeg"}},
         "format must be one of: png, jpg (got \"jpeg\")"},
        {"preview_template", {{"template_id", "arch_statement_square_light_rule"}, {"text_fit", "squeeze"}}, "text_fit must be \"shrink\" or \"strict\""},
        {"add_shape_layer", {{"document", "poster"}, {"shape", "star"}, {"frame", frame}, {"sides", 2.5}},
         "sides must be an integer (got 2.5)"},
        {"render_preview", {{"document", "poster"}, {"max_dimension", 512.5}}, "max_dimension must be an integer (got 512.5)"},
        {"list_templates", {{"limit", 2.5}}, "limit must be an integer (got 2.5)"},
        {"reorder_layer", {{"document", "poster"}, {"layer_id", textId}, {"mode", "move_to_index"}, {"index", 0.5}},
         "index must be an integer (got 0.5)"},
        {"create_collage", {{"document", "grid"}, {"template_id", "grid-2x1"}, {"image_paths", {picture.string()}}, {"width", 1080.5}},
         "width must be an integer (got 1080.5)"},
        {"detect_sensitive_data", {{"document", "poster"}, {"layer_id", "nope-id"}}, "No layer nope-id in poster"},
    };
    // The manifest is captured before the refused calls and compared byte for byte after them, so
    // a call that reports an error but still changes the poster is caught. The mesh background
    // call at the end does succeed, so it must stay below the comparison.
    const std::string before = test::readFile(workspace / "poster.corvane" / "manifest.json");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        EXPECT_EQ(refused(c.tool, c.arguments), c.message);
    }
    EXPECT_EQ(test::readFile(workspace / "poster.corvane" / "manifest.json"), before);
    // These two outputs would be new files beside the poster, which the manifest comparison cannot
    // see.
    EXPECT_FALSE(fs::exists(workspace / "slides" / "slide_01.png"));
    EXPECT_FALSE(fs::exists(workspace / "grid.corvane"));

    // Where the tool's own rule uses the whole part of a fraction, it still does.
    EXPECT_THAT(ok("add_mesh_background", {{"document", "poster"}, {"seed", 2.7}}), HasSubstr(", seed 2, soft)"));
}

TEST_F(ToolBoundaryE2E, AClampedValueIsSaidInTheReply) {
    // set_layer_props prints the id in upper case, so the expected text is converted to match. The
    // cast to unsigned char is needed because toupper is undefined for negative char values.
    const std::string upper = [&] {
        std::string id = textId;
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return id;
    }();
    struct Case {
        std::string tool;
        json arguments;
        // Replies that add a layer begin with text holding a new id, so only their end can be
        // fixed in advance. For the row with opacity 0.5, ending at the id also proves that no
        // clamp note follows.
        std::string tail;  // what the reply ends with
    };
    // The rows run in order on one document and build on each other. Opacity on the text layer
    // goes to 0 by clamping -0.5, then to 0.5, which is the value checked at the end. The added
    // text then becomes layer 2, ahead of the shape. A value given as text is converted first, so
    // "2" is also clamped to 1.
    const std::vector<Case> cases = {
        {"set_layer_props", {{"document", "poster"}, {"layer_id", textId}, {"opacity", -0.5}},
         "Updated " + upper + "\nopacity -0.5 clamped to 0"},
        {"set_layer_props", {{"document", "poster"}, {"layer_id", textId}, {"opacity", 0.5}}, "Updated " + upper},
        {"add_text_layer", {{"document", "poster"}, {"text", "Free shipping"}, {"opacity", 1.7},
                            {"frame", {{"x", 10}, {"y", 200}, {"width", 380}, {"height", 60}}}},
         "\nopacity 1.7 clamped to 1"},
        {"add_shape_layer", {{"document", "poster"}, {"shape", "rectangle"}, {"opacity", "2"},
                             {"frame", {{"width", 40}, {"height", 40}}}},
         "\nopacity 2 clamped to 1"},
        {"export_image", {{"document", "poster"}, {"output", "poster.jpg"}, {"quality", 250}}, " + manifest\nquality 250 clamped to 100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.arguments.dump());
        const std::string reply = ok(c.tool, c.arguments);
        // This must be fatal: if the reply were shorter than the tail, the unsigned subtraction
        // below would wrap to a huge offset and substr would throw.
        ASSERT_GE(reply.size(), c.tail.size()) << reply;
        EXPECT_EQ(reply.substr(reply.size() - c.tail.size()), c.tail) << reply;
    }
    // The clamp itself is kept.
    EXPECT_FLOAT_EQ(project().layers.at(1).opacity, 0.5f);
    // Layer 2 is the "Free shipping" text, sent with opacity 1.7, so the stored value is checked
    // as well as the note in the reply.
    EXPECT_FLOAT_EQ(project().layers.at(2).opacity, 1.0f);
}

} // namespace
} // namespace corvane
