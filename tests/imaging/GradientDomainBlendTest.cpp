#include "imaging/GradientDomainBlend.hpp"

#include "InpaintTestSupport.hpp"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// A 9 x 3 level: one hole pixel at (1, 1) whose match is the source pixel (6, 1).
struct OnePixelHole {
    static constexpr std::int64_t w = 9, h = 3;
    InpaintImage image;
    HoleFlags hole = HoleFlags(w * h, 0);
    std::vector<std::int32_t> nnf = std::vector<std::int32_t>(w * h, -1);
    explicit OnePixelHole(const std::function<float(std::int64_t, std::int64_t, int)>& value) : image(imageOf(w, h, value)) {
        hole[1 * w + 1] = 1;
        nnf[1 * w + 1] = 1 * w + 6;
    }
    float at(std::int64_t x, std::int64_t y, int c) const { return image.rgb[static_cast<std::size_t>((y * w + x) * 3 + c)]; }
};

} // namespace

TEST(GradientDomainBlend, LeavesUnmatchedAndAlreadySolvedHolesAlone) {
    InpaintImage image = noisyImage(12, 10, 0.5f, 0.2f, 2);
    InpaintMask mask = maskWithRects(12, 10, {{4, 3, 3, 3}});
    std::vector<float> rgb = image.rgb;
    gradientDomainBlend(12, 10, rgb, mask.hole, std::vector<std::int32_t>(120, -1));
    EXPECT_EQ(rgb, image.rgb);

    // Flat colour everywhere: the gradients are zero and the hole already joins.
    InpaintImage flat = imageOf(12, 10, [](std::int64_t, std::int64_t, int c) { return 0.25f + 0.25f * float(c); });
    std::vector<std::int32_t> nnf(120, -1);
    for (std::size_t p = 0; p < 120; ++p)
        if (mask.hole[p]) nnf[p] = 8 * 12 + 9;
    rgb = flat.rgb;
    gradientDomainBlend(12, 10, rgb, mask.hole, nnf);
    EXPECT_EQ(rgb, flat.rgb);
}

TEST(GradientDomainBlend, IterationCapGrowsWithTheSquareRootUpTo2000) {
    EXPECT_EQ(gradientBlendIterationCap(1), 54);
    EXPECT_EQ(gradientBlendIterationCap(100), 90);
    EXPECT_EQ(gradientBlendIterationCap(240100), 2000);
    EXPECT_EQ(gradientBlendIterationCap(250000), 2000);
    EXPECT_EQ(gradientBlendIterationCap(10000000), 2000);
}

TEST(GradientDomainBlend, OnePixelHoleTakesTheMeanOfNeighbourPlusSourceGradient) {
    // Distinct values everywhere so that every term of the mean shows.
    OnePixelHole level([](std::int64_t x, std::int64_t y, int c) { return 0.05f + 0.03f * float(x) + 0.11f * float(y) + 0.02f * float(c); });
    for (std::int64_t x : {5, 7}) level.image.rgb[static_cast<std::size_t>((1 * 9 + x) * 3)] += 0.07f;
    std::vector<float> rgb = level.image.rgb;
    gradientDomainBlend(9, 3, rgb, level.hole, level.nnf);
    const std::int64_t fx = 6, fy = 1;
    const std::int64_t dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
    for (int c = 0; c < 3; ++c) {
        float mean = 0;
        for (int d = 0; d < 4; ++d)
            mean += level.at(1 + dx[d], 1 + dy[d], c) + level.at(fx, fy, c) - level.at(fx + dx[d], fy + dy[d], c);
        mean /= 4;
        EXPECT_NEAR(rgb[(1 * 9 + 1) * 3 + static_cast<std::size_t>(c)], mean, 1e-6) << c;
    }
    // Nothing else moved.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        if (i / 3 != 1 * 9 + 1) {
            ASSERT_EQ(rgb[i], level.image.rgb[i]);
        }
}

TEST(GradientDomainBlend, ClampsAnOvershootToOne) {
    // Neighbours of the hole at 1, its source 0.2 above its own neighbours: the solution is 1.2.
    OnePixelHole level([](std::int64_t x, std::int64_t, int) { return x >= 4 ? 0.8f : 1.0f; });
    level.image.rgb[(1 * 9 + 6) * 3 + 0] = level.image.rgb[(1 * 9 + 6) * 3 + 1] = level.image.rgb[(1 * 9 + 6) * 3 + 2] = 1.0f;
    std::vector<float> rgb = level.image.rgb;
    gradientDomainBlend(9, 3, rgb, level.hole, level.nnf);
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(rgb[(1 * 9 + 1) * 3 + c], 1.0f);
}

TEST(GradientDomainBlend, JoinsALargerHoleToItsBorderWithoutAStep) {
    // A flat grey picture whose hole was filled from a brighter copy of the same
    // texture: the blend keeps the (zero) gradients and takes the border's level.
    const std::int64_t w = 40, h = 30;
    InpaintImage image = imageOf(w, h, [](std::int64_t, std::int64_t, int) { return 0.3f; });
    InpaintMask mask = maskWithRects(w, h, {{10, 8, 12, 9}});
    std::vector<std::int32_t> nnf(static_cast<std::size_t>(w * h), -1);
    for (std::size_t p = 0; p < mask.hole.size(); ++p)
        if (mask.hole[p]) {
            for (std::size_t c = 0; c < 3; ++c) image.rgb[p * 3 + c] = 0.7f;
            nnf[p] = static_cast<std::int32_t>(25 * w + 32);
        }
    gradientDomainBlend(w, h, image.rgb, mask.hole, nnf);
    for (std::size_t p = 0; p < mask.hole.size(); ++p)
        if (mask.hole[p]) {
            ASSERT_NEAR(image.rgb[p * 3], 0.3f, 1e-3) << p;
        }
}

TEST(GradientDomainBlend, RestoresALinearPictureInAnIrregularHoleThatTouchesTheBorder) {
    // On a linear ramp every gradient is the same, so with the ramp's own
    // gradients as guidance the ramp itself is the one solution: a wrong
    // neighbour anywhere in the system (image border, corners, one-pixel
    // columns, runs that end next to other holes) would pull it away.
    const std::int64_t w = 48, h = 36;
    auto ramp = [](std::int64_t x, std::int64_t y, int c) {
        const float fx = float(x), fy = float(y);
        return c == 0 ? 0.1f + 0.01f * fx + 0.008f * fy : c == 1 ? 0.7f - 0.006f * fx + 0.004f * fy : 0.3f + 0.002f * fx - 0.005f * fy;
    };
    const InpaintImage truth = imageOf(w, h, ramp);
    InpaintMask mask = maskWithRects(w, h, {{0, 0, 10, 8}, {6, 5, 15, 9}, {30, 20, 18, 16}, {22, 2, 1, 12}, {40, 3, 1, 1}, {0, 30, 7, 6}});
    InpaintImage image = truth;
    std::vector<std::int32_t> nnf(static_cast<std::size_t>(w * h), -1);
    for (std::size_t p = 0; p < mask.hole.size(); ++p)
        if (mask.hole[p]) {
            nnf[p] = static_cast<std::int32_t>(18 * w + 27);  // outside every hole, and so are its neighbours
            for (std::size_t c = 0; c < 3; ++c) image.rgb[p * 3 + c] += 0.15f;
        }
    gradientDomainBlend(w, h, image.rgb, mask.hole, nnf);
    EXPECT_TRUE(outsideUnchanged(truth, image, mask));
    for (std::size_t p = 0; p < mask.hole.size(); ++p) {
        if (!mask.hole[p]) continue;
        for (std::size_t c = 0; c < 3; ++c) {
            ASSERT_NEAR(image.rgb[p * 3 + c], truth.rgb[p * 3 + c], 1e-3) << p << " " << c;
        }
    }
}

TEST(GradientDomainBlend, GivesTheSameBitsForAnyThreadCount) {
    // Big enough to be shared out over the pool. Sources drawn at random give
    // rough guidance and many iterations; the blue channel is flat, so its
    // equations hold from the start and it stops before the others.
    const std::int64_t w = 260, h = 200;
    InpaintImage image = noisyImage(w, h, 0.5f, 0.15f, 11);
    for (std::size_t p = 0; p < image.rgb.size() / 3; ++p) image.rgb[p * 3 + 2] = 0.5f;
    InpaintMask mask = maskWithRects(w, h, {{40, 30, 180, 120}, {100, 150, 30, 20}});
    std::vector<std::int32_t> nnf(static_cast<std::size_t>(w * h), -1);
    SplitMix64 rng{5};
    for (std::size_t p = 0; p < mask.hole.size(); ++p)
        if (mask.hole[p]) {
            std::size_t source;
            do source = static_cast<std::size_t>(rng.unitFloat() * float(w * h)) % mask.hole.size();
            while (mask.hole[source]);
            nnf[p] = static_cast<std::int32_t>(source);
            for (std::size_t c = 0; c < 3; ++c) image.rgb[p * 3 + c] = image.rgb[source * 3 + c];
        }
    std::vector<float> alone = image.rgb;
    gradientDomainBlend(w, h, alone, mask.hole, nnf, 1);
    for (unsigned threads : {2u, 3u, 8u, 0u}) {
        std::vector<float> shared = image.rgb;
        gradientDomainBlend(w, h, shared, mask.hole, nnf, threads);
        EXPECT_EQ(shared, alone) << threads << " threads";
    }
    bool moved = false;
    for (std::size_t p = 0; p < mask.hole.size(); ++p) {
        moved = moved || alone[p * 3] != image.rgb[p * 3];
        ASSERT_EQ(alone[p * 3 + 2], 0.5f) << p;
    }
    EXPECT_TRUE(moved);
}
