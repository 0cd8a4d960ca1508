// The installed network against its package's own 2x result, and the
// loader's refusals on damaged model folders.
#include "TestSupport.hpp"
#include "UpscaleTestSupport.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/SuperResolutionModel.hpp"
#include "imaging/UpscaleEngine.hpp"
#include "model/CorvaneError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace corvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path models = fs::path(CORVANE_SOURCE_DIR) / "resources" / "models";

// A file that does not decode gives a default Bitmap instead of an error, so the failure surfaces
// at the width checks in SetUp.
Bitmap decoded(const fs::path& file) {
    const std::string bytes = test::readFile(file);
    std::optional<Image> image =
        imageFromEncodedData({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    if (!image) return {};
    // Straight alpha keeps colour independent of opacity. rgbOf drops the alpha byte, so
    // premultiplied colours would come out darkened wherever a pixel is translucent.
    return RenderContext().render(*image, RenderContext::integralExtent(*image), AlphaMode::straight);
}

// Packs four-byte pixels into three-byte ones with a single running index, which relies on rows
// having no padding: pixel 2 goes from bytes 8..10 to bytes 6..8.
RgbPixels rgbOf(const Bitmap& b) {
    RgbPixels out(b.width, b.height);
    for (std::size_t i = 0; i < out.bytes.size() / 3; ++i)
        for (int c = 0; c < 3; ++c) out.bytes[i * 3 + c] = b.pixels[i * 4 + c];
    return out;
}

// The largest channel difference over the pixels at least `inset` from every edge.
int maxDifference(const RgbPixels& a, const Bitmap& b, int inset) {
    int worst = 0;
    // The bounds come from `a` alone, so `b` must be at least as large. An inset of 20 on a
    // 256-pixel side compares 20 to 235; an inset of half the side or more compares nothing and
    // yields 0.
    for (int y = inset; y < a.height - inset; ++y)
        for (int x = inset; x < a.width - inset; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.bytes[(std::size_t(y) * a.width + x) * 3 + c]) - int(b.at(x, y)[c])));
    return worst;
}

class InstalledModel : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from this function only. gtest then leaves out the test body, but a
        // derived SetUp that called this one carries on.
        if (!fs::exists(models / "RealESRGAN_x2" / "model.json"))
            GTEST_SKIP() << "no model in resources/models (scripts/setup installs it)";
        fixture = decoded(models / "fixtures" / "fixture.png");
        sample = decoded(models / "fixtures" / "sample-2x.png");
        // These widths establish the 2x relation the tests rest on, 128 to 256, and stop the test
        // body from running on pictures that failed to decode.
        ASSERT_EQ(fixture.width, 128);
        ASSERT_EQ(sample.width, 256);
    }
    Bitmap fixture, sample;
};

// Feeds the whole picture to the network in one call, without UpscaleEngine, so a mismatch here
// points at the loader or the arithmetic and not at tiling. With inset 0 even the border pixels
// must agree to within one level.
TEST_F(InstalledModel, ReproducesThePackagesOwnSample) {
    std::unique_ptr<SuperResolutionModel> model = SuperResolutionModel::load(models / "RealESRGAN_x2");
    std::optional<RgbPixels> out = model->predict(rgbOf(fixture));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->width, 256);
    ASSERT_EQ(out->height, 256);
    EXPECT_LE(maxDifference(*out, sample, 0), 1);
}

TEST_F(InstalledModel, TiledUpscaleMatchesTheSampleAwayFromTheEdges) {
    MLEngine ml;
    UpscaleEngine engine(ml);
    Bitmap opaque = fixture;
    // Alpha sits at bytes 3, 7, 11 and so on. At 255, straight and premultiplied colours are
    // equal, so transparency cannot affect the comparison with the sample.
    for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    const Bitmap out = engine.upscaleWithProgress(opaque, MLEngine::UpscaleFactor::x2, {});
    ASSERT_EQ(out.width, 256);
    // The edge padding differs from the sample's own run only within the
    // network's reach of the border.
    EXPECT_LE(maxDifference(rgbOf(out), sample, 20), 1);
}

// A copy of the installed folder that a test may damage.
class DamagedModel : public InstalledModel {
protected:
    void SetUp() override {
        InstalledModel::SetUp();
        // Without this check a skipped base SetUp would go on to copy a folder that does not
        // exist, and the skip would turn into a filesystem error.
        if (IsSkipped()) return;
        fs::copy(models / "RealESRGAN_x2", dir / "RealESRGAN_x2");
    }
    // Only ModelLoadError counts as a refusal; another exception type escapes and fails the test.
    // "loaded" contains none of the expected fragments, so an unexpected success fails too and
    // reads clearly in the output.
    std::string loadFailure() {
        try {
            SuperResolutionModel::load(dir / "RealESRGAN_x2");
        } catch (const ModelLoadError& e) {
            return e.what();
        }
        return "loaded";
    }
    test::TempDir dir;
};

TEST_F(DamagedModel, RefusesWhatItCannotRunNamingIt) {
    const fs::path folder = dir / "RealESRGAN_x2";
    // Both files are kept in memory undamaged, as the baseline every case starts from.
    const std::string json = test::readFile(folder / "model.json");
    const std::string shard = test::readFile(folder / "group1-shard1of1.bin");
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* named;
    };
    // Parses the original text on each call, so edits from different cases never add up.
    auto editModel = [&](const std::function<void(nlohmann::json&)>& edit) {
        nlohmann::json m = nlohmann::json::parse(json);
        edit(m);
        test::writeFile(folder / "model.json", m.dump());
    };
    // The explicit reference return type matters: with plain deduction the lambda would return a
    // copy, and the edits would never reach the document being written.
    auto layers = [](nlohmann::json& m) -> nlohmann::json& {
        return m["modelTopology"]["model_config"]["config"]["layers"];
    };
    // Edits by index depend on the installed model's layer order; layer 1, for example, has to be
    // the convolution whose strides are changed.
    const Case cases[] = {
        {"truncated shard", [&] { test::writeFile(folder / "group1-shard1of1.bin", shard.substr(0, shard.size() - 4)); },
         "fewer than the manifest lists"},
        {"longer shard", [&] { test::writeFile(folder / "group1-shard1of1.bin", shard + "abcd"); }, "the manifest lists"},
        {"unknown layer class", [&] { editModel([&](nlohmann::json& m) { layers(m)[3]["class_name"] = "PReLU"; }); },
         "layer class 'PReLU'"},
        {"strided convolution",
         [&] { editModel([&](nlohmann::json& m) { layers(m)[1]["config"]["strides"] = {2, 2}; }); }, "stride"},
        {"float16 weights",
         [&] { editModel([](nlohmann::json& m) { m["weightsManifest"][0]["weights"][0]["dtype"] = "float16"; }); },
         "float16"},
        {"bilinear upsampling",
         [&] {
             // Upsampling layers are found by class, so their position is irrelevant. If there
             // were none, the model would load unchanged and the case would fail.
             editModel([&](nlohmann::json& m) {
                 for (auto& l : layers(m))
                     if (l["class_name"] == "UpSampling2D") l["config"]["interpolation"] = "bilinear";
             });
         },
         "interpolation 'bilinear'"},
        {"not JSON", [&] { test::writeFile(folder / "model.json", "{"); }, "model.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restoring both files first leaves each case with exactly one defect, so the message can
        // be tied to it.
        test::writeFile(folder / "model.json", json);
        test::writeFile(folder / "group1-shard1of1.bin", shard);
        c.damage();
        EXPECT_THAT(loadFailure(), HasSubstr(c.named));
    }
}

TEST(MLEngine, CachesOneModelPerFactorAndLogsOnlyRealLoads) {
    std::vector<std::string> log;
    int lookups = 0;
    // The callbacks capture these flags by reference, which lets one engine go through missing,
    // broken and working in turn.
    bool present = false, broken = false;
    auto network = std::make_shared<test::NearestNetwork>();
    MLEngine engine(
        [&](const std::string& name) -> std::optional<fs::path> {
            // Counting lookups reveals whether a later call went back to the folder or was
            // answered from the cache.
            ++lookups;
            if (!present) return std::nullopt;
            return fs::path("/models") / name;
        },
        [&](const fs::path&) -> std::shared_ptr<SuperResolutionNetwork> {
            if (broken) throw ModelLoadError("layer class 'PReLU' (F_0) is not supported");
            return network;
        },
        [&](const std::string& line) { log.push_back(line); });

    // Missing folder: 404 from "MLEngine", nothing logged, nothing stored.
    try {
        engine.loadModel(MLEngine::UpscaleFactor::x2);
        FAIL() << "loaded a missing model";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.message(), "Failed to load ML model 'RealESRGAN_x2'");
        EXPECT_EQ(e.underlying().domain, "MLEngine");
        EXPECT_EQ(e.underlying().code, 404);
        EXPECT_EQ(e.underlying().description,
                  "Model folder 'RealESRGAN_x2' not found in resources/models. See resources/models/README.md for "
                  "instructions.");
    }
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(engine.models.empty());

    // The folder is now found but the loader throws. The attempt is logged as a start and a
    // failure, and nothing may be stored, or the retry below could not succeed.
    present = broken = true;
    try {
        engine.loadModel(MLEngine::UpscaleFactor::x2);
        FAIL() << "loaded a broken model";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), CorvaneError::Case::modelLoadFailed);
        EXPECT_THAT(e.underlying().description, HasSubstr("PReLU"));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"MLEngine: Loading RealESRGAN_x2", "MLEngine: Failed RealESRGAN_x2"}));
    EXPECT_TRUE(engine.models.empty());

    broken = false;
    log.clear();
    auto first = engine.loadModel(MLEngine::UpscaleFactor::x2);
    // The fake loader hands out the same network every time, so equal pointers alone would not
    // prove caching. The unchanged lookup count and the single Loading/Loaded pair for two calls
    // do.
    const int lookupsAfterLoad = lookups;
    auto second = engine.loadModel(MLEngine::UpscaleFactor::x2);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(lookups, lookupsAfterLoad);
    EXPECT_EQ(log, (std::vector<std::string>{"MLEngine: Loading RealESRGAN_x2", "MLEngine: Loaded RealESRGAN_x2"}));
}

TEST(MLEngine, FactorsComeFromTwoAndFourOnly) {
    EXPECT_EQ(MLEngine::factorFromRaw(2), MLEngine::UpscaleFactor::x2);
    EXPECT_EQ(MLEngine::factorFromRaw(4), MLEngine::UpscaleFactor::x4);
    // 8 shows that being a power of two is not enough, and -2 that the sign is not ignored.
    for (std::int64_t raw : {0, 1, 3, 8, -2}) EXPECT_FALSE(MLEngine::factorFromRaw(raw)) << raw;
    EXPECT_EQ(MLEngine::resourceName(MLEngine::UpscaleFactor::x4), "RealESRGAN_x4");
}

} // namespace
} // namespace corvane
