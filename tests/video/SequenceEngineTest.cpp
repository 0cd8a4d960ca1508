#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "video/LayerAnimationEngine.hpp"
#include "video/SequenceEngine.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane {
namespace {

using Effect = LayerAnimationEffect;

TEST(BeatGrid, CutsMoveToTheFirstGridPointAtOrAfterTheirEnd) {
    struct Case {
        double time;
        std::optional<double> bpm;
        double offset;
        bool bars;
        double snapped;
    } cases[] = {
        {2.3, std::nullopt, 0, false, 2.3},  // no grid
        {2.3, 120, 0, false, 2.5},           // beats every 0.5 s
        {2.5, 120, 0, false, 2.5},           // already on a beat
        {2.3, 120, 0, true, 4.0},            // bars of four beats: every 2 s
        {2.3, 120, 0.2, false, 2.7},         // the grid starts at the offset
        {0.1, 60, 0.5, false, 0.5},          // before the first beat
        {1.01, 90, 0, false, 4.0 / 3},       // 90 bpm: beats every 2/3 s
    };
    for (const Case& c : cases)
        EXPECT_NEAR(snapToBeat(c.time, c.bpm, c.offset, c.bars), c.snapped, 1e-9) << c.time << " @ " << c.bpm.value_or(0);
}

TEST(LayerAnimation, EntrancesStartAwayFromTheirPlaceAndSettle) {
    const double w = 1000, h = 2000;
    const LayerPose up = LayerAnimationEngine::entrancePose(Effect::slideUp, 0.2, w, h);
    EXPECT_GT(up.dy, 0);  // below its settled place (y grows down the frame)
    EXPECT_LT(up.opacity, 1);
    EXPECT_LT(LayerAnimationEngine::entrancePose(Effect::slideDown, 0.2, w, h).dy, 0);
    EXPECT_GT(LayerAnimationEngine::entrancePose(Effect::slideLeft, 0.2, w, h).dx, 0);
    EXPECT_LT(LayerAnimationEngine::entrancePose(Effect::slideRight, 0.2, w, h).dx, 0);
    EXPECT_LT(LayerAnimationEngine::entrancePose(Effect::popIn, 0.0, w, h).scale, 1);
    EXPECT_DOUBLE_EQ(LayerAnimationEngine::entrancePose(Effect::fadeIn, 0.0, w, h).opacity, 0);
    // popIn overshoots before settling.
    double largest = 0;
    for (double p = 0; p < 1; p += 0.01) largest = std::max(largest, LayerAnimationEngine::entrancePose(Effect::popIn, p, w, h).scale);
    EXPECT_GT(largest, 1);
    for (Effect e : enumCases<Effect>()) EXPECT_TRUE(LayerAnimationEngine::entrancePose(e, 1, w, h).settled()) << enumName(e);
    // A layer that fills the frame fades instead of sliding.
    EXPECT_EQ(LayerAnimationEngine::effectFor(Effect::slideUp, true), Effect::fadeIn);
    EXPECT_EQ(LayerAnimationEngine::effectFor(Effect::slideUp, false), Effect::slideUp);
}

TEST(LayerAnimation, LayersEnterStaggeredUpwardAndLeaveTopFirst) {
    const std::vector<Effect> effects(3, Effect::slideUp);
    std::vector<LayerAnimationOverride> overrides(3);
    overrides[2].effect = Effect::popIn;
    overrides[2].delay = 1.0;
    const SegmentPlan plan = planSegment(effects, overrides, 0.15, 0.6, 2, std::nullopt, true, 0.4);
    EXPECT_DOUBLE_EQ(plan.layers[0].start, 0);
    EXPECT_DOUBLE_EQ(plan.layers[1].start, 0.15);
    EXPECT_DOUBLE_EQ(plan.layers[2].start, 1.0);
    EXPECT_EQ(plan.layers[2].effect, Effect::popIn);
    EXPECT_DOUBLE_EQ(plan.entranceEnd, 1.6);
    EXPECT_DOUBLE_EQ(plan.holdEnd, 3.6);
    // The top layer leaves first, each reusing its entrance effect reversed.
    EXPECT_DOUBLE_EQ(plan.layers[2].exitStart, 3.6);
    EXPECT_DOUBLE_EQ(plan.layers[0].exitStart, 3.9);
    EXPECT_EQ(plan.layers[2].exitEffect, Effect::popIn);
    EXPECT_DOUBLE_EQ(plan.duration, 4.3);
    // During the hold every layer is at rest; after its exit a layer is gone.
    for (const LayerTiming& t : plan.layers) {
        EXPECT_TRUE(LayerAnimationEngine::poseAt(t, 2.0, 100, 100).settled());
        EXPECT_NEAR(LayerAnimationEngine::poseAt(t, 4.3, 100, 100).opacity, 0, 1e-9);
    }
    // No outro: the segment ends with the hold.
    EXPECT_DOUBLE_EQ(planSegment(effects, {}, 0.15, 0.6, 2, std::nullopt, false, 0.4).duration, 0.3 + 0.6 + 2);
}

std::array<float, 4> pixelAt(const Image& image, int x, int y) {
    const FloatBitmap b = RenderContext().renderFloat(image, PixelRect{x, y, 1, 1});
    return {b.pixels[0], b.pixels[1], b.pixels[2], b.pixels[3]};
}

Segment flat(ColorValue colour, double duration) {
    Segment s;
    s.background = crop(constantColor(colour), Rect::fromXYWH(0, 0, 8, 8));
    s.duration = duration;
    return s;
}

TEST(SequenceEngine, TransitionsRunAcrossTheBoundary) {
    const SequenceEngine sequence(8, 8);
    const std::vector<Segment> segments{flat({1, 0, 0, 1}, 2), flat({0, 0, 1, 1}, 2)};
    EXPECT_DOUBLE_EQ(SequenceEngine::totalDuration(segments), 4);
    // A one-second crossfade centred on t = 2: all red before 1.5, the even
    // mix at the boundary, all blue after 2.5.
    EXPECT_EQ(pixelAt(sequence.frameAt(segments, SceneTransition::crossfade, 1, 1.4), 4, 4)[0], 1);
    const auto mid = pixelAt(sequence.frameAt(segments, SceneTransition::crossfade, 1, 2.0), 4, 4);
    EXPECT_NEAR(mid[0], 0.5, 1e-5);
    EXPECT_NEAR(mid[2], 0.5, 1e-5);
    EXPECT_NEAR(mid[3], 1, 1e-5);
    EXPECT_EQ(pixelAt(sequence.frameAt(segments, SceneTransition::crossfade, 1, 2.6), 4, 4)[2], 1);
    // A cut switches at the boundary.
    EXPECT_EQ(pixelAt(sequence.frameAt(segments, SceneTransition::cut, 1, 1.99), 4, 4)[0], 1);
    EXPECT_EQ(pixelAt(sequence.frameAt(segments, SceneTransition::cut, 1, 2.0), 4, 4)[2], 1);
    // Half way through a wipe to the left, the right half shows the next segment.
    const Image wipe = sequence.frameAt(segments, SceneTransition::wipeLeft, 1, 2.0);
    EXPECT_EQ(pixelAt(wipe, 1, 4)[0], 1);
    EXPECT_EQ(pixelAt(wipe, 6, 4)[2], 1);
}

TEST(SequenceEngine, HeldFramesAreKnownToBeStill) {
    Segment moving = flat({1, 1, 1, 1}, 2);
    SegmentLayer layer;
    layer.picture = crop(constantColor({0, 1, 0, 1}), Rect::fromXYWH(2, 2, 4, 4));
    layer.timing.effect = Effect::slideUp;
    layer.timing.duration = 0.5;
    moving.layers.push_back(layer);
    Segment panned = flat({0, 0, 0, 1}, 2);
    panned.kenBurns = kenBurnsFor(0, 8, 8);
    const std::vector<Segment> segments{moving, flat({1, 0, 0, 1}, 2), panned};
    struct Case {
        double time;
        std::optional<std::size_t> still;
    } cases[] = {
        {0.2, std::nullopt},  // entering
        {1.0, 0},             // held
        {1.8, std::nullopt},  // crossfading out
        {3.0, 1},
        {4.2, std::nullopt},  // crossfading in
        {5.0, std::nullopt},  // pan-zoom moves every frame
    };
    for (const Case& c : cases)
        EXPECT_EQ(SequenceEngine::stillAt(segments, SceneTransition::crossfade, 1, c.time), c.still) << c.time;
}

TEST(SequenceEngine, ASettledSegmentIsItsStackOfLayers) {
    Segment s = flat({1, 1, 1, 1}, 1);
    SegmentLayer layer;
    layer.picture = crop(constantColor({0, 1, 0, 1}), Rect::fromXYWH(2, 2, 4, 4));
    layer.timing.effect = Effect::slideUp;
    layer.timing.duration = 0.5;
    s.layers.push_back(layer);
    const SequenceEngine sequence(8, 8);
    // Settled: green where the layer is.
    EXPECT_EQ(pixelAt(sequence.segmentFrame(s, 0.8), 3, 3)[1], 1);
    EXPECT_EQ(pixelAt(sequence.segmentFrame(s, 0.8), 0, 0)[0], 1);
    // At the start it is fully transparent (faded out) over the background.
    EXPECT_EQ(pixelAt(sequence.segmentFrame(s, 0), 3, 3)[0], 1);
}

// The frames fall at i / fps and the whole length is rounded to frames, so
// a segment shorter than a frame, or a short last one, can fall in none.
TEST(SequenceEngine, SegmentsThatNoFrameFallsInAreNamed) {
    struct Case {
        std::vector<double> durations;
        std::vector<std::size_t> unseen;
    };
    const std::vector<Case> cases = {
        {{3, 3, 3}, {}},
        {{0.01, 0.01, 0.01}, {1, 2}},
        // Each slide is longer than a frame, but 0.102 s rounds to 3 frames
        // and the third slide starts after the last of them.
        {{0.034, 0.034, 0.034}, {2}},
        {{0.039, 0.039, 0.039}, {}},
        {{1, 0.01}, {1}},
        {{0.01, 1}, {}},
        {{1.01, 0.02, 1}, {1}},
        {{1, 0.02, 1}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SequenceEngine::unseenSegments(c.durations, 30), c.unseen) << ::testing::PrintToString(c.durations);
    }
    EXPECT_EQ(SequenceEngine::frameCount({0.034, 0.034, 0.034}, 30), 3);
    EXPECT_EQ(SequenceEngine::frameCount({0.001}, 30), 1);
}

} // namespace
} // namespace corvane
