// export_platform_pack driven through the built server: the default pack
// folder, the reply and the files it lists.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using PlatformPackE2E = test::ServerFixture;

TEST_F(PlatformPackE2E, IosAppIconsWithTheDefaults) {
    ProjectBundleIO::Contents contents;
    contents.project.canvas.width = 300;
    contents.project.canvas.height = 200;
    contents.project.canvas.backgroundColor = ColorValue{0.2f, 0.4f, 0.8f, 1};
    writeDocument("icon", contents);
    const test::Reply reply = call("export_platform_pack", {{"document", "icon"}, {"preset", "iOS App Icons"}});
    ASSERT_FALSE(reply.isError) << reply.text;
    EXPECT_EQ(reply.text,
              "Exported 5 files to packs/: export@3x.png, export@2x.png, export-ipad-pro.png, export-ipad.png, "
              "export-appstore.png (+ manifest.json)");
    const std::pair<const char*, int> files[] = {{"export@3x.png", 180},    {"export@2x.png", 120},
                                                 {"export-ipad-pro.png", 167}, {"export-ipad.png", 152},
                                                 {"export-appstore.png", 1024}};
    for (const auto& [name, side] : files) {
        const DecodedImage image = test::decodedFile(workspace / "packs" / name);
        EXPECT_EQ(image.pixels.width, side) << name;
        EXPECT_EQ(image.pixels.height, side) << name;
        EXPECT_NEAR(image.pixels.at(side / 2, side / 2)[2], 204, 1) << name;
    }
    const json manifest = json::parse(test::readFile(workspace / "packs/manifest.json"));
    EXPECT_EQ(manifest["count"], 5);
    EXPECT_EQ(manifest["preset"], "iOS App Icons");
}

// A square post cover-cropped to a wide and a tall size: the reply names
// each size whose crop cuts the headline or the logo, and no other.
TEST_F(PlatformPackE2E, SizesWhoseCropCutsCopyOrTheLogoAreNamed) {
    ProjectBundleIO::Contents contents;
    contents.project.canvas.width = 1080;
    contents.project.canvas.height = 1080;
    contents.project.canvas.backgroundColor = ColorValue{1, 1, 1, 1};
    Layer headline;
    headline.id = makeUuid();
    headline.name = "Headline";
    headline.transform = LayerTransform{80, 100, 920, 140};
    TextContent text;
    text.text = "Spring sale";
    text.fontFamily = "DejaVu Sans";
    text.fontSize = 96;
    text.color = ColorValue{0, 0, 0, 1};
    headline.content = text;
    Layer logo;
    logo.id = makeUuid();
    logo.name = "Brand Logo";
    logo.transform = LayerTransform{60, 900, 120, 60};
    logo.content = ImageContent{};
    contents.project.layers = {headline, logo};
    writeDocument("post", contents);
    const json variants = {{{"width", 1200}, {"height", 400}, {"suffix", "_wide"}},
                           {{"width", 540}, {"height", 1080}, {"suffix", "_tall"}},
                           {{"width", 540}, {"height", 540}, {"suffix", "_small"}}};
    const test::Reply reply = call("export_platform_pack", {{"document", "post"}, {"variants", variants}});
    ASSERT_FALSE(reply.isError) << reply.text;
    const std::string& said = reply.text;
    // Wide keeps the middle third of the height: the headline at the top and
    // the logo at the bottom are cut. Tall keeps the middle half of the width:
    // the headline's sides and the logo. Small scales without a crop.
    EXPECT_NE(said.find("\nCropped off: _wide (1200x400) cuts \"Headline\", \"Brand Logo\"; _tall (540x1080) cuts "
                         "\"Headline\", \"Brand Logo\" \u2014 "),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("_small (540x540) cuts"), std::string::npos) << said;
}

} // namespace
} // namespace corvane
