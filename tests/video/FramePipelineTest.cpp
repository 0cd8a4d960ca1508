/*
 * Runs FramePipeline with small numbered bitmaps, so that a frame's identity can be read back from
 * its bytes after any number of stages. A source yields frames until it returns nullopt, each
 * stage passes on what it wants through emit, and the sink collects the numbers. A stage's second
 * function, where it is not null, runs at the end of the stream to release what the stage still
 * holds. The tests check order and count, an empty stage list, and how exceptions come out of run.
 */
#include "video/FramePipeline.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>

namespace corvane {
namespace {

// A one-pixel frame that carries a number in its bytes.
Bitmap numbered(int n) {
    Bitmap b(1, 1);
    // The number is split low byte first, so 300 is stored as 44 and 1 and read back as 44 + 256.
    // Numbers from 0 to 65535 survive the round trip.
    b.pixels = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8), 0, 255};
    return b;
}
int numberOf(const Bitmap& b) { return b.pixels[0] | (b.pixels[1] << 8); }

// Random short sleeps, so the threads interleave differently from run to run.
void jitter(std::mt19937& random) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 300)(random)));
}

std::function<std::optional<Bitmap>()> counting(int count) {
    return [count, next = 0]() mutable -> std::optional<Bitmap> {
        // The counter stays at the limit, so further calls after the end keep returning nullopt.
        if (next == count) return std::nullopt;
        return numbered(next++);
    };
}

// Frames come out in order through stages that add one, drop odd frames,
// and hold the last frame back until the flush, whatever the timing.
TEST(FramePipeline, FramesPassEveryStageInOrderWithHeldFramesFlushed) {
    for (unsigned seed = 0; seed < 5; ++seed) {
        // Each stage draws from its own generator, because a std::mt19937 may not be used from
        // several threads without a lock.
        std::mt19937 a(seed), b(seed + 100), c(seed + 200);
        std::optional<Bitmap> held;
        const std::vector<FramePipeline::Stage> stages = {
            {[&](Bitmap f, const FramePipeline::Emit& emit) {
                 jitter(a);
                 emit(numbered(numberOf(f) + 1));
             },
             nullptr},
            {[&](Bitmap f, const FramePipeline::Emit& emit) {
                 jitter(b);
                 if (numberOf(f) % 2 == 0) emit(std::move(f));
             },
             nullptr},
            {[&](Bitmap f, const FramePipeline::Emit& emit) {
                 jitter(c);
                 if (held) emit(std::move(*held));
                 // The optional still counts as full after its frame was moved out, so this
                 // assignment is what makes it usable again.
                 held = std::move(f);
             },
             [&](const FramePipeline::Emit& emit) {
                 if (held) emit(std::move(*held));
             }},
        };
        std::vector<int> out;
        const std::int64_t count = FramePipeline::run(counting(40), stages, [&](Bitmap f) { out.push_back(numberOf(f)); }, 2);
        std::vector<int> expected;
        // The source gives 0 to 39, the first stage makes that 1 to 40, and the even ones are 2 to
        // 40, 20 frames.
        for (int i = 2; i <= 40; i += 2) expected.push_back(i);
        EXPECT_EQ(out, expected) << "seed " << seed;
        EXPECT_EQ(count, 20);
    }
}

TEST(FramePipeline, NoStagesHandsTheSourceToTheSink) {
    std::vector<int> out;
    EXPECT_EQ(FramePipeline::run(counting(5), {}, [&](Bitmap f) { out.push_back(numberOf(f)); }), 5);
    EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(FramePipeline::run(counting(0), {}, [](Bitmap) {}), 0);
}

// A failure anywhere stops every thread (the source is endless, so a thread
// that went on would never end) and reaches the caller as it was thrown.
TEST(FramePipeline, TheFirstFailureStopsTheRunAndIsRethrown) {
    // The remainder keeps the number within the two bytes. Each case copies the closure, so each
    // counts from 0.
    const auto endless = [n = 0]() mutable -> std::optional<Bitmap> { return numbered(n++ % 1000); };
    const FramePipeline::Stage pass{[](Bitmap f, const FramePipeline::Emit& emit) { emit(std::move(f)); }, nullptr};
    const FramePipeline::Stage failing{[](Bitmap f, const FramePipeline::Emit& emit) {
                                           if (numberOf(f) == 30) throw std::runtime_error("stage broke");
                                           emit(std::move(f));
                                       },
                                       nullptr};
    struct Case {
        const char* where;
        std::function<std::optional<Bitmap>()> source;
        std::vector<FramePipeline::Stage> stages;
        std::function<void(Bitmap)> sink;
    };
    const std::vector<Case> cases = {
        {"stage broke", endless, {pass, failing, pass}, [](Bitmap) {}},
        {"sink broke", endless, {pass, pass}, [](Bitmap f) {
             if (numberOf(f) == 12) throw std::runtime_error("sink broke");
         }},
        {"source broke", [n = 0]() mutable -> std::optional<Bitmap> {
             // Frames 0 to 6 are delivered first, then the eighth call throws.
             if (n == 7) throw std::runtime_error("source broke");
             return numbered(n++);
         },
         {pass}, [](Bitmap) {}},
    };
    for (const Case& c : cases) {
        try {
            FramePipeline::run(c.source, c.stages, c.sink);
            ADD_FAILURE() << c.where << ": no error";
        } catch (const std::runtime_error& e) {
            // The label doubles as the expected message, which proves that the original exception
            // arrived.
            EXPECT_STREQ(e.what(), c.where);
        }
    }
}

} // namespace
} // namespace corvane
