/*
 * Runs the hole filler on small synthetic pictures and checks the filled image, the state it
 * returns and the per-level reports from lastRun. A test typically builds an image and a mask of
 * rectangles, calls run, then reads the reports, which are ordered finest level first. The state
 * of one run can be passed to a later one, which is how warm starts are tested. The iteration
 * schedule is a static function and is checked without filling anything.
 */
#include "imaging/PatchInpainter.hpp"

#include "InpaintTestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// Keeps the order of the reports, so comparing the result with one list checks both the number of
// levels and the iterations spent on each.
std::vector<std::int64_t> emCounts(const std::vector<PatchInpainter::LevelRun>& runs) {
    std::vector<std::int64_t> counts;
    for (const auto& r : runs) counts.push_back(r.emIterations);
    return counts;
}

} // namespace

TEST(PatchInpainter, WithoutHolesReturnsTheInputAndAnEmptyState) {
    InpaintImage image = noisyImage(20, 20, 0.5f, 0.1f, 1);
    PatchInpainter filler;
    auto result = filler.run(image, InpaintMask{20, 20, HoleFlags(400, 0)});
    EXPECT_EQ(result.image, image);
    EXPECT_TRUE(result.state.sizes.empty());
    EXPECT_TRUE(result.state.fields.empty());
}

TEST(PatchInpainter, ACropWithoutSourcePatchesIsOnionPeeledAndKeepsItsAlpha) {
    // A seven-pixel patch fits into 8 x 8 only with its centre at 3 or 4 on each axis. Those
    // centres all lie within three pixels of the hole at (4, 4), so none can serve as a source.
    InpaintImage image = imageOf(8, 8, [](std::int64_t x, std::int64_t y, int c) { return float(x + y + c) / 20.0f; });
    image.alpha = std::vector<float>(64, 0.75f);
    (*image.alpha)[4 * 8 + 4] = 0.25f;
    InpaintMask mask = maskWithRects(8, 8, {{4, 4, 1, 1}});
    PatchInpainter filler;
    auto result = filler.run(image, mask);
    ASSERT_EQ(filler.lastRun().size(), 1u);
    EXPECT_FALSE(filler.lastRun()[0].searched);
    EXPECT_TRUE(result.state.sizes.empty());
    // Without a match there is no source pixel to take alpha from, so the hole keeps its own 0.25
    // rather than its neighbours' 0.75.
    EXPECT_EQ(result.image.alpha, image.alpha);
    // The mean of the eight known neighbours of (4, 4): their x + y averages 8.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(result.image.rgb[(4 * 8 + 4) * 3 + c], float(8 + c) / 20.0f, 1e-6);
    EXPECT_TRUE(outsideUnchanged(image, result.image, mask));
}

TEST(PatchInpainter, EmScheduleInterpolatesFromCoarseToFine) {
    const auto& d = PatchInpainter::Options::defaults();
    // A single level has nothing to interpolate and takes the coarse count.
    EXPECT_EQ(PatchInpainter::emIterations(d, 0, 0, false), 12);
    std::vector<std::int64_t> three, four;
    for (std::int64_t i = 2; i >= 0; --i) three.push_back(PatchInpainter::emIterations(d, i, 2, false));
    for (std::int64_t i = 3; i >= 0; --i) four.push_back(PatchInpainter::emIterations(d, i, 3, false));
    EXPECT_EQ(three, (std::vector<std::int64_t>{12, 8, 4}));
    // The steps are rounded: 4 + 2/3 * 8 = 9.33 gives 9, and 4 + 1/3 * 8 = 6.67 gives 7.
    EXPECT_EQ(four, (std::vector<std::int64_t>{12, 9, 7, 4}));
    // A level started from a previous field takes the fine count, even the coarsest one.
    EXPECT_EQ(PatchInpainter::emIterations(d, 3, 3, true), 4);
    PatchInpainter::Options none = d;
    none.coarseEMIterations = 0;
    none.fineEMIterations = 0;
    // Zero counts are raised to one iteration.
    EXPECT_EQ(PatchInpainter::emIterations(none, 0, 0, false), 1);
}

TEST(PatchInpainter, PyramidDepthFollowsTheHoleAndCropSizes) {
    struct Case {
        std::int64_t crop;
        PixelRect hole;
        std::vector<std::int64_t> counts;  // finest first
    };
    const std::vector<Case> cases = {
        {40, {16, 16, 7, 7}, {12}},           // a patch-sized hole needs no coarser level
        {120, {52, 52, 16, 16}, {4, 8, 12}},  // 16 and 8 exceed the patch, 4 does not
        {100, {42, 42, 16, 16}, {4, 12}},     // a 25-pixel level would be under four patches across
    };
    for (const auto& c : cases) {
        InpaintImage image = noisyImage(c.crop, c.crop, 0.5f, 0.1f, 3);
        PatchInpainter filler;
        auto result = filler.run(image, maskWithRects(c.crop, c.crop, {c.hole}));
        EXPECT_EQ(emCounts(filler.lastRun()), c.counts) << c.crop;
        EXPECT_EQ(result.state.sizes.size(), c.counts.size());
        // A level's size is packed as width * 65536 + height, with the finest level at index 0.
        EXPECT_EQ(result.state.sizes[0], c.crop * 65536 + c.crop);
    }
}

TEST(PatchInpainter, AWarmRunStartsEveryLevelFromThePreviousField) {
    InpaintImage image = noisyImage(120, 120, 0.5f, 0.1f, 4);
    InpaintMask mask = maskWithRects(120, 120, {{52, 52, 16, 16}});
    PatchInpainter::Options warm = PatchInpainter::Options::defaults();
    warm.coarseEMIterations = warm.fineEMIterations = warm.patchMatchIterations = 2;
    warm.switchMargin = 0.2f;

    // This run uses the default options; its state is still accepted by a filler with other
    // iteration counts, because the pyramid has the same sizes.
    auto first = PatchInpainter().run(image, mask);
    PatchInpainter second(warm);
    auto again = second.run(image, mask, first.state);
    ASSERT_EQ(second.lastRun().size(), 3u);
    for (const auto& level : second.lastRun()) {
        EXPECT_TRUE(level.usedPrevious);
        EXPECT_EQ(level.emIterations, 2);
    }
    EXPECT_EQ(again.state.sizes, first.state.sizes);

    // A state of another pyramid is ignored as a whole.
    PatchInpainter::State other = first.state;
    // Dropping the last entry removes the coarsest level, so the remaining sizes still match the
    // finer levels. Comparing level by level would wrongly reuse those; the differing level count
    // has to rule out all of them.
    other.sizes.pop_back();
    other.fields.pop_back();
    PatchInpainter third(warm);
    third.run(image, mask, other);
    for (const auto& level : third.lastRun()) EXPECT_FALSE(level.usedPrevious);
}

TEST(PatchInpainter, IsDeterministicForAnyThreadCountAndKeepsTheSurroundings) {
    InpaintImage image = noisyImage(96, 80, 0.4f, 0.15f, 5);
    image.alpha = std::vector<float>(96 * 80, 1.0f);
    for (std::size_t i = 0; i < image.alpha->size(); i += 7) (*image.alpha)[i] = 0.5f;
    // Enough targets at level 0 for the sweeps to run in parallel: one large
    // group of targets (a wavefront of tiles), then three equal groups (side by side).
    for (const InpaintMask& mask : {maskWithRects(96, 80, {{28, 20, 30, 24}, {70, 50, 5, 9}}),
                                    maskWithRects(96, 80, {{5, 5, 16, 16}, {40, 40, 16, 16}, {70, 10, 16, 16}})}) {
        // Each run gets a fresh filler, so all start from the same seed. The second differs only
        // in its thread count, and the third repeats the first.
        auto a = PatchInpainter(PatchInpainter::Options::defaults(), 1).run(image, mask);
        auto b = PatchInpainter(PatchInpainter::Options::defaults(), 15).run(image, mask);
        auto c = PatchInpainter(PatchInpainter::Options::defaults(), 1).run(image, mask);
        EXPECT_EQ(a.image, b.image);
        EXPECT_EQ(a.state, b.state);
        EXPECT_EQ(a.image, c.image);
        EXPECT_TRUE(outsideUnchanged(image, a.image, mask));
        for (std::size_t p = 0; p < mask.hole.size(); ++p) {
            // Only known pixels must keep their alpha; a hole pixel may take that of its matched
            // source.
            if (!mask.hole[p]) {
                ASSERT_EQ((*a.image.alpha)[p], (*image.alpha)[p]);
                continue;
            }
            // Every hole pixel was filled from the picture's own range.
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_GE(a.image.rgb[p * 3 + k], 0.0f);
                EXPECT_LE(a.image.rgb[p * 3 + k], 1.0f);
            }
        }
    }
}

TEST(PatchInpainter, RebuildsAStripedTextureInsteadOfBlurringIt) {
    // Stripes four pixels wide: dark, dark, light, light, ...
    auto stripe = [](std::int64_t x) { return (x / 2) % 2 == 0 ? 0.2f : 0.8f; };
    InpaintImage image = imageOf(80, 80, [&](std::int64_t x, std::int64_t, int) { return stripe(x); });
    InpaintMask mask = maskWithRects(80, 80, {{32, 30, 14, 14}});
    auto result = PatchInpainter().run(image, mask);
    for (std::int64_t x = 32; x < 46; ++x) {
        float sum = 0;
        // The three channels are equal in this picture, so reading red is enough. A blurred fill
        // would average near 0.5, which is 0.3 away from either stripe colour and well outside the
        // tolerance.
        for (std::int64_t y = 30; y < 44; ++y) sum += result.image.rgb[static_cast<std::size_t>((y * 80 + x) * 3)];
        EXPECT_NEAR(sum / 14.0f, stripe(x), 0.1f) << "column " << x;
    }
}

TEST(PatchInpainter, RejectsAMaskOfAnotherSize) {
    PatchInpainter filler;
    // The 90 flags agree with the mask's own 10 x 9, leaving the height as the only mismatch. They
    // are all set, so the call cannot return early for want of a hole.
    EXPECT_THROW(filler.run(noisyImage(10, 10, 0.5f, 0.1f, 1), InpaintMask{10, 9, HoleFlags(90, 1)}), std::invalid_argument);
    PatchInpainter::Options bad = PatchInpainter::Options::defaults();
    bad.patchRadius = -1;
    // The braces matter: with parentheses the statement would declare a new variable named bad,
    // and the options would never reach the constructor.
    EXPECT_THROW(PatchInpainter{bad}, std::invalid_argument);
}
