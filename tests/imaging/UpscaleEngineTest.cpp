/*
 * Checks an enlarger that cuts a picture into overlapping tiles, runs each through a 2x network
 * and blends the results by weight. The static helpers for size limits, tile plan, ramp and final
 * assembly are called directly with hand-worked numbers. The other tests run whole upscales on a
 * fake network that repeats pixels, so the byte expected at (x, y) is simply the input's at (x /
 * 2, y / 2). The fake loader keeps a pointer to its FakeModels, which therefore has to outlive the
 * engine's use of it.
 */
#include "UpscaleTestSupport.hpp"
#include "imaging/UpscaleEngine.hpp"
#include "model/CorvaneError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using Factor = MLEngine::UpscaleFactor;
using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A picture whose every pixel differs from its neighbours, so a misplaced
// tile shows.
Bitmap patterned(int w, int h, std::uint8_t alpha = 255) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>(x * 7 + y * 3);
            // Multiplication binds tighter than ^, so this is (x * 13) ^ (y * 5). The casts wrap
            // the values modulo 256.
            p[1] = static_cast<std::uint8_t>(x * 13 ^ y * 5);
            p[2] = static_cast<std::uint8_t>((x + y) * 11);
            p[3] = alpha;
        }
    return b;
}

// What one successful run produced, with the progress pairs (done, total) in order of arrival. A
// run that throws returns no Outcome, so the failure tests count finishes in a variable of their
// own.
struct Outcome {
    Bitmap output;
    Pairs progress;
    int finishes = 0;
};

Outcome upscale(UpscaleEngine& engine, const Bitmap& input, Factor factor) {
    Outcome run;
    run.output = engine.upscaleWithProgress(
        input, factor, {[&](std::int64_t d, std::int64_t t) { run.progress.emplace_back(d, t); }, [&] { ++run.finishes; }});
    return run;
}

// Returns the CorvaneError that `action` throws, for the caller to inspect. An exception of
// another type passes through and fails the test.
CorvaneError errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CorvaneError& e) {
        return e;
    }
    // ADD_FAILURE records the failure without leaving the function, so an error must still be
    // returned; this one is of a kind that no test here expects.
    ADD_FAILURE() << "no CorvaneError";
    return CorvaneError::wouldOverwriteOriginalFile();
}

TEST(UpscaleEngine, ChecksSizesBeforeLoadingAnything) {
    struct Case {
        std::int64_t w, h;
        int factor;
        std::int64_t budget;
        const char* description;  // empty: passes
    };
    const std::int64_t big = std::int64_t(1) << 40;
    // 200 x 200 output pixels at 24 bytes each, 960,000 in all. The 8192 case below uses the same
    // rate: 16384 x 16384 x 24 = 6,442,450,944.
    const std::int64_t need100 = 200 * 200 * 24;
    // `big` keeps memory from being the reason in the cases about dimensions. One byte below the
    // need, the reported side is 199, the whole part of sqrt(959,999 / 24); with no budget at all
    // it is 1, not 0.
    const Case cases[] = {
        {99, 500, 2, big, "inputTooSmall(width: 99, height: 500, minimum: 100)"},
        {100, 100, 2, big, ""},
        {8192, 8192, 2, 6'442'450'944, ""},  // 16384 a side is allowed; exactly the need passes
        {8193, 100, 2, big, "imageTooLarge(width: 16386, height: 200, maxDimension: 16384)"},
        {5000, 5000, 4, big, "imageTooLarge(width: 20000, height: 20000, maxDimension: 16384)"},
        {100, 100, 2, need100, ""},
        {100, 100, 2, need100 - 1, "imageTooLarge(width: 200, height: 200, maxDimension: 199)"},
        {100, 100, 2, 0, "imageTooLarge(width: 200, height: 200, maxDimension: 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto check = [&] { UpscaleEngine::checkSize(c.w, c.h, c.factor, c.budget); };
        if (*c.description == 0) {
            EXPECT_NO_THROW(check());
        } else {
            EXPECT_EQ(errorOf(check).description(), c.description);
        }
    }

    // Through the engine: refused before any model is loaded, and the
    // progress sink is still finished once.
    test::FakeModels models;
    UpscaleEngine engine(models.engine);
    Outcome run;
    const CorvaneError e = errorOf([&] { run = upscale(engine, Bitmap(99, 500), Factor::x2); });
    EXPECT_EQ(e.description(), "inputTooSmall(width: 99, height: 500, minimum: 100)");
    EXPECT_EQ(models.loads, 0);
    // One byte short for 100 x 100 at 2x, so the same engine now refuses a picture whose
    // dimensions are allowed.
    engine.memoryBudgetOverride = need100 - 1;
    int finishes = 0;
    EXPECT_THROW(engine.upscaleWithProgress(patterned(100, 100), Factor::x2, {{}, [&] { ++finishes; }}), CorvaneError);
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(models.loads, 0);
}

TEST(UpscaleEngine, PlansTilesBottomRowFirstWithAStrideOf896) {
    using Spec = UpscaleEngine::TileSpec;
    // The values read x, y, width, height, row, column. A tile starts at every multiple of 896
    // below the length, even when the one before already reaches the edge: 1000 wide still gets a
    // second tile of 1000 - 896 = 104. Full tiles are 1024, so neighbours share 128 pixels.
    EXPECT_EQ(UpscaleEngine::planTiles(1000, 500), (std::vector<Spec>{{0, 0, 1000, 500, 0, 0}, {896, 0, 104, 500, 0, 1}}));
    EXPECT_EQ(UpscaleEngine::planTiles(100, 1800),
              (std::vector<Spec>{{0, 0, 100, 1024, 0, 0}, {0, 896, 100, 904, 1, 0}, {0, 1792, 100, 8, 2, 0}}));
    EXPECT_TRUE(UpscaleEngine::planTiles(0, 100).empty());
    // Columns start at 0, 896 and 1792, rows at 0 and 896.
    EXPECT_EQ(UpscaleEngine::planTiles(2000, 1500).size(), 3u * 2u);
}

TEST(UpscaleEngine, RampRisesOverTheFeatherAndNeverReachesZero) {
    // The ramp must stay above zero because the blended sum is divided by the weight, and a pixel
    // covered by one tile alone may have nothing but this small value.
    EXPECT_NEAR(UpscaleEngine::ramp(0, 2048), 0.00015f, 0.00001f);
    EXPECT_FLOAT_EQ(UpscaleEngine::ramp(127, 2048), 1.0f);
    EXPECT_FLOAT_EQ(UpscaleEngine::ramp(1000, 2048), 1.0f);
    EXPECT_FLOAT_EQ(UpscaleEngine::ramp(2047, 2048), UpscaleEngine::ramp(0, 2048));
    // A short side: the rising rule wins where both apply.
    EXPECT_FLOAT_EQ(UpscaleEngine::ramp(100, 200), UpscaleEngine::ramp(100, 100000));
}

TEST(UpscaleEngine, OneTileAt2x) {
    test::FakeModels models;
    UpscaleEngine engine(models.engine);
    const Bitmap input = patterned(100, 100);
    const Outcome run = upscale(engine, input, Factor::x2);
    // Zero is reported before the first tile, so even a single tile gives two reports.
    EXPECT_EQ(run.progress, (Pairs{{0, 1}, {1, 1}}));
    EXPECT_EQ(run.finishes, 1);
    ASSERT_EQ(run.output.width, 200);
    ASSERT_EQ(run.output.height, 200);
    EXPECT_EQ(models.loads, 1);
}

TEST(UpscaleEngine, BlendedTilesEqualTheNetworkEverywhereCornersIncluded) {
    // 1000 x 950: four tiles, with overlaps in both directions and narrow
    // last tiles, the ramps of up to four tiles meeting in the middle.
    test::FakeModels models;
    UpscaleEngine engine(models.engine);
    const Bitmap input = patterned(1000, 950);
    const Outcome run = upscale(engine, input, Factor::x2);
    // Tiles start at 0 and 896 both ways, which leaves the last column 104 wide and the last row
    // 54 high.
    EXPECT_EQ(run.progress, (Pairs{{0, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}}));
    ASSERT_EQ(run.output.width, 2000);
    ASSERT_EQ(run.output.height, 1900);
    int wrong = 0;
    for (int y = 0; y < run.output.height; ++y)
        for (int x = 0; x < run.output.width; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t want = input.at(x / 2, y / 2)[c];
                // The && counts mismatches only, and the post-increment counts them all while
                // printing just the first five.
                if (run.output.at(x, y)[c] != want && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ")[" << c << "] = " << int(run.output.at(x, y)[c])
                                  << ", want " << int(want);
            }
    EXPECT_EQ(wrong, 0);
}

TEST(UpscaleEngine, FourTimesIsTwoPassesOfTheSameModel) {
    test::FakeModels models;
    UpscaleEngine engine(models.engine);
    const Bitmap input = patterned(300, 300);
    const Outcome run = upscale(engine, input, Factor::x4);
    // Both passes fit in one tile (300 and then 600 a side), hence a total of 2. The pair {1, 2}
    // comes twice: at the end of the first pass and at the start of the second.
    EXPECT_EQ(run.progress, (Pairs{{0, 2}, {1, 2}, {1, 2}, {2, 2}}));
    EXPECT_EQ(run.finishes, 1);
    EXPECT_EQ(models.loads, 1);
    ASSERT_EQ(run.output.width, 1200);
    ASSERT_EQ(run.output.height, 1200);
    // Output coordinates divide by 4: 1199 comes from 299, and (601, 803) from (150, 200).
    EXPECT_EQ(run.output.at(1199, 0)[0], input.at(299, 0)[0]);
    EXPECT_EQ(run.output.at(601, 803)[2], input.at(150, 200)[2]);
}

TEST(UpscaleEngine, ATileWithoutOutputFailsWithItsIndex) {
    test::FakeModels models;
    // Counted from 0, so the third of the four tiles fails, and the error names it by the same
    // index.
    models.network->silentCall = 2;
    UpscaleEngine engine(models.engine);
    int finishes = 0;
    const CorvaneError e = errorOf(
        [&] { engine.upscaleWithProgress(patterned(1000, 1000), Factor::x2, {{}, [&] { ++finishes; }}); });
    EXPECT_EQ(e.kind(), CorvaneError::Case::inferenceFailed);
    EXPECT_EQ(e.message(), "ML inference failed on tile 2");
    EXPECT_EQ(e.underlying().domain, "UpscaleEngine");
    EXPECT_EQ(finishes, 1);
}

TEST(UpscaleEngine, APixelNoTileCoveredFailsInsteadOfComingOutBlack) {
    std::vector<float> sums(4 * 4, 10.0f);
    // One weight per pixel against four sums. The third pixel has sums of 10 but no weight, so the
    // weight alone decides that it is uncovered.
    std::vector<float> weights{1, 1, 0, 1};
    const CorvaneError e = errorOf([&] { UpscaleEngine::assembleImage(sums, weights, 2, 2); });
    EXPECT_EQ(e.kind(), CorvaneError::Case::inferenceFailed);
    EXPECT_EQ(e.underlying().code, 4);
    // A tiny weight divides instead of being floored: the byte comes back.
    const std::vector<std::uint8_t> bytes = UpscaleEngine::assembleImage({2e-8f * 200, 0, 0, 0}, {2e-8f}, 1, 1);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{200, 0, 0, 255}));
}

TEST(UpscaleEngine, AlphaIsEnlargedNotMadeOpaque) {
    test::FakeModels models;
    UpscaleEngine engine(models.engine);
    // A cut-out: an opaque square in transparent surroundings.
    Bitmap input = patterned(120, 120, 0);
    for (int y = 40; y < 80; ++y)
        for (int x = 40; x < 80; ++x) input.at(x, y)[3] = 255;
    const Outcome run = upscale(engine, input, Factor::x2);
    // The square covers 80 to 159 in the output. The samples stay at least 10 pixels from its
    // border, so they do not depend on how alpha is interpolated there.
    EXPECT_EQ(run.output.at(0, 0)[3], 0);
    EXPECT_EQ(run.output.at(239, 239)[3], 0);
    EXPECT_EQ(run.output.at(40, 200)[3], 0);
    EXPECT_EQ(run.output.at(120, 120)[3], 255);
    EXPECT_EQ(run.output.at(90, 150)[3], 255);
}

} // namespace
} // namespace corvane
