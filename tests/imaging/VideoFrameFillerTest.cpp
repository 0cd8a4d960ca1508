#include "imaging/VideoFrameFiller.hpp"

#include "InpaintTestSupport.hpp"
#include "base/SplitMix64.hpp"
#include "imaging/InpaintEngine.hpp"
#include "imaging/InpaintImage.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

constexpr std::uint64_t kSeed = 5;

// A textured frame whose texture moves `shift` pixels to the right.
Bitmap frameOf(int width, int height, int shift) {
    Bitmap frame(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = frame.at(x, y);
            const double v = std::sin((x + shift) * 0.3) * std::cos(y * 0.21);
            p[0] = static_cast<std::uint8_t>(128 + 100 * v);
            p[1] = static_cast<std::uint8_t>(90 + (x + shift + y) % 60);
            p[2] = static_cast<std::uint8_t>(60 + ((x + shift) * 3) % 90);
            p[3] = 255;
        }
    return frame;
}

// What the engine gives for the whole frame, warm from `state`.
Bitmap wholeFrameFill(InpaintEngine& engine, const Bitmap& frame, const InpaintMask& mask,
                      std::optional<InpaintEngine::State>& state) {
    const std::optional<InpaintImage> image = InpaintImage::fromBitmap(frame, AlphaMode::straight);
    return *engine.inpaint(*image, mask, state).makeBitmap();
}

// The filler reads only the window around the holes, yet each frame comes
// out as the engine fills the whole frame: cold at first, then warm.
TEST(VideoFrameFiller, FillsAsTheWholeFrameWouldBeFilled) {
    const int w = 480, h = 320;
    // Two holes far apart: two context crops, one window around both, less
    // than the frame.
    const InpaintMask mask = test::maskWithRects(w, h, {{30, 20, 24, 12}, {250, 150, 30, 14}});
    VideoFrameFiller filler(mask, kSeed);
    EXPECT_LT(filler.window().area(), static_cast<std::int64_t>(w) * h);
    InpaintEngine engine(3, true, GrainMatcher{SplitMix64{kSeed}});
    std::optional<InpaintEngine::State> state;
    for (int shift : {0, 7, 15}) {
        const Bitmap source = frameOf(w, h, shift);
        Bitmap frame = source;
        filler.fill(frame);
        const Bitmap expected = wholeFrameFill(engine, source, mask, state);
        EXPECT_EQ(frame.pixels, expected.pixels) << "shift " << shift;
    }
    EXPECT_EQ(filler.reusedFrames(), 0);
}

TEST(VideoFrameFiller, AStillFrameGetsThePreviousFillAndOnlyHolesChange) {
    const int w = 160, h = 120;
    const InpaintMask mask = test::maskWithRects(w, h, {{60, 40, 30, 16}});
    VideoFrameFiller filler(mask, kSeed);
    Bitmap first = frameOf(w, h, 0);
    filler.fill(first);

    // The same picture with re-encoding noise of one level outside the holes:
    // still, so the fill is the previous one, not a new one that could flicker.
    Bitmap still = frameOf(w, h, 0);
    for (std::size_t i = 0; i < still.pixels.size(); i += 8) still.pixels[i] = static_cast<std::uint8_t>(std::min(255, still.pixels[i] + 1));
    const Bitmap stillSource = still;
    filler.fill(still);
    EXPECT_EQ(filler.reusedFrames(), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * w + x;
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t expected = mask.hole[i] ? first.pixels[i * 4 + c] : stillSource.pixels[i * 4 + c];
                ASSERT_EQ(still.pixels[i * 4 + c], expected) << x << "," << y;
            }
        }

    Bitmap moved = frameOf(w, h, 9);
    filler.fill(moved);
    EXPECT_EQ(filler.reusedFrames(), 1);
}

// A picture that brightens one level a frame is still from frame to frame,
// but after two frames it is no longer the one the fill was made for.
TEST(VideoFrameFiller, ASlowDriftGetsAFreshFill) {
    const int w = 160, h = 120;
    const InpaintMask mask = test::maskWithRects(w, h, {{60, 40, 30, 16}});
    VideoFrameFiller filler(mask, kSeed);
    std::vector<Bitmap> filled;
    for (int level = 0; level < 4; ++level) {
        Bitmap frame = frameOf(w, h, 0);
        for (std::size_t i = 0; i < frame.pixels.size(); ++i)
            if (i % 4 != 3) frame.pixels[i] = static_cast<std::uint8_t>(std::min(255, frame.pixels[i] + level));
        filler.fill(frame);
        filled.push_back(std::move(frame));
    }
    // Frames 1 and 3 reuse the fills of frames 0 and 2; frame 2 is filled anew.
    EXPECT_EQ(filler.reusedFrames(), 2);
    const std::size_t hole = (static_cast<std::size_t>(48) * w + 75) * 4;
    EXPECT_EQ(filled[1].pixels[hole], filled[0].pixels[hole]);
    EXPECT_EQ(filled[3].pixels[hole], filled[2].pixels[hole]);
}

TEST(VideoFrameFiller, AFrameOfAnotherSizeIsRefused) {
    VideoFrameFiller filler(test::maskWithRects(64, 64, {{10, 10, 8, 8}}), kSeed);
    Bitmap wrong = frameOf(64, 60, 0);
    EXPECT_THROW(filler.fill(wrong), std::invalid_argument);
}

} // namespace
} // namespace corvane
