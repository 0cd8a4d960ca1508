// generate_aso_pack driven through the built server: the folder tree, the
// reply and the refusals.
#include "GeneratorE2ESupport.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
class AsoPackE2E : public test::GeneratorToolsE2E {};
using test::decodedFile;
using test::filesBelow;
using test::isRed;
using test::near;
using test::solidPng;
using ::testing::HasSubstr;

json slideList(std::size_t count, const std::string& headline, json extra = json::object()) {
    json slides = json::array();
    for (std::size_t i = 0; i < count; ++i) {
        json slide = extra;
        slide["texts"]["Headline"] = headline + " " + std::to_string(i + 1);
        slides.push_back(slide);
    }
    return slides;
}

TEST_F(AsoPackE2E, AsoPackWritesTheTreeForEveryLanguageAndPlatform) {
    const std::string reply = ok("generate_aso_pack", {{"slides", slideList(3, "Plan")},
                                                       {"localizations", {{"de", slideList(3, "Plane")}}},
                                                       {"output_dir", "aso"}});
    const fs::path out = fs::canonical(workspace) / "aso";
    EXPECT_EQ(reply, "ASO pack: 14 file(s) \u2192 " + out.string() +
                         "\nlanguages: base, de | platforms: appstore, googleplay\nIcons: run export_platform_pack (iOS "
                         "App Icons / Google Play) on your icon document.");
    std::vector<std::string> expected;
    for (const char* language : {"base", "de"}) {
        for (const char* platform : {"appstore", "googleplay"})
            for (int i = 1; i <= 3; ++i)
                expected.push_back(std::string(language) + "/" + platform + "/slide_0" + std::to_string(i) + ".png");
        expected.push_back(std::string(language) + "/googleplay/feature-graphic.png");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesBelow(out), expected);
    const std::pair<const char*, std::pair<int, int>> sizes[] = {{"de/appstore/slide_02.png", {1320, 2868}},
                                                                 {"base/googleplay/slide_03.png", {1080, 1920}},
                                                                 {"de/googleplay/feature-graphic.png", {1024, 500}}};
    for (const auto& [name, size] : sizes) {
        const DecodedImage image = decodedFile(out / name);
        EXPECT_EQ(image.pixels.width, size.first) << name;
        EXPECT_EQ(image.pixels.height, size.second) << name;
    }
    // Progress over all the files of the call, ending at 100%.
    bool finished = false;
    while (std::optional<std::string> line = server->readErrorLine(std::chrono::seconds(5)))
        if (*line == "generate_aso_pack: 100%") {
            finished = true;
            break;
        }
    EXPECT_TRUE(finished);
}

TEST_F(AsoPackE2E, AsoPackLanguagesPlatformsAndColourChoices) {
    const fs::path root = fs::canonical(workspace);
    // Languages in plain key order, "base" among them; macOS alone has no feature graphic.
    std::string reply = ok("generate_aso_pack", {{"slides", slideList(2, "A")},
                                                 {"localizations", {{"fr", slideList(2, "F")},
                                                                    {"base", slideList(2, "B")},
                                                                    {"de", slideList(2, "D")}}},
                                                 {"platforms", {"macos"}},
                                                 {"output_dir", "langs"}});
    EXPECT_NE(reply.find("ASO pack: 6 file(s)"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\nlanguages: base, de, fr | platforms: macos\n"), std::string::npos) << reply;
    EXPECT_EQ(filesBelow(root / "langs/de"), (std::vector<std::string>{"macos/slide_01.png", "macos/slide_02.png"}));

    // A brand kit wins over the palette, which is then never looked up.
    ok("save_brand_kit", {{"name", "Store Kit"}, {"brand_kit_id", "store"}, {"paint", "#10A040"},
                          {"ink", "#000000"}, {"accent", "#FF0000"}});
    ok("generate_aso_pack", {{"slides", slideList(2, "K")},
                             {"platforms", {"googleplay"}},
                             {"brand_kit", "STORE KIT"},
                             {"palette", "no-such-palette"},
                             {"output_dir", "kit"}});
    EXPECT_EQ(filesBelow(root / "kit/base/googleplay").size(), 3u);

    // The same warning from every language is listed once.
    json ghost = slideList(2, "G");
    for (json& slide : ghost) slide["texts"]["Ghost"] = "boo";
    reply = ok("generate_aso_pack", {{"slides", ghost},
                                     {"localizations", {{"de", ghost}}},
                                     {"platforms", {"macos"}},
                                     {"output_dir", "warn"}});
    // Each warning names its slide; the same slide's warning in another
    // language is still listed once.
    EXPECT_THAT(reply, HasSubstr("\nWarnings: slide 1 (")) << reply;
    EXPECT_THAT(reply, HasSubstr("; slide 2 (")) << reply;
    std::size_t count = 0;
    for (std::size_t at = reply.find("): no slot named \"Ghost\""); at != std::string::npos;
         at = reply.find("): no slot named \"Ghost\"", at + 1))
        ++count;
    EXPECT_EQ(count, 2u) << reply;
}

TEST_F(AsoPackE2E, AsoPackScreenshotsRepeatTheLastOne) {
    const fs::path red = picture("red.png", 60, 120, 255, 0, 0);
    const fs::path green = picture("green.png", 60, 120, 0, 255, 0);
    const fs::path blue = picture("blue.png", 60, 120, 0, 0, 255);
    ok("generate_aso_pack", {{"slides", slideList(5, "S")},
                             {"screenshots", {red.string(), green.string(), blue.string()}},
                             {"platforms", {"googleplay"}},
                             {"output_dir", "shots"}});
    const fs::path folder = fs::canonical(workspace) / "shots/base/googleplay";
    // Slides 2 to 4 are the three content members in order; slide 4 shows the third picture.
    const json inspected = json::parse(ok("inspect_template", {{"template_id", "aso_feature3_play"}}));
    json frame;
    for (const json& layer : inspected["layers"])
        if (layer["name"] == "Screenshot") frame = layer["frame"];
    ASSERT_TRUE(frame.is_object()) << inspected.dump();
    const int cx = static_cast<int>(frame["x"].get<double>() + frame["width"].get<double>() / 2);
    const int cy = static_cast<int>(frame["y"].get<double>() + frame["height"].get<double>() / 2);
    const std::pair<const char*, std::array<int, 3>> slides[] = {{"slide_02.png", {0, 255, 0}},
                                                                 {"slide_04.png", {0, 0, 255}},
                                                                 {"slide_05.png", {0, 0, 255}}};
    for (const auto& [name, colour] : slides)
        EXPECT_TRUE(near(decodedFile(folder / name).pixels.at(cx, cy), colour[0], colour[1], colour[2], 8)) << name;
}

TEST_F(AsoPackE2E, AsoPackRefusals) {
    const std::string missing = (home / "gone.png").string();
    struct Case {
        json arguments;
        std::string message;
    };
    const json two = slideList(2, "R");
    const Case cases[] = {
        {{{"slides", slideList(1, "R")}, {"output_dir", "r"}},
         "slides (2\u201310 objects with texts, in story order) is required"},
        {{{"slides", slideList(11, "R")}, {"output_dir", "r"}},
         "slides (2\u201310 objects with texts, in story order) is required"},
        {{{"slides", two}, {"screenshots", {missing}}, {"output_dir", "r"}}, "screenshot not found: " + missing},
        {{{"slides", two}, {"platforms", {"AppStore"}}, {"output_dir", "r"}},
         "platform 'AppStore' \u2014 valid: appstore, googleplay, ipad, macos"},
        // Another shape is refused, not read as the defaults.
        {{{"slides", two}, {"platforms", "macos"}, {"output_dir", "r"}},
         "platforms must be a list of platform names such as [\"appstore\"] (got \"macos\")"},
        {{{"slides", two}, {"localizations", {{"de", two}, {"fr", 3}}}, {"output_dir", "r"}},
         "localizations.fr must be a list of slide objects (got 3)"},
        {{{"slides", two}, {"localizations", {{"de", slideList(3, "D")}}}, {"output_dir", "r"}},
         "localizations.de: needs 2 slide entries (one per slide)"},
        {{{"slides", two}, {"localizations", {{"..", two}}}, {"output_dir", "r"}},
         "localizations key '..' must be a plain folder name"},
        {{{"slides", two}, {"localizations", {{"de/../../x", two}}}, {"output_dir", "r"}},
         "localizations key 'de/../../x' must be a plain folder name"},
        {{{"slides", two}, {"brand_kit", "nope"}, {"output_dir", "r"}},
         "brand kit 'nope' not found \u2014 see list_brand_kits"},
        {{{"slides", two}, {"palette", "nope"}, {"output_dir", "r"}}, "palette 'nope' not found \u2014 see list_palettes"},
        {{{"slides", two}}, "output_dir is required"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused("generate_aso_pack", c.arguments), c.message) << c.arguments;
    EXPECT_FALSE(fs::exists(workspace / "r"));

    // A link inside the output folder cannot carry a language folder out of the workspace.
    fs::create_directories(workspace / "linked");
    fs::create_directories(home / "outside");
    fs::create_directory_symlink(home / "outside", workspace / "linked/base");
    const std::string refusal =
        refused("generate_aso_pack", {{"slides", two}, {"platforms", {"macos"}}, {"output_dir", "linked"}});
    EXPECT_EQ(refusal.rfind("Output path escapes the workspace: ", 0), 0u) << refusal;
    EXPECT_TRUE(filesBelow(home / "outside").empty());
}

} // namespace
} // namespace corvane
