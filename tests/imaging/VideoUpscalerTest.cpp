/*
 * Checks that frames cut into horizontal bands, enlarged band by band and joined again, match the
 * frame enlarged in one go. Each band is read with extra halo rows around it, and a fake network
 * with an adjustable vertical reach shows whether those rows suffice. The reference comes from
 * calling the network directly on the frame without its alpha; maxDifference then compares it with
 * the upscaler's bitmap. Other tests cover the band plan, batches of small frames, an installed
 * model if there is one, and failures.
 */
#include "imaging/VideoUpscaler.hpp"

#include "imaging/SuperResolutionModel.hpp"
#include "model/CorvaneError.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// A 2x network that reads neighbours: nearest-neighbour enlargement of a
// vertical average over `reach` rows each way, the rows outside the input
// counting as black, as a zero-padded convolution sees them. A band run
// without enough rows around it gives other bytes near its edges.
class ReachingNetwork final : public SuperResolutionNetwork {
public:
    explicit ReachingNetwork(int reach) : reach_(reach) {}
    // Counts direct calls too, so a test that makes its own reference resets it before counting
    // bands.
    int calls = 0;
    std::optional<RgbPixels> predict(const RgbPixels& in) override {
        ++calls;
        RgbPixels out(in.width * 2, in.height * 2);
        for (int y = 0; y < in.height; ++y)
            for (int x = 0; x < in.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    int sum = 0;
                    for (int d = -reach_; d <= reach_; ++d)
                        if (y + d >= 0 && y + d < in.height)
                            sum += in.bytes[(static_cast<std::size_t>(y + d) * in.width + x) * 3 + c];
                    // Divides by the full window even where rows are missing, which darkens the
                    // edges: with a reach of 1, a column of 90s gives (90 + 90) / 3 = 60 in row 0.
                    // A band cut too tightly gets the same darkening in the middle of the picture.
                    const auto v = static_cast<std::uint8_t>(sum / (2 * reach_ + 1));
                    // k walks the 2x2 output block, k / 2 choosing the row and k % 2 the column; k
                    // = 3 is the lower right pixel.
                    for (int k = 0; k < 4; ++k)
                        out.bytes[(static_cast<std::size_t>(2 * y + k / 2) * out.width + 2 * x + k % 2) * 3 + c] = v;
                }
        return out;
    }

private:
    int reach_;
};

Bitmap pattern(int width, int height) {
    Bitmap frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.at(x, y);
            p[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
            // Depends on the row alone. As 53 is odd, the value repeats only after 256 rows, so
            // within these frames no two rows share a green and a missing or shifted row changes
            // the vertical average.
            p[1] = static_cast<std::uint8_t>((y * 53) % 256);
            p[2] = static_cast<std::uint8_t>((x * y) % 256);
            p[3] = 255;
        }
    return frame;
}

RgbPixels rgbOf(const Bitmap& b) {
    RgbPixels rgb(b.width, b.height);
    for (std::size_t i = 0; i < static_cast<std::size_t>(b.width) * b.height; ++i)
        for (int c = 0; c < 3; ++c) rgb.bytes[i * 3 + c] = b.pixels[i * 4 + c];
    return rgb;
}

// Returns the largest colour difference in levels, and also fails the test for an output pixel
// that is not opaque. The loop follows the size of `banded`, so `whole` must be at least as large.
int maxDifference(const RgbPixels& whole, const Bitmap& banded) {
    int worst = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(banded.width) * banded.height; ++i) {
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(whole.bytes[i * 3 + c]) - int(banded.pixels[i * 4 + c])));
        EXPECT_EQ(banded.pixels[i * 4 + 3], 255);
    }
    return worst;
}

TEST(VideoUpscaler, BandsCoverEveryRowOnceWithTheirHaloInsideTheFrame) {
    struct Case {
        int width, height;
        std::int64_t maxPixels;
        std::size_t bands;
    };
    // The budget counts a band's own rows, not its halo: 2000 pixels at a width of 100 are 20
    // rows, so 101 rows need six bands. In the last case the budget is smaller than a single row,
    // and the plan still gives two bands for 30 rows, not one per row.
    for (const Case& c : std::vector<Case>{{640, 360, VideoUpscaler::bandPixels, 1},
                                           {1280, 720, VideoUpscaler::bandPixels, 4},
                                           {1080, 1920, VideoUpscaler::bandPixels, 8},
                                           {100, 101, 100 * 20, 6},
                                           {4096, 30, 1000, 2}}) {
        const std::vector<VideoUpscaler::Band> bands = VideoUpscaler::planBands(c.width, c.height, c.maxPixels);
        ASSERT_EQ(bands.size(), c.bands) << c.width << "x" << c.height;
        // The first row not yet covered. Each band has to start exactly there and the last has to
        // end at the height, which rules out gaps and overlaps.
        int next = 0;
        for (const VideoUpscaler::Band& b : bands) {
            EXPECT_EQ(b.top, next);
            EXPECT_GT(b.height, 0);
            // The halo is clipped at the frame's edges, not padded, so the network meets the
            // picture's border at the same place as it does with the whole frame.
            EXPECT_EQ(b.readTop, std::max(0, b.top - VideoUpscaler::halo));
            EXPECT_EQ(b.readTop + b.readHeight, std::min(c.height, b.top + b.height + VideoUpscaler::halo));
            next = b.top + b.height;
        }
        EXPECT_EQ(next, c.height);
    }
    EXPECT_TRUE(VideoUpscaler::planBands(0, 10).empty());
}

// Bands with a halo at least the network's reach join into exactly what the
// whole frame gives; a network that reaches further shows the seams, so the
// test would see a halo that is too small.
TEST(VideoUpscaler, BandsGiveWhatTheWholeFrameGives) {
    const Bitmap frame = pattern(48, 100);
    for (const int reach : {1, VideoUpscaler::halo, VideoUpscaler::halo + 3}) {
        auto network = std::make_shared<ReachingNetwork>(reach);
        const RgbPixels whole = *network->predict(rgbOf(frame));
        // The reference above was a call as well; only those made by the upscaler should count.
        network->calls = 0;
        VideoUpscaler upscaler(network, "test", 48, 100, 48 * 20);
        const Bitmap banded = upscaler.upscale(frame);
        ASSERT_EQ(banded.width, 96);
        ASSERT_EQ(banded.height, 200);
        // 100 rows in bands of 20, one call each.
        EXPECT_EQ(network->calls, 5);
        if (reach <= VideoUpscaler::halo) EXPECT_EQ(maxDifference(whole, banded), 0) << "reach " << reach;
        else EXPECT_GT(maxDifference(whole, banded), 0) << "reach " << reach;
    }
}

// Frames that are one band go to the network together; each comes back as
// it does alone, in its place.
TEST(VideoUpscaler, SmallFramesRunAsOneBatchAndComeBackInOrder) {
    struct Case {
        int width, height;
        std::size_t batch;
    };
    // 1280 x 720 is split into several bands, so such frames go one at a time; 64 x 64 is small
    // enough to reach the upper limit.
    for (const Case& c : std::vector<Case>{{640, 360, 2}, {1280, 720, 1}, {64, 64, VideoUpscaler::maxBatch}}) {
        EXPECT_EQ(VideoUpscaler(std::make_shared<ReachingNetwork>(1), "test", c.width, c.height).batchFrames(), c.batch)
            << c.width << "x" << c.height;
    }
    auto network = std::make_shared<ReachingNetwork>(2);
    VideoUpscaler upscaler(network, "test", 40, 30);
    std::vector<Bitmap> frames;
    for (int i = 0; i < 3; ++i) {
        Bitmap f = pattern(40, 30);
        // Shifts only red, by 0, 40 and 80 modulo 256, so that the frames differ and a swapped
        // result is noticed.
        for (std::size_t k = 0; k < f.pixels.size(); k += 4) f.pixels[k] = static_cast<std::uint8_t>(f.pixels[k] + 40 * i);
        frames.push_back(std::move(f));
    }
    const std::vector<Bitmap> together = upscaler.upscale(frames);
    ASSERT_EQ(together.size(), 3u);
    // Running each frame alone through the same upscaler gives the reference, so this also shows
    // that the batch left nothing behind that changes later results.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(together[i].pixels, upscaler.upscale(frames[i]).pixels) << i;
}

TEST(VideoUpscaler, TheInstalledNetworkJoinsWithoutSeams) {
    const fs::path folder = fs::path(CORVANE_SOURCE_DIR) / "resources" / "models" / "RealESRGAN_x2";
    // The model is installed separately, so its absence skips the test and does not fail it.
    if (!fs::exists(folder / "model.json")) GTEST_SKIP() << "no model in resources/models (scripts/setup installs it)";
    std::shared_ptr<SuperResolutionNetwork> network = SuperResolutionModel::load(folder);
    const Bitmap frame = pattern(40, 96);
    const RgbPixels whole = *network->predict(rgbOf(frame));
    VideoUpscaler upscaler(network, "RealESRGAN_x2", 40, 96, 40 * 24);
    // 96 rows at 24 a band. More than one band is needed here, or there would be no seam to check.
    ASSERT_EQ(upscaler.bandCount(), 4u);
    // Sums in another order may round one level apart.
    EXPECT_LE(maxDifference(whole, upscaler.upscale(frame)), 1);
    // A batch of two gives each frame what it gets alone.
    Bitmap other = pattern(40, 96);
    // Starts at 1 to invert green alone, giving a second frame clearly unlike the first, so mixing
    // up the two would exceed the one level allowed below.
    for (std::size_t k = 1; k < other.pixels.size(); k += 4) other.pixels[k] = static_cast<std::uint8_t>(255 - other.pixels[k]);
    const std::vector<Bitmap> both = upscaler.upscale(std::vector<Bitmap>{frame, other});
    EXPECT_LE(maxDifference(*network->predict(rgbOf(other)), both[1]), 1);
    EXPECT_LE(maxDifference(whole, both[0]), 1);
}

TEST(VideoUpscaler, AFailingNetworkOrAWrongFrameIsAnInferenceError) {
    // Gives no output for any input; the upscaler has to turn that into an inferenceFailed error
    // and not return a frame.
    class Silent final : public SuperResolutionNetwork {
    public:
        std::optional<RgbPixels> predict(const RgbPixels&) override { return std::nullopt; }
    };
    VideoUpscaler silent(std::make_shared<Silent>(), "test", 32, 32);
    try {
        silent.upscale(pattern(32, 32));
        FAIL() << "no error";
    } catch (const CorvaneError& e) {
        EXPECT_EQ(e.kind(), CorvaneError::Case::inferenceFailed);
    }
    VideoUpscaler fine(std::make_shared<ReachingNetwork>(1), "test", 32, 32);
    // The network works here, so the size alone is at fault: a frame must match the 32 x 32 given
    // to the constructor, and one with fewer rows is refused too.
    EXPECT_THROW(fine.upscale(pattern(32, 30)), CorvaneError);
}

} // namespace
} // namespace corvane
