// batch_process driven through the built server on folders the test makes.
#include "ServerFixture.hpp"
#include "codecs/ImageDecoder.hpp"
#include "render/ExportEngine.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Fills the bitmap so that neighbouring pixels differ: the first byte grows by 5 per column, the
// second by 7 per row, and the other two stay at 90 and 255. At the default 40 by 30 the largest
// values are 39 * 5 = 195 and 29 * 7 = 203. The casts start to wrap past 255 from 53 columns or 38
// rows on.
Bitmap pattern(int w, int h) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>(x * 5), p[1] = static_cast<std::uint8_t>(y * 7), p[2] = 90, p[3] = 255;
        }
    return b;
}

// The encoding comes from the format argument, not from the name in the path, so a caller has to
// pass an extension and a format that agree. The default 40 by 30 is the source size behind the
// output sizes expected in the tests below.
void writeImage(const fs::path& path, ExportFormat format, int w = 40, int h = 30) {
    ExportSettings settings;
    settings.format = format;
    ExportEngine().exportImage(pattern(w, h), path, settings);
}

// Yields 0 by 0 when the bytes are not a readable image, so a bad output shows up as a size
// mismatch and the empty optional is not dereferenced. The span borrows from the local string,
// which has to live until the probe is done.
std::pair<int, int> sizeOf(const fs::path& path) {
    std::string bytes = test::readFile(path);
    auto info = probeImage(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    return info ? std::pair<int, int>{info->uprightWidth(), info->uprightHeight()} : std::pair<int, int>{0, 0};
}

class BatchToolsE2E : public test::ServerFixture {
protected:
    // Numbers the files from 1, as shot1.png up to the count, and the tests rebuild output names
    // from that pattern. The folder lies under home, so it is named by its full path in the calls.
    fs::path folderOfImages(const std::string& name, int count) {
        fs::path dir = home / name;
        fs::create_directories(dir);
        for (int i = 1; i <= count; ++i) writeImage(dir / ("shot" + std::to_string(i) + ".png"), ExportFormat::png);
        return dir;
    }
};

TEST_F(BatchToolsE2E, ResizesAndBeautifiesAFolderIntoTheWorkspace) {
    const fs::path input = folderOfImages("shots", 6);
    // The reply prints the resolved path, so links in the workspace path must be resolved here
    // too. The subfolder is appended afterwards because canonical fails on a path that does not
    // exist yet.
    const fs::path out = fs::canonical(workspace) / "batch-out";
    EXPECT_EQ(ok("batch_process",
                 {{"input_dir", input.string()}, {"operation", "resize"}, {"width", 20}, {"height", 20}}),
              "Processed 6/6 images into " + out.string());
    // The box is 20 by 20 but the ratio is kept: the smaller factor of 20/40 and 20/30 is one
    // half, which turns 40 by 30 into 20 by 15.
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(sizeOf(out / ("shot" + std::to_string(i) + ".png")), (std::pair<int, int>{20, 15}));
    // Progress goes to stderr in steps of ten per cent.
    std::vector<std::string> progress;
    // Stops at the 100% line, since one more read would wait out the five seconds. If that line is
    // missing, the loop ends on the timeout and the expectations below report it.
    while (auto line = server->readErrorLine(std::chrono::seconds(5))) {
        progress.push_back(*line);
        if (*line == "batch_process: 100%") break;
    }
    EXPECT_THAT(progress, ::testing::Contains("batch_process: 50%"));
    EXPECT_THAT(progress, ::testing::Contains("batch_process: 100%"));

    EXPECT_EQ(ok("batch_process", {{"input_dir", input.string()}, {"operation", "beautify"}, {"output_dir", "pretty"}}),
              "Processed 6/6 images into " + (fs::canonical(workspace) / "pretty").string());
    // Beautify enlarges the canvas: 40 * 1.3 = 52 and 30 * 1.3 = 39. The relative output_dir is
    // placed under the workspace.
    EXPECT_EQ(sizeOf(workspace / "pretty" / "shot3.png"), (std::pair<int, int>{52, 39}));

    EXPECT_THAT(ok("batch_process",
                   {{"input_dir", input.string()}, {"operation", "dpi"}, {"dpi", 300}, {"output_dir", "dpi"}}),
                StartsWith("Processed 6/6"));
    EXPECT_THAT(ok("batch_process",
                   {{"input_dir", input.string()}, {"operation", "convert"}, {"format", "jpeg"}, {"output_dir", "jpeg"}}),
                StartsWith("Processed 6/6"));
    // The extension is the format word itself, so jpeg gives .jpeg and not .jpg.
    EXPECT_TRUE(fs::exists(workspace / "jpeg" / "shot1.jpeg"));
}

// Several rows carry two problems at once, and the message shows which check comes first. The
// escaping output_dir is reported before the missing operation, the empty folder before the bogus
// operation, and the image limit before the missing operation. Reordering the checks in the tool
// breaks these rows.
TEST_F(BatchToolsE2E, RefusesBadCallsInOrder) {
    const fs::path images = folderOfImages("images", 1);
    const fs::path empty = home / "empty";
    fs::create_directories(empty);
    const fs::path many = home / "many";
    fs::create_directories(many);
    // One file more than the limit of 500. The files can be empty because the call is refused on
    // the count.
    for (int i = 0; i < 501; ++i) test::writeFile(many / (std::to_string(i) + ".png"), "");
    const std::string in = images.string();
    struct Case {
        json arguments;
        std::string message;
    };
    // Both size rows get the same message for different reasons: 20000 exceeds the side limit of
    // 16384, while 12000 by 12000 keeps to the side limit but makes 144 megapixels. Operation and
    // format names are matched exactly, so Resize and jpg are refused.
    const std::vector<Case> cases = {
        {json::object(), "input_dir is required"},
        {{{"input_dir", in}, {"output_dir", "../x"}}, "Output path escapes the workspace: ../x/.keep"},
        {{{"input_dir", empty.string()}, {"operation", "bogus"}}, "no images in " + empty.string()},
        {{{"input_dir", many.string()}}, "batch limit is 500 images, found 501"},
        {{{"input_dir", in}}, "operation is required"},
        {{{"input_dir", in}, {"operation", "Resize"}}, "operation must be resize/convert/dpi/beautify"},
        {{{"input_dir", in}, {"operation", "convert"}, {"format", "jpg"}}, "convert needs format (png/jpeg/webp/heic/tiff/…)"},
        {{{"input_dir", in}, {"operation", "resize"}, {"width", 640.5}, {"height", 10}}, "width must be an integer (got 640.5)"},
        {{{"input_dir", in}, {"operation", "resize"}, {"width", 20000}, {"height", 10}},
         "resize width/height must be 1...16384 and at most 100 MP"},
        {{{"input_dir", in}, {"operation", "resize"}, {"width", 12000}, {"height", 12000}},
         "resize width/height must be 1...16384 and at most 100 MP"},
        {{{"input_dir", in}, {"operation", "dpi"}}, "dpi operation needs dpi"},
        {{{"input_dir", in}, {"operation", "dpi"}, {"dpi", 0}}, "dpi must be 1...65535"},
    };
    for (const Case& c : cases) EXPECT_EQ(refused("batch_process", c.arguments), c.message) << c.arguments.dump();
    // The escaping output_dir must be refused before a folder is made for it.
    EXPECT_FALSE(fs::exists(home / "x"));
}

// Files are chosen by extension without regard to case, dot files included, so the text file is
// left out and the count is three.
TEST_F(BatchToolsE2E, TakesImageFilesOnlyAndNamesTheFirstFiveFailures) {
    const fs::path mixed = home / "mixed";
    fs::create_directories(mixed);
    writeImage(mixed / "b.PNG", ExportFormat::png);
    writeImage(mixed / "A.jpg", ExportFormat::jpeg);
    writeImage(mixed / ".hidden.png", ExportFormat::png);
    test::writeFile(mixed / "notes.txt", "not an image");
    EXPECT_THAT(ok("batch_process",
                   {{"input_dir", mixed.string()}, {"operation", "convert"}, {"format", "webp"}, {"output_dir", "web"}}),
                StartsWith("Processed 3/3"));
    for (const char* name : {".hidden.webp", "A.webp", "b.webp"}) EXPECT_TRUE(fs::exists(workspace / "web" / name)) << name;

    const fs::path broken = home / "broken";
    fs::create_directories(broken);
    // Seven failures, two more than the reply may name. The call itself still succeeds, because
    // broken images are reported in its text.
    for (int i = 1; i <= 7; ++i) test::writeFile(broken / ("bad" + std::to_string(i) + ".png"), "not a png");
    std::string text = ok("batch_process",
                          {{"input_dir", broken.string()}, {"operation", "resize"}, {"width", 10}, {"height", 10}});
    ASSERT_THAT(text, HasSubstr("\nFailures: "));
    // The marker is 11 characters long, counting the line break and the final space. The assertion
    // above guards this step, since a missing marker would make the offset meaningless.
    std::string list = text.substr(text.find("\nFailures: ") + 11);
    // Five entries are joined by four commas. This holds as long as no entry has a comma in its
    // own text.
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 4) << list;
}

TEST_F(BatchToolsE2E, NeverOverwritesASourceOrFollowsALinkAtAnOutputName) {
    // Two sources with one stem, converted to one format.
    const fs::path stems = home / "stems";
    fs::create_directories(stems);
    writeImage(stems / "photo.png", ExportFormat::png);
    writeImage(stems / "photo.jpg", ExportFormat::jpeg);
    // The note shows that photo.jpg took the plain name and photo.png, coming later, got the
    // number.
    EXPECT_THAT(ok("batch_process",
                   {{"input_dir", stems.string()}, {"operation", "convert"}, {"format", "webp"}, {"output_dir", "stems"}}),
                HasSubstr("\nNOTE: 1 output name(s) were already taken in this batch and got a number: photo.png → photo-2.webp"));
    EXPECT_TRUE(fs::exists(workspace / "stems" / "photo.webp"));
    EXPECT_TRUE(fs::exists(workspace / "stems" / "photo-2.webp"));

    // The output folder is the input folder.
    const fs::path shots = workspace / "shots";
    // This source folder lies inside the workspace, so that the relative output_dir "shots"
    // resolves to the same folder.
    fs::create_directories(shots);
    writeImage(shots / "a.png", ExportFormat::png);
    const std::string before = test::readFile(shots / "a.png");
    std::string text = ok("batch_process",
                          {{"input_dir", shots.string()}, {"operation", "resize"}, {"width", 10}, {"height", 10}, {"output_dir", "shots"}});
    EXPECT_THAT(text, StartsWith("Processed 0/1"));
    EXPECT_THAT(text, HasSubstr("NOTE: 1 image(s) were not written because the output would replace a source file"));
    EXPECT_EQ(test::readFile(shots / "a.png"), before);

    // A link at an output name, pointing outside the workspace, is replaced, never followed.
    const fs::path outside = home / "outside.png";
    test::writeFile(outside, "keep me");
    fs::create_directories(workspace / "linked");
    fs::create_symlink(outside, workspace / "linked" / "shot1.png");
    const fs::path input = folderOfImages("one", 1);
    EXPECT_THAT(ok("batch_process",
                   {{"input_dir", input.string()}, {"operation", "resize"}, {"width", 10}, {"height", 10}, {"output_dir", "linked"}}),
                StartsWith("Processed 1/1"));
    EXPECT_EQ(test::readFile(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(workspace / "linked" / "shot1.png"));
    // 40 by 30 fitted into 10 by 10 is scaled by a quarter; the height of 7.5 becomes 7.
    EXPECT_EQ(sizeOf(workspace / "linked" / "shot1.png"), (std::pair<int, int>{10, 7}));
}

} // namespace
} // namespace corvane
