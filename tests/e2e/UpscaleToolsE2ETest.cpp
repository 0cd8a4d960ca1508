// upscale_layer driven through the built server with the installed model.
#include "ServerFixture.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/ProjectBundleIO.hpp"

#include <nlohmann/json.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::Reply;
using ::testing::HasSubstr;

// Model folder in the source tree. Tests that need real upscaling look for it here, and the last
// test copies it into the user's folder.
const fs::path installedModel = fs::path(CORVANE_SOURCE_DIR) / "resources" / "models" / "RealESRGAN_x2";

// Red and green repeat the coordinates modulo 256, so x = 300 gives red 44, and blue switches
// between 40 and 220 in 16-pixel tiles, so neighbouring areas differ. Alpha is 255 throughout,
// which makes premultiplied and straight colour the same. A failed encode comes back as an empty
// string.
std::string png(int width, int height) {
    Bitmap bitmap(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bitmap.at(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>((x / 16 + y / 16) % 2 ? 220 : 40);
            p[3] = 255;
        }
    auto bytes = encodePng(bitmap, AlphaMode::premultiplied, 1);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Every layer gets a fresh id but the same 300x200 frame at (10, 20), so a test can compare any
// saved layer's transform with that of the first. The crop is in pixels of the asset, not of the
// frame.
Layer imageLayer(const std::string& assetId, std::optional<CropRect> crop = std::nullopt) {
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Photo";
    layer.transform.x = 10;
    layer.transform.y = 20;
    layer.transform.width = 300;
    layer.transform.height = 200;
    ImageContent image;
    image.assetId = assetId;
    image.crop = crop;
    layer.content = image;
    return layer;
}

Layer textLayer() {
    Layer layer;
    layer.id = makeUuid();
    layer.name = "Title";
    TextContent text;
    text.text = "Hello";
    layer.content = text;
    return layer;
}

class UpscaleToolsE2E : public test::ServerFixture {
protected:
    // Looks for model.json only; the other files in the folder are not checked.
    bool modelInstalled() const { return fs::exists(installedModel / "model.json"); }

    // A document with one asset of width x height shown by `layers`.
    void writeDocument(const std::string& name, const std::string& assetId, int width, int height, LayerList layers) {
        ProjectBundleIO::Contents contents;
        contents.project.canvas.width = 400;
        contents.project.canvas.height = 300;
        contents.project.layers = std::move(layers);
        AssetReference asset;
        asset.id = assetId;
        asset.filename = assetId + ".png";
        asset.originalName = "photo.png";
        asset.size = {double(width), double(height)};
        contents.assetPayloads[assetId] = png(width, height);
        // Read after the payload is stored, because the recorded file size has to equal the
        // encoded length.
        asset.fileSize = static_cast<std::int64_t>(contents.assetPayloads[assetId].size());
        contents.project.assets = {asset};
        // The qualifier is needed: this class's own writeDocument hides the base one, so an
        // unqualified call would see only the five-argument version and not compile.
        ServerFixture::writeDocument(name, contents);
    }

};

TEST_F(UpscaleToolsE2E, UpscalesTheAssetOfEveryLayerThatShowsItAndKeepsTheFrame) {
    if (!modelInstalled()) GTEST_SKIP() << "no model in resources/models (scripts/setup installs it)";
    const std::string assetId = makeUuid();
    Layer first = imageLayer(assetId, CropRect{100, 50, 400, 300});
    Layer second = imageLayer(assetId);
    writeDocument("doc", assetId, 1200, 800, {first, second});

    // The id is sent in lower case, so the call succeeds only if the layer lookup disregards case.
    std::string id = first.id;
    for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The factor is sent as the floating-point value 2.0, which has to count as the whole number
    // 2.
    const Reply reply = call("upscale_layer", {{"document", "doc"}, {"layer_id", id}, {"factor", 2.0}});
    ASSERT_FALSE(reply.isError) << reply.text;
    EXPECT_EQ(reply.text, "Upscaled 2x: layer pixels are now 2400x1600 (frame unchanged)");

    // Progress arrives on standard error. The loop stops once no further line comes within 200 ms,
    // and lines without the tool's prefix are dropped.
    std::vector<std::string> progress;
    while (auto line = server->readErrorLine(std::chrono::milliseconds(200)))
        if (line->rfind("upscale_layer: ", 0) == 0) progress.push_back(*line);
    EXPECT_EQ(progress.front(), "upscale_layer: 0%");
    EXPECT_EQ(progress.back(), "upscale_layer: 100%");
    // Eleven lines with 0% first and 100% last fit one line per ten percent, so progress is
    // neither repeated nor sent for each tile or row.
    EXPECT_EQ(progress.size(), 11u);

    // From here on the bundle on disk is checked, not the reply. There must still be one asset
    // under its old id, as both layers refer to it.
    const ProjectBundleIO::Contents saved = ProjectBundleIO::read(bundle("doc"));
    ASSERT_EQ(saved.project.assets.size(), 1u);
    EXPECT_EQ(saved.project.assets[0].size, (AssetSize{2400, 1600}));
    const std::string& payload = saved.assetPayloads.at(assetId);
    EXPECT_EQ(saved.project.assets[0].fileSize, static_cast<std::int64_t>(payload.size()));
    // The stored bytes are decoded as well, so the new size has to be true of the pixels and not
    // only of the asset's record.
    std::optional<Image> pixels = imageFromEncodedData({reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size()});
    ASSERT_TRUE(pixels);
    EXPECT_EQ(RenderContext::integralExtent(*pixels), (PixelRect{0, 0, 2400, 1600}));

    ASSERT_EQ(saved.project.layers.size(), 2u);
    // The call named only the first layer, yet both show the same asset. Neither frame may change,
    // and both must still point to that asset.
    for (const Layer& layer : saved.project.layers) {
        EXPECT_EQ(layer.transform, first.transform);
        EXPECT_EQ(std::get<ImageContent>(layer.content).assetId, assetId);
    }
    // The crop follows the pixels, so the layer shows the same part of the picture.
    EXPECT_EQ(std::get<ImageContent>(saved.project.layers[0].content).crop, (CropRect{200, 100, 800, 600}));
    // A layer without a crop shows the whole picture at any size, so it must not gain one.
    EXPECT_FALSE(std::get<ImageContent>(saved.project.layers[1].content).crop);
}

TEST_F(UpscaleToolsE2E, RefusesBadCallsAndLeavesTheBundleAlone) {
    const std::string assetId = makeUuid();
    Layer photo = imageLayer(assetId);
    Layer title = textLayer();
    writeDocument("doc", assetId, 120, 120, {photo, title});
    // Doubling 9000x100 gives 18000x200. Only the width passes 16384, so one side over the limit
    // is enough for a refusal.
    writeDocument("wide", assetId, 9000, 100, {photo});

    // "2" is the 2 an agent meant; 3 and 2.5 are not factors.
    for (const json& factor : {json(3), json(2.5)}) {
        // 2.5 gets the same answer as 3, which shows that a fraction is not rounded to a factor
        // that would be accepted.
        json arguments = {{"document", "doc"}, {"layer_id", photo.id}, {"factor", factor}};
        EXPECT_EQ(refused("upscale_layer", "doc", arguments), "factor must be 2 or 4") << factor;
    }
    EXPECT_EQ(refused("upscale_layer", "doc", {{"document", "doc"}, {"layer_id", photo.id}}), "factor is required (2 or 4)");
    // The factor is read only after the document.
    EXPECT_THAT(call("upscale_layer", {{"document", "nowhere"}, {"layer_id", photo.id}, {"factor", 3}}).text,
                ::testing::StartsWith("No document at nowhere. "));
    EXPECT_EQ(refused("upscale_layer", "doc", {{"document", "doc"}, {"layer_id", title.id}, {"factor", 2}}),
              "layer " + title.id + " is a text layer, not an image layer");
    // A well-formed id that belongs to no layer, so the refusal comes from the lookup and not from
    // the id's form.
    const std::string missing = makeUuid();
    EXPECT_EQ(refused("upscale_layer", "doc", {{"document", "doc"}, {"layer_id", missing}, {"factor", 2}}),
              "No layer " + missing + " in doc");
    EXPECT_EQ(refused("upscale_layer", "doc", {{"document", "doc"}, {"layer_id", photo.id}, {"factor", "two"}}),
              "factor must be an integer (got \"two\")");
    EXPECT_EQ(refused("upscale_layer", "wide", {{"document", "wide"}, {"layer_id", photo.id}, {"factor", 2}}),
              "Image dimensions 18000\u00d7200 exceed maximum 16384\u00d716384");
}

TEST_F(UpscaleToolsE2E, AModelThatIsMissingOrBrokenFailsTheCallAndTheNextOneWorks) {
    const std::string assetId = makeUuid();
    Layer photo = imageLayer(assetId);
    writeDocument("doc", assetId, 120, 120, {photo});

    // A server away from the source tree has no resources/models.
    startServer(serverWithoutInstalledModels());
    // The rest of this test keeps using the server started above, so each later result also shows
    // that an earlier failure did not stop it.
    EXPECT_EQ(refused("upscale_layer", "doc", {{"document", "doc"}, {"layer_id", photo.id}, {"factor", 2}}),
              "Failed to load ML model 'RealESRGAN_x2': Model folder 'RealESRGAN_x2' not found in resources/models. See "
              "resources/models/README.md for instructions.");

    // The user's model folder comes first: a broken one there is reported, not skipped.
    const fs::path user = home / ".local/share/Corvane/Models/RealESRGAN_x2";
    // The folder appears while the server is running. The next calls can report it only if the
    // server looks for the model again and does not hold on to the "not found" result.
    fs::create_directories(user);
    test::writeFile(user / "model.json", R"({"format": "graph-model"})");
    // Factor 4 names the same x2 model in its error as factor 2 does; there is no separate model
    // for 4.
    EXPECT_THAT(refused("upscale_layer", "doc", {{"document", "doc"}, {"layer_id", photo.id}, {"factor", 4}}),
                HasSubstr("Failed to load ML model 'RealESRGAN_x2'"));
    EXPECT_THAT(refused("upscale_layer",
                        "doc", {{"document", "doc"}, {"layer_id", photo.id}, {"factor", 2}}), HasSubstr("graph-model"));

    // A plain return and not a skip, because the failure checks above have already run and should
    // count as passed.
    if (!modelInstalled()) return;
    // The broken model.json has to go first: fs::copy without options reports an error when a
    // target file already exists. It also copies just the files directly inside the folder, not
    // subfolders.
    fs::remove_all(user);
    fs::copy(installedModel, user);
    const Reply reply = call("upscale_layer", {{"document", "doc"}, {"layer_id", photo.id}, {"factor", 4}});
    EXPECT_FALSE(reply.isError) << reply.text;
    // 120 x 4 = 480 on each side, reached in the same server process that failed to load the model
    // before.
    EXPECT_EQ(reply.text, "Upscaled 4x: layer pixels are now 480x480 (frame unchanged)");
}

} // namespace
} // namespace corvane
