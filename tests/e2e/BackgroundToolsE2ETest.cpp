// remove_background driven through the built server: the built-in segmenter
// on a fresh machine, and a tiny installed model made by the tests.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/TinySegmenter.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Reply;
using ::testing::HasSubstr;
using Fill = std::function<std::array<std::uint8_t, 3>(int x, int y)>;

// The first line of a reply when no options are given. The complete reply adds a second line that
// names the segmenter.
const std::string defaultReply =
    "Background removed (feather 2.0, edge cleanup 0.5, colour fringe removed). Render a preview to inspect the edges.";

class BackgroundToolsE2E : public test::ServerFixture {
protected:
    // Tests that need a model write one here. Each later write replaces the previous model.
    fs::path modelFolder = dataHome / "Corvane/Models/BackgroundSegmentation";
    // One id per test, used again by each writeDocument. The cut-out replaces the payload under
    // this same id, which is where cutOut looks for it.
    std::string assetId = makeUuid();
    Layer photo, title;
    // Set by writeDocument and read by cutOut, so a document has to be written before a cut is
    // read.
    int width = 0, height = 0;

    void SetUp() override {
        // The base class is set up first, before the layers for the document are prepared.
        ServerFixture::SetUp();
        photo.id = makeUuid();
        photo.name = "Photo";
        ImageContent image;
        image.assetId = assetId;
        photo.content = image;
        title.id = makeUuid();
        TextContent text;
        text.text = "Title";
        title.content = text;
    }
    // The document afresh: one asset painted by `fill`, shown by the photo layer.
    void writeDocument(int w, int h, const Fill& fill) {
        width = w;
        height = h;
        Bitmap bitmap(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto c = fill(x, y);
                std::uint8_t* p = bitmap.at(x, y);
                // The alpha is 255 throughout, so premultiplied and straight colours are the same
                // here and the mode passed to encodePng changes nothing.
                p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
            }
        auto png = encodePng(bitmap, AlphaMode::premultiplied, 1);
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.layers = {photo, title};
        AssetReference asset;
        asset.id = assetId;
        asset.filename = assetId + ".png";
        asset.originalName = "photo.png";
        // The size recorded here has to survive the removal, which cutOut checks.
        asset.size = {double(w), double(h)};
        contents.assetPayloads[assetId] = std::string(png->begin(), png->end());
        asset.fileSize = static_cast<std::int64_t>(png->size());
        contents.project.assets = {asset};
        ServerFixture::writeDocument("doc", contents);
    }
    // remove_background on the photo layer of "doc" unless `arguments` name another.
    json onPhoto(json arguments) const {
        arguments["document"] = "doc";
        // A layer id that the caller passed is kept, so the failure cases can go through this
        // helper too.
        if (!arguments.contains("layer_id")) arguments["layer_id"] = photo.id;
        return arguments;
    }
    // Without a line break find returns npos, and substr then gives the whole text.
    static std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
    Bitmap cutOut() const {
        const ProjectBundleIO::Contents saved = readDocument("doc");
        // Removing the background must not change the size of the picture.
        EXPECT_EQ(saved.project.assets.at(0).size, (AssetSize{double(width), double(height)}));
        const std::string& payload = saved.assetPayloads.at(assetId);
        auto image = imageFromEncodedData({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
        if (!image) return {};
        // Straight alpha keeps the colour of half-transparent pixels independent of their opacity.
        // With premultiplied values they would look darker, and the measurement of blue in soft
        // edges would be wrong.
        return RenderContext().render(*image, RenderContext::integralExtent(*image), AlphaMode::straight);
    }
    // Where the alpha of row y first falls below half, scanning from the left.
    static double edgeFromLeft(const Bitmap& b, int y) {
        for (int x = 1; x < b.width; ++x) {
            const int a0 = b.at(x - 1, y)[3], a1 = b.at(x, y)[3];
            // The crossing is interpolated between the two pixels. With 200 at x = 99 and 50 at x
            // = 100 it is 99 + 72.5 / 150, about 99.48. The condition makes a0 larger than a1, so
            // the divisor is never 0.
            if (a0 >= 128 && a1 < 128) return x - 1 + (a0 - 127.5) / (a0 - a1);
        }
        return -1;
    }
};

// A red block (columns 40 to 99, rows 20 to 99) on blue.
const Fill block = [](int x, int y) -> std::array<std::uint8_t, 3> {
    const bool red = x >= 40 && x < 100 && y >= 20 && y < 100;
    return red ? std::array<std::uint8_t, 3>{230, 20, 20} : std::array<std::uint8_t, 3>{20, 20, 230};
};

// A red disc of radius 60 at (120, 100) on light grey with soft noise, 240 x 200.
constexpr double discX = 120, discY = 100, discRadius = 60;
Fill noisyDisc() {
    // The picture is computed once and held by a shared pointer, so copies of the returned
    // function share the same pixels instead of copying them or drawing new noise.
    auto pixels = std::make_shared<std::vector<std::array<std::uint8_t, 3>>>(240 * 200);
    // The fixed seed gives the same noise on each run with one standard library. The algorithm
    // behind normal_distribution is left to the library, so tests need tolerances.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 3);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 240; ++x) {
            const double d = std::hypot(x + 0.5 - discX, y + 0.5 - discY);
            // The share of the pixel that the disc covers, measured at the pixel centre: 1 up to a
            // distance of 59.5, 0.5 at 60 and 0 from 60.5 on. This gives a smooth edge one pixel
            // wide.
            const double inside = std::clamp(discRadius - d + 0.5, 0.0, 1.0);
            // Mixes the disc and background values and draws fresh noise for each channel. The sum
            // is clamped because noise can push it past the range of a byte.
            auto channel = [&](double disc, double grey) {
                return static_cast<std::uint8_t>(std::clamp(inside * disc + (1 - inside) * grey + noise(random), 0.0, 255.0));
            };
            (*pixels)[static_cast<std::size_t>(y) * 240 + x] = {channel(210, 215), channel(35, 215), channel(40, 220)};
        }
    return [pixels](int x, int y) { return (*pixels)[static_cast<std::size_t>(y) * 240 + x]; };
}

TEST_F(BackgroundToolsE2E, TheBuiltInSegmenterCutsOutADiscOnAPlainBackground) {
    writeDocument(240, 200, noisyDisc());
    // Started explicitly before the first call, so the result does not depend on whether a model
    // is installed in the source tree.
    startServer(serverWithoutInstalledModels());
    const Reply reply = call("remove_background", onPhoto(json::object()));
    ASSERT_FALSE(reply.isError) << reply.text;
    EXPECT_EQ(reply.text, defaultReply + "\nSegmenter: built-in (no model installed)");
    const Bitmap cut = cutOut();
    EXPECT_EQ(cut.at(120, 100)[3], 255);
    for (auto [x, y] : {std::pair{0, 0}, {239, 0}, {0, 199}, {239, 199}}) EXPECT_EQ(cut.at(x, y)[3], 0);
    // The edge is expected at 120 + 60 = 180, and 3 pixels allow for the feathering and the noise.
    EXPECT_NEAR(edgeFromLeft(cut, 100), discX + discRadius, 3.0);  // the right-hand edge along the centre row
}

TEST_F(BackgroundToolsE2E, TheInstalledModelCutsOutTheDiscToo) {
    // This test needs a real model in the source tree and is skipped on machines without one. The
    // reply has to name that model, which shows that the built-in segmenter did not step in.
    const fs::path installed = fs::path(CORVANE_SOURCE_DIR) / "resources/models/BackgroundSegmentation";
    if (!fs::exists(installed / "manifest.json"))
        GTEST_SKIP() << "no segmentation model installed (scripts/setup --with-segmentation-model)";
    writeDocument(240, 200, noisyDisc());
    const Reply reply = call("remove_background", onPhoto(json::object()));
    ASSERT_FALSE(reply.isError) << reply.text;
    EXPECT_THAT(reply.text, HasSubstr("\nSegmenter: ISNet"));
    const Bitmap cut = cutOut();
    EXPECT_EQ(cut.at(120, 100)[3], 255);
    for (auto [x, y] : {std::pair{0, 0}, {239, 0}, {0, 199}, {239, 199}}) EXPECT_EQ(cut.at(x, y)[3], 0);
}

TEST_F(BackgroundToolsE2E, OptionsMapToTheMaskSettingsAndPrintAsGiven) {
    test::writeTinySegmenter(modelFolder);
    const std::string model = "\nSegmenter: Tiny red-subject segmenter";
    writeDocument(200, 120, block);
    const Reply plain = call("remove_background", onPhoto(json::object()));
    EXPECT_EQ(plain.text, defaultReply + model);
    const Bitmap byDefault = cutOut();
    for (auto [x, y] : {std::pair{0, 0}, {199, 0}, {0, 119}, {199, 119}}) EXPECT_EQ(byDefault.at(x, y)[3], 0);
    // The middle of the red block, far from the edges that feathering softens.
    EXPECT_EQ(byDefault.at(70, 60)[3], 255);

    struct Case {
        json options;
        const char* reply;
    };
    // The reply prints the numbers as they were given, even when they are out of range. The order
    // matters: the first four cuts are compared by index below.
    const Case cases[] = {
        {{{"edge_cleanup", 3}, {"feather", 0}}, "feather 0.0, edge cleanup 3.0, colour fringe removed"},
        {{{"edge_cleanup", 1}, {"feather", 0}}, "feather 0.0, edge cleanup 1.0, colour fringe removed"},
        {{{"edge_cleanup", -1}, {"feather", -2}}, "feather -2.0, edge cleanup -1.0, colour fringe removed"},
        {{{"edge_cleanup", 0}, {"feather", 0}}, "feather 0.0, edge cleanup 0.0, colour fringe removed"},
        // Numbers and flags written as text are what the agent meant.
        {{{"feather", "3"}, {"decontaminate", false}}, "feather 3.0, edge cleanup 0.5, colour fringe kept"},
        {{{"decontaminate", "false"}, {"edge_cleanup", "0.25"}}, "feather 2.0, edge cleanup 0.25, colour fringe kept"},
        {{{"feather", 1e9}}, "feather 1e+09, edge cleanup 0.5, colour fringe removed"},
    };
    std::vector<Bitmap> cuts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.dump());
        // The previous call replaced the picture with its cut-out, so each case starts from a
        // fresh document.
        writeDocument(200, 120, block);
        EXPECT_EQ(firstLine(ok("remove_background", onPhoto(c.options))),
                  std::string("Background removed (") + c.reply + "). Render a preview to inspect the edges.");
        cuts.push_back(cutOut());
    }
    // 3 runs as 1, -1 as 0. Cleanup takes away what looks like the backdrop,
    // never the subject: even the tightest keeps a red block on blue whole.
    EXPECT_EQ(cuts[0].pixels, cuts[1].pixels);
    // The third case also has a feather of -2, so a negative feather has to act like 0 for the
    // pixels to match.
    EXPECT_EQ(cuts[2].pixels, cuts[3].pixels);
    // Cleanup 0 against cleanup 1, both without feathering. The last red column is 99, so the edge
    // should be near 100 in both.
    const double raw = edgeFromLeft(cuts[3], 60), tight = edgeFromLeft(cuts[1], 60);
    EXPECT_NEAR(raw, 100, 2);
    EXPECT_NEAR(raw - tight, 0, 1);

    // A bad layer id is reported whatever the options are.
    writeDocument(200, 120, block);
    const std::string before = manifest("doc");
    const std::string missing = makeUuid();
    // Both numbers are out of range, yet the message is about the layer.
    Reply bad = call("remove_background", onPhoto({{"layer_id", missing}, {"feather", 500}, {"edge_cleanup", 7}}));
    EXPECT_TRUE(bad.isError);
    EXPECT_EQ(bad.text, "No layer " + missing + " in doc");
    bad = call("remove_background", onPhoto({{"layer_id", title.id}}));
    EXPECT_EQ(bad.text, "layer " + title.id + " is a text layer, not an image layer");
    // A value of the wrong kind is refused before anything is read.
    bad = call("remove_background", onPhoto({{"layer_id", missing}, {"feather", "x"}}));
    EXPECT_EQ(bad.text, "feather must be a number (got \"x\")");
    EXPECT_EQ(manifest("doc"), before);
}

TEST_F(BackgroundToolsE2E, DecontaminationTakesTheBackgroundOutOfSoftEdges) {
    test::writeTinySegmenter(modelFolder);
    // Red fading into blue over 40 columns.
    const Fill soft = [](int x, int) -> std::array<std::uint8_t, 3> {
        // t runs from 0 at column 80 to 1 at column 120. At column 100 it is 0.5, and red and blue
        // are both 125.
        const double t = std::clamp((x - 80) / 40.0, 0.0, 1.0);
        return {static_cast<std::uint8_t>(230 * (1 - t) + 20 * t), 20, static_cast<std::uint8_t>(20 * (1 - t) + 230 * t)};
    };
    // The mean blue along row 60 over the pixels that are neither nearly opaque nor nearly clear
    // (alpha 61 to 199). Only there can background colour show through the subject's edge.
    auto halfTransparentBlue = [&](const Bitmap& b) {
        double sum = 0;
        int n = 0;
        for (int x = 0; x < b.width; ++x) {
            const std::uint8_t* p = b.at(x, 60);
            if (p[3] > 60 && p[3] < 200) sum += p[2], ++n;
        }
        // Without such pixels the mean would say nothing, so the test fails here. The next line
        // still avoids a division by zero.
        EXPECT_GT(n, 0);
        return n ? sum / n : 0;
    };
    writeDocument(200, 120, soft);
    // Edge cleanup is 0 in both runs, so decontamination is the only difference between them.
    ok("remove_background", onPhoto({{"decontaminate", false}, {"edge_cleanup", 0}}));
    const double kept = halfTransparentBlue(cutOut());
    writeDocument(200, 120, soft);
    ok("remove_background", onPhoto({{"edge_cleanup", 0}}));
    const double removed = halfTransparentBlue(cutOut());
    // At least 40% of the blue has to be gone, so a slight change is not enough.
    EXPECT_LT(removed, kept * 0.6) << "kept " << kept << ", removed " << removed;
}

TEST_F(BackgroundToolsE2E, AModelThatDoesNotLoadFailsTheCallAndTheNextOneWorks) {
    writeDocument(200, 120, block);
    const std::string before = manifest("doc");
    test::writeTinySegmenter(modelFolder, test::TinyVariant::float16);
    Reply r = call("remove_background", onPhoto(json::object()));
    EXPECT_TRUE(r.isError);
    EXPECT_THAT(r.text, ::testing::StartsWith("Failed to load ML model 'BackgroundSegmentation': The model has float16"));
    EXPECT_THAT(r.text, HasSubstr("See resources/models/README.md."));
    // Overwrites the first model. The new error shows that the call reports on the file now in the
    // folder and not on the earlier failure.
    test::writeTinySegmenter(modelFolder, test::TinyVariant::truncated);
    EXPECT_THAT(call("remove_background", onPhoto(json::object())).text, HasSubstr("truncated"));
    // Neither failed load changed the document.
    EXPECT_EQ(manifest("doc"), before);

    // An all-blue picture has no subject for the model.
    test::writeTinySegmenter(modelFolder);
    writeDocument(200, 120, [](int, int) { return std::array<std::uint8_t, 3>{20, 20, 230}; });
    r = call("remove_background", onPhoto(json::object()));
    EXPECT_TRUE(r.isError);
    EXPECT_EQ(r.text, "Background segmentation failed");

    // After three failures a normal picture is cut out as usual, so a failed call does not block
    // the ones after it.
    writeDocument(200, 120, block);
    EXPECT_EQ(firstLine(ok("remove_background", onPhoto(json::object()))), defaultReply);
}

} // namespace
} // namespace corvane
