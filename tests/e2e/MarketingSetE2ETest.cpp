// generate_marketing_set driven through the built server: the cards written and
// their pixels.
#include "GeneratorE2ESupport.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
// Adds nothing to the shared generator fixture; the class gives these tests their own suite name.
class MarketingSetE2E : public test::GeneratorToolsE2E {};
using test::decodedFile;
using test::filesBelow;
using test::isRed;
using test::near;
using test::solidPng;

// A plain red picture lets a pixel check tell picture from background: red is the picture,
// anything else is padding or gradient.
TEST_F(MarketingSetE2E, MarketingSetCardsShowThePictureOnTheGradient) {
    const fs::path square = picture("square.png", 1000, 1000, 255, 0, 0);
    const std::string reply = ok("generate_marketing_set", {{"image_path", square.string()}, {"output_dir", "set"}});
    // The reply gives resolved paths, so the expected ones start from the canonical workspace;
    // with a symlink on the way to it the plain path would not match.
    const fs::path out = fs::canonical(workspace) / "set";
    const std::vector<std::string> names = {
        "instagram-square_1080x1080.png", "instagram-story_1080x1920.png", "instagram-portrait_1080x1350.png",
        "facebook-feed_1200x630.png",     "twitter-post_1200x675.png",     "youtube-thumbnail_1280x720.png",
        "linkedin-post_1200x627.png"};
    // The whole reply is compared, so the order of names matters too: one path a line, with no
    // line break after the last.
    std::string expected = "Wrote 7 assets:";
    for (const std::string& name : names) expected += "\n" + (out / name).string();
    EXPECT_EQ(reply, expected);

    const DecodedImage card = decodedFile(out / names[0]);
    ASSERT_EQ(card.pixels.width, 1080);
    ASSERT_EQ(card.pixels.height, 1080);
    EXPECT_TRUE(isRed(card.pixels, 540, 540));
    EXPECT_TRUE(isRed(card.pixels, 170, 540));   // inside the left edge
    // This point lies on the diagonal close to the picture's corner, where a square corner would
    // still show red.
    EXPECT_FALSE(isRed(card.pixels, 163, 163));  // cut by the rounded corner
    EXPECT_FALSE(isRed(card.pixels, 100, 100));  // padding
    // 135 degrees: the gradient runs from the bottom-right (first stop) to the top-left.
    EXPECT_TRUE(near(card.pixels.at(0, 0), 0x02, 0x1B, 0x79, 3));
    EXPECT_TRUE(near(card.pixels.at(1079, 1079), 0x05, 0x75, 0xE6, 3));
    for (const std::string& name : names) {
        const std::size_t under = name.find('_');
        // The 5 stands for the underscore and ".png". For "instagram-square_1080x1080.png", 30
        // characters with the underscore at 16, that leaves 30 - 16 - 5 = 9 characters:
        // "1080x1080".
        const std::string size = name.substr(under + 1, name.size() - under - 5);
        const DecodedImage image = decodedFile(out / name);
        EXPECT_EQ(std::to_string(image.pixels.width) + "x" + std::to_string(image.pixels.height), size) << name;
    }

    // A portrait picture on the feed size is held by the height.
    const fs::path tall = picture("tall.png", 500, 1000, 255, 0, 0);
    // The second run goes into the folder the first one filled, so cards already there must not
    // make the tool refuse.
    ok("generate_marketing_set", {{"image_path", tall.string()}, {"output_dir", "set"}});
    const DecodedImage feed = decodedFile(out / "facebook-feed_1200x630.png");
    EXPECT_TRUE(isRed(feed.pixels, 600, 315));
    // Rows 100 and 85 bracket the picture's top edge on the 630 px high card.
    EXPECT_TRUE(isRed(feed.pixels, 600, 100));
    EXPECT_FALSE(isRed(feed.pixels, 600, 85));
}

// Preset ids act as a set: the repeated twitter-post is written once, and the reply follows the
// preset order, not the order asked for.
TEST_F(MarketingSetE2E, MarketingSetPresetSelectionAndRefusals) {
    const fs::path square = picture("square.png", 40, 40, 255, 0, 0);
    const fs::path out = fs::canonical(workspace) / "pick";
    EXPECT_EQ(ok("generate_marketing_set", {{"image_path", square.string()},
                                            {"output_dir", "pick"},
                                            {"preset_ids", {"twitter-post", "instagram-square", "twitter-post"}}}),
              "Wrote 2 assets:\n" + (out / "instagram-square_1080x1080.png").string() + "\n" +
                  (out / "twitter-post_1200x675.png").string());
    // The folder holds the two chosen cards and nothing else.
    EXPECT_EQ(filesBelow(out), (std::vector<std::string>{"instagram-square_1080x1080.png", "twitter-post_1200x675.png"}));

    // An empty list means no selection, so all seven presets are written. The first 16 characters
    // are exactly "Wrote 7 assets:" and its line break.
    EXPECT_EQ(ok("generate_marketing_set",
                 {{"image_path", square.string()}, {"output_dir", "all"}, {"preset_ids", json::array()}})
                  .substr(0, 16),
              "Wrote 7 assets:\n");
    EXPECT_EQ(filesBelow(workspace / "all").size(), 7u);

    struct Case {
        json arguments;
        std::string message;
    };
    const std::string missing = (home / "missing.png").string();
    // Ids match by exact case, so "Instagram-square" selects nothing and is refused, unlike an
    // empty list.
    const Case cases[] = {
        {{{"output_dir", "x"}}, "image_path is required"},
        {{{"image_path", square.string()}}, "output_dir is required"},
        {{{"image_path", square.string()}, {"output_dir", "../out"}}, "Output path escapes the workspace: ../out"},
        {{{"image_path", square.string()}, {"output_dir", "x"}, {"preset_ids", {"Instagram-square"}}},
         "no matching preset_ids; available: instagram-square, instagram-story, instagram-portrait, facebook-feed, "
         "twitter-post, youtube-thumbnail, linkedin-post"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused("generate_marketing_set", c.arguments), c.message) << c.arguments;
    // A file that is not a picture is refused and the server goes on.
    test::writeFile(home / "note.png", "not an image");
    EXPECT_EQ(refused("generate_marketing_set", {{"image_path", (home / "note.png").string()}, {"output_dir", "y"}}),
              "Not a readable image");
}

} // namespace
} // namespace corvane
