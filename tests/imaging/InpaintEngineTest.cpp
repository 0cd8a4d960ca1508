/*
 * Checks the inpainting engine from grouping holes to adding grain. The engine turns a mask into
 * clusters, each a crop with the bounds of its holes, fills the crops, and can then add noise to
 * match the surroundings. Two kinds of state outlive a call: the optional state passed in, which
 * holds the mask and the matches per crop and decides between a cold and a warm run, and the
 * engine's own grain generator, which moves on as noise is drawn. The tests therefore build fresh
 * engines from one seed wherever results must be equal.
 */
#include "imaging/InpaintEngine.hpp"

#include "InpaintTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr std::uint64_t kGrainSeed = 77;

// Every engine made here starts with an equal grain generator, so two of them can be compared bit
// for bit. The tests that look at fills or warm starts turn grain off.
InpaintEngine engine(bool grain, unsigned threads = 0) { return InpaintEngine(3, grain, GrainMatcher{SplitMix64{kGrainSeed}}, threads); }

} // namespace

TEST(InpaintEngineClusters, CropsGetTheMarginOfTheirHole) {
    struct Case {
        const char* name;
        std::int64_t w, h;
        std::vector<PixelRect> holes;
        std::vector<InpaintEngine::Cluster> expected;
    };
    // Each expected pair is the crop, then the bounds of its holes. With margin 42, the hole at
    // 500 gives a crop from 458 that is 10 + 84 = 94 wide. At the image's edge the margin is cut:
    // 5 - 42 becomes 0, and the crop ends at 15 + 42 = 57. Crops at 58 to 152 and 108 to 202
    // overlap and merge into 58 to 202. When one ends at 152 and the next starts there, they share
    // no pixel and stay apart.
    const std::vector<Case> cases = {
        {"10 x 10 hole: margin 42", 1000, 1000, {{500, 400, 10, 10}}, {{{458, 358, 94, 94}, {500, 400, 10, 10}}}},
        {"300 x 60 hole: margin 120", 1000, 1000, {{300, 400, 300, 60}}, {{{180, 280, 540, 300}, {300, 400, 300, 60}}}},
        {"clamped at the image", 1000, 1000, {{5, 990, 10, 10}}, {{{0, 948, 57, 52}, {5, 990, 10, 10}}}},
        {"overlapping crops merge", 1000, 1000, {{100, 100, 10, 10}, {150, 100, 10, 10}},
         {{{58, 58, 144, 94}, {100, 100, 60, 10}}}},
        {"200 px apart stay two", 1000, 1000, {{100, 100, 10, 10}, {310, 100, 10, 10}},
         {{{58, 58, 94, 94}, {100, 100, 10, 10}}, {{268, 58, 94, 94}, {310, 100, 10, 10}}}},
        {"crops touching along an edge stay two", 1000, 1000, {{100, 100, 10, 10}, {194, 100, 10, 10}},
         {{{58, 58, 94, 94}, {100, 100, 10, 10}}, {{152, 58, 94, 94}, {194, 100, 10, 10}}}},
    };
    for (const auto& c : cases) {
        InpaintMask mask{c.w, c.h, HoleFlags(static_cast<std::size_t>(c.w * c.h), 0)};
        for (const PixelRect& r : c.holes)
            for (int y = r.y; y < r.maxY(); ++y)
                for (int x = r.x; x < r.maxX(); ++x) mask.hole[static_cast<std::size_t>(y * c.w + x)] = 1;
        EXPECT_EQ(InpaintEngine::clusterHoles(c.w, c.h, mask.hole), c.expected) << c.name;
    }
}

TEST(InpaintEngineClusters, ACropMostlyHoleGrowsUntilItHasContext) {
    // A checkerboard of one-pixel holes in the corner: each region is tiny, but
    // the merged crop is half hole.
    auto checkerboard = [](std::int64_t w, std::int64_t h, std::int64_t side) {
        // Holes touch at corners only, so every one is a region of its own. A side of 110 gives
        // 110 * 110 / 2 = 6050 of them.
        InpaintMask m{w, h, HoleFlags(static_cast<std::size_t>(w * h), 0)};
        for (std::int64_t y = 0; y < side; ++y)
            for (std::int64_t x = 0; x < side; ++x) m.hole[static_cast<std::size_t>(y * w + x)] = (x + y) % 2 == 0;
        return m;
    };
    // 110 x 110 board, crop 152 x 152 < 4 * 6050 + 64: grown once by the margin 220.
    InpaintMask big = checkerboard(400, 400, 110);
    auto clusters = InpaintEngine::clusterHoles(400, 400, big.hole);
    ASSERT_EQ(clusters.size(), 1u);
    // The first crop reaches 110 + 42 = 152. Its 23104 pixels are below the needed 24264, so it
    // grows by 220 to 372. The hole bounds do not grow with it.
    EXPECT_EQ(clusters[0], (InpaintEngine::Cluster{{0, 0, 372, 372}, {0, 0, 110, 110}}));
    // A smaller image stops growing at its edges.
    InpaintMask small = checkerboard(200, 150, 110);
    clusters = InpaintEngine::clusterHoles(200, 150, small.hole);
    ASSERT_EQ(clusters.size(), 1u);
    // Here 372 is cut to the image's 200 x 150, the largest crop there can be.
    EXPECT_EQ(clusters[0].crop, (PixelRect{0, 0, 200, 150}));
}

TEST(InpaintEngine, AnEmptyMaskReturnsTheInputAndKeepsTheState) {
    InpaintImage image = noisyImage(50, 40, 0.5f, 0.1f, 1);
    InpaintEngine e = engine(true);
    // The state is made up by hand, with a mask unlike the empty one passed below. If the call
    // stored its own mask or dropped the matches, the comparison with the copy would show it.
    std::optional<InpaintEngine::State> state = InpaintEngine::State{maskWithRects(50, 40, {{1, 1, 2, 2}}), {}};
    state->crops[PixelRect{0, 0, 50, 40}] = PatchInpainter::State{{50 * 65536 + 40}, {{1, 2, 3}}};
    const auto before = state;
    EXPECT_EQ(e.inpaint(image, InpaintMask{50, 40, HoleFlags(2000, 0)}, state), image);
    EXPECT_EQ(state, before);
    // The generator must not have been drawn from either, or an empty call would change the grain
    // of later ones.
    EXPECT_EQ(e.grain, (GrainMatcher{SplitMix64{kGrainSeed}}));
    // 40 x 50 has the same 2000 flags as the image has pixels, so the sizes must be compared by
    // width and height and not by count.
    EXPECT_THROW(e.inpaint(image, InpaintMask{40, 50, HoleFlags(2000, 0)}), std::invalid_argument);
    EXPECT_THROW(InpaintEngine(-1, false, GrainMatcher{}), std::invalid_argument);
}

TEST(InpaintEngine, SameMaskRunsWarmAndAnotherMaskCold) {
    InpaintImage image = noisyImage(400, 120, 0.5f, 0.1f, 2);
    // The two holes are far enough apart to get separate crops, and so one entry each in the state
    // and in the list of options used.
    InpaintMask mask = maskWithRects(400, 120, {{30, 40, 8, 8}, {150, 60, 6, 10}});
    InpaintEngine e = engine(false);
    std::optional<InpaintEngine::State> state;
    // The state starts out empty, so there are no matches to begin from and both crops run cold.
    // The call fills it in for the next one.
    InpaintImage first = e.inpaint(image, mask, state);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->mask, mask);
    ASSERT_EQ(state->crops.size(), 2u);
    EXPECT_EQ(e.lastOptions(), (std::vector<PatchInpainter::Options>{e.coldOptions(), e.coldOptions()}));

    e.inpaint(image, mask, state);
    EXPECT_EQ(e.lastOptions(), (std::vector<PatchInpainter::Options>{e.warmOptions(), e.warmOptions()}));
    EXPECT_EQ(e.warmOptions().coarseEMIterations, 2);
    EXPECT_EQ(e.warmOptions().switchMargin, 0.2f);

    InpaintMask changed = mask;
    // One more hole pixel, at (300, 100), adds a third crop. The first two holes are as before,
    // yet all three crops run cold: the mask is compared as a whole, not crop by crop.
    changed.hole[static_cast<std::size_t>(100 * 400 + 300)] = 1;
    e.inpaint(image, changed, state);
    EXPECT_EQ(e.lastOptions().size(), 3u);
    for (const auto& o : e.lastOptions()) EXPECT_EQ(o, e.coldOptions());
    EXPECT_EQ(state->mask, changed);
    EXPECT_EQ(state->crops.size(), 3u);

    // A fresh engine and state give the first result again.
    InpaintEngine again = engine(false);
    EXPECT_EQ(again.inpaint(image, mask), first);
    EXPECT_TRUE(outsideUnchanged(image, first, mask));
}

TEST(InpaintEngine, OutputDoesNotDependOnTheThreadCount) {
    InpaintImage image = noisyImage(160, 140, 0.45f, 0.12f, 3);
    image.alpha = std::vector<float>(160 * 140, 0.9f);
    // Three separate holes give the threads several crops to share out.
    InpaintMask mask = maskWithRects(160, 140, {{20, 20, 12, 9}, {100, 30, 9, 14}, {60, 100, 20, 6}});
    InpaintEngine one = engine(true, 1), many = engine(true, 15);
    InpaintImage a = one.inpaint(image, mask), b = many.inpaint(image, mask);
    EXPECT_EQ(a, b);
    // Equal generators afterwards show that both engines drew the same amount of noise, so a later
    // call would agree as well.
    EXPECT_EQ(one.grain, many.grain);
    EXPECT_TRUE(outsideUnchanged(image, a, mask));
}

TEST(GrainMatcher, AddsNoiseOnlyWhereTheFillIsSmootherThanItsRing) {
    // A flat picture: the ring has no grain to match.
    InpaintImage flat = imageOf(60, 60, [](std::int64_t, std::int64_t, int) { return 0.5f; });
    InpaintMask mask = maskWithRects(60, 60, {{20, 20, 20, 20}});
    GrainMatcher matcher{SplitMix64{1}};
    InpaintImage image = flat;
    matcher.apply(image, mask);
    EXPECT_EQ(image, flat);
    // The image alone could stay the same if noise were drawn and scaled to zero. An untouched
    // generator shows that nothing was drawn.
    EXPECT_EQ(matcher.rng, SplitMix64{1});

    // Noisy surroundings, flat fill: the added noise takes the surroundings'
    // deviation and is the same in R, G and B.
    const float sigma = 0.05f;
    InpaintImage noisy = noisyImage(120, 120, 0.5f, sigma, 9);
    InpaintMask hole = maskWithRects(120, 120, {{30, 30, 60, 60}});
    // Flattens the hole to 0.5 and leaves the noise around it, so any deviation found inside
    // afterwards comes from the matcher.
    for (std::size_t p = 0; p < hole.hole.size(); ++p)
        if (hole.hole[p])
            for (std::size_t c = 0; c < 3; ++c) noisy.rgb[p * 3 + c] = 0.5f;
    InpaintImage before = noisy;
    matcher.apply(noisy, hole);
    double sum = 0, squares = 0;
    std::size_t n = 0;
    for (std::size_t p = 0; p < hole.hole.size(); ++p) {
        if (!hole.hole[p]) {
            for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(noisy.rgb[p * 3 + c], before.rgb[p * 3 + c]);
            continue;
        }
        // Exact equality holds because all three channels start at the same 0.5 and get the same
        // amount added.
        ASSERT_EQ(noisy.rgb[p * 3], noisy.rgb[p * 3 + 1]);
        ASSERT_EQ(noisy.rgb[p * 3], noisy.rgb[p * 3 + 2]);
        double v = noisy.rgb[p * 3] - 0.5;
        sum += v, squares += v * v, ++n;
    }
    // The deviation is the root of the mean square less the squared mean. Over the hole's 3600
    // pixels it may be off by a fifth: 0.04 to 0.06 for a sigma of 0.05.
    double deviation = std::sqrt(squares / double(n) - (sum / double(n)) * (sum / double(n)));
    EXPECT_NEAR(deviation, sigma, 0.2 * sigma);

    // A region list limits the noise to the regions given.
    InpaintImage limited = before;
    // The hole spans columns 30 to 90 and the region ends at 60, so the right half has to keep its
    // flat 0.5. The region in the last check runs to 100 + 60 = 160, past the width of 120, and is
    // refused.
    matcher.apply(limited, hole, std::vector<PixelRect>{{0, 0, 60, 120}});
    for (std::int64_t y = 30; y < 90; ++y)
        for (std::int64_t x = 60; x < 90; ++x)
            ASSERT_EQ(limited.rgb[static_cast<std::size_t>((y * 120 + x) * 3)], 0.5f);
    EXPECT_THROW(matcher.apply(limited, hole, std::vector<PixelRect>{{100, 0, 60, 10}}), std::invalid_argument);
}

// No state is passed, so the two calls differ by the generator's position alone: it carries on
// from where the first call left it. An engine made afresh from the seed starts at the beginning
// and repeats the first result.
TEST(GrainMatcher, ASecondCallOnTheSameEngineDrawsNewGrain) {
    InpaintImage image = noisyImage(100, 100, 0.5f, 0.06f, 4);
    InpaintMask mask = maskWithRects(100, 100, {{40, 40, 16, 16}});
    InpaintEngine e = engine(true);
    InpaintImage first = e.inpaint(image, mask);
    InpaintImage second = e.inpaint(image, mask);
    EXPECT_NE(first, second);
    EXPECT_TRUE(outsideUnchanged(image, second, mask));
    EXPECT_EQ(engine(true).inpaint(image, mask), first);
}
