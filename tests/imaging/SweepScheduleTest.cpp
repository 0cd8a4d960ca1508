#include "imaging/SweepSchedule.hpp"

#include "InpaintTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace corvane;
using namespace corvane::test;

namespace {

// The targets of a mask (patch radius 3) as the filler lists them.
struct Targets {
    std::int64_t w, h;
    HoleFlags isTarget;
    std::vector<std::int32_t> list;
    Targets(std::int64_t width, std::int64_t height, std::initializer_list<PixelRect> holes) : w(width), h(height) {
        isTarget = dilateMask(maskWithRects(w, h, holes).hole, w, h, 3);
        listFlags();
    }
    // Random bands and blobs, plus scattered pixels: tiles that read the one
    // on their left, the one above, both or neither, in every mix.
    Targets(SplitMix64& rng) : w(8 + rng.offset(100) + 100), h(8 + rng.offset(80) + 80) {
        isTarget.assign(static_cast<std::size_t>(w * h), 0);
        const std::int64_t rects = 1 + static_cast<std::int64_t>(rng.index(12));
        for (std::int64_t r = 0; r < rects; ++r) {
            const std::int64_t x0 = static_cast<std::int64_t>(rng.index(static_cast<std::uint64_t>(w)));
            const std::int64_t y0 = static_cast<std::int64_t>(rng.index(static_cast<std::uint64_t>(h)));
            const std::int64_t x1 = std::min(w, x0 + 1 + static_cast<std::int64_t>(rng.index(120)));
            const std::int64_t y1 = std::min(h, y0 + 1 + static_cast<std::int64_t>(rng.index(40)));
            for (std::int64_t y = y0; y < y1; ++y)
                for (std::int64_t x = x0; x < x1; ++x) isTarget[static_cast<std::size_t>(y * w + x)] = 1;
        }
        const std::uint64_t scatter = rng.index(4);  // out of 64 pixels
        for (std::uint8_t& flag : isTarget)
            if (rng.index(64) < scatter) flag = 1;
        listFlags();
    }
    void listFlags() {
        for (std::size_t p = 0; p < isTarget.size(); ++p)
            if (isTarget[p]) list.push_back(static_cast<std::int32_t>(p));
    }
};

} // namespace

// Every target runs once, and only after the targets it reads in that
// direction (left and above going forward, right and below going back).
TEST(SweepSchedule, RunsEveryTargetOnceAfterTheNeighboursItReads) {
    const Targets cases[] = {
        {300, 200, {{20, 30, 250, 40}}},                       // one wide band: a wavefront of tiles
        {200, 300, {{10, 10, 30, 30}, {120, 200, 50, 60}}},    // groups that never touch
        {150, 150, {{0, 0, 150, 20}, {0, 0, 20, 150}}},        // an L along two borders
    };
    for (const Targets& c : cases) {
        const SweepSchedule schedule(c.list, c.isTarget, c.w, c.h);
        for (bool forward : {true, false})
            for (unsigned threads : {1u, 0u}) {
                std::vector<std::atomic<int>> done(c.isTarget.size());
                std::atomic<bool> early{false};
                std::atomic<std::size_t> visits{0};
                schedule.run(forward, threads, [&](std::size_t u) {
                    const std::vector<std::int32_t>& unit = schedule.unit(u);
                    for (std::size_t i = 0; i < unit.size(); ++i) {
                        const std::int64_t t = c.list[static_cast<std::size_t>(unit[forward ? i : unit.size() - 1 - i])];
                        const std::int64_t x = t % c.w, y = t / c.w, m = forward ? -1 : 1;
                        for (std::int64_t q : {x + m >= 0 && x + m < c.w ? t + m : -1, y + m >= 0 && y + m < c.h ? t + m * c.w : -1})
                            if (q >= 0 && c.isTarget[static_cast<std::size_t>(q)] && !done[static_cast<std::size_t>(q)]) early = true;
                        ++done[static_cast<std::size_t>(t)];
                        ++visits;
                    }
                });
                EXPECT_FALSE(early) << "forward " << forward << " threads " << threads;
                EXPECT_EQ(visits.load(), c.list.size());
                for (std::int32_t t : c.list) EXPECT_EQ(done[static_cast<std::size_t>(t)].load(), 1);
            }
    }
}

// The scheduler's waits under stress: random masks, units that take random
// times, 1 to 16 threads, each case repeated. A unit reads what the units
// before it wrote as plain memory (as the search does), so a missing wait
// shows as a stale value here and as a race under ThreadSanitizer.
TEST(SweepSchedule, RandomMasksOnAnyThreadCountKeepEveryWait) {
    SplitMix64 rng{20240611};
    for (int mask = 0; mask < 12; ++mask) {
        const Targets c(rng);
        for (unsigned threads : {1u, 2u, 3u, 4u, 7u, 16u, 0u}) {
            const SweepSchedule schedule(c.list, c.isTarget, c.w, c.h, threads);
            for (int repeat = 0; repeat < 3; ++repeat)
                for (bool forward : {true, false}) {
                    std::vector<int> visits(c.isTarget.size(), 0);
                    std::atomic<bool> early{false};
                    const std::uint64_t seed = rng.next();
                    schedule.run(forward, threads, [&](std::size_t u) {
                        const std::vector<std::int32_t>& unit = schedule.unit(u);
                        SplitMix64 delay{seed ^ (u * 0x9E3779B97F4A7C15ULL)};
                        volatile std::uint64_t sink = 0;
                        for (std::uint64_t i = delay.index(4000); i > 0; --i) sink = sink + i;
                        for (std::size_t i = 0; i < unit.size(); ++i) {
                            const std::int64_t t = c.list[static_cast<std::size_t>(unit[forward ? i : unit.size() - 1 - i])];
                            const std::int64_t x = t % c.w, y = t / c.w, m = forward ? -1 : 1;
                            for (std::int64_t q : {x + m >= 0 && x + m < c.w ? t + m : -1,
                                                   y + m >= 0 && y + m < c.h ? t + m * c.w : -1})
                                if (q >= 0 && c.isTarget[static_cast<std::size_t>(q)] && visits[static_cast<std::size_t>(q)] != 1)
                                    early = true;
                            ++visits[static_cast<std::size_t>(t)];
                        }
                    });
                    ASSERT_FALSE(early) << "mask " << mask << " threads " << threads << " forward " << forward;
                    for (std::int32_t t : c.list) ASSERT_EQ(visits[static_cast<std::size_t>(t)], 1) << "mask " << mask;
                }
        }
    }
}

// Several sweeps at once give what the sweeps one after the other give. Each
// target mixes its own value with those of the two neighbours it reads,
// as the search mixes matches, so a run that starts before a neighbour's
// sweep is done, or after it has gone on to the next, ends elsewhere.
TEST(SweepSchedule, SweepsThatOverlapEndAsSweepsOneAfterTheOther) {
    SplitMix64 rng{77};
    for (int mask = 0; mask < 8; ++mask) {
        const Targets c(rng);
        auto visit = [&](std::vector<std::uint64_t>& value, std::int64_t t, std::size_t sweep, bool forward) {
            const std::int64_t x = t % c.w, y = t / c.w, m = forward ? -1 : 1;
            std::uint64_t mixed = value[static_cast<std::size_t>(t)] * 0x9E3779B97F4A7C15ULL + sweep;
            for (std::int64_t q : {x + m >= 0 && x + m < c.w ? t + m : -1, y + m >= 0 && y + m < c.h ? t + m * c.w : -1})
                if (q >= 0 && c.isTarget[static_cast<std::size_t>(q)])
                    mixed = (mixed ^ value[static_cast<std::size_t>(q)]) * 0xBF58476D1CE4E5B9ULL;
            value[static_cast<std::size_t>(t)] = mixed;
        };
        for (bool firstForward : {true, false}) {
            const std::size_t sweeps = 4;
            std::vector<std::uint64_t> expected(c.isTarget.size());
            for (std::size_t p = 0; p < expected.size(); ++p) expected[p] = p;
            for (std::size_t k = 0; k < sweeps; ++k) {
                const bool forward = firstForward == (k % 2 == 0);
                for (std::size_t i = 0; i < c.list.size(); ++i)
                    visit(expected, c.list[forward ? i : c.list.size() - 1 - i], k, forward);
            }
            for (unsigned threads : {1u, 2u, 5u, 16u, 0u}) {
                const SweepSchedule schedule(c.list, c.isTarget, c.w, c.h, threads);
                for (int repeat = 0; repeat < 3; ++repeat) {
                    std::vector<std::uint64_t> value(c.isTarget.size());
                    for (std::size_t p = 0; p < value.size(); ++p) value[p] = p;
                    const std::uint64_t seed = rng.next();
                    schedule.runSweeps(firstForward, sweeps, threads, [&](std::size_t u, std::size_t k) {
                        const bool forward = firstForward == (k % 2 == 0);
                        const std::vector<std::int32_t>& unit = schedule.unit(u);
                        SplitMix64 delay{seed ^ ((u * 4 + k) * 0x9E3779B97F4A7C15ULL)};
                        volatile std::uint64_t sink = 0;
                        for (std::uint64_t i = delay.index(3000); i > 0; --i) sink = sink + i;
                        for (std::size_t i = 0; i < unit.size(); ++i)
                            visit(value, c.list[static_cast<std::size_t>(unit[forward ? i : unit.size() - 1 - i])], k, forward);
                    });
                    ASSERT_EQ(value, expected) << "mask " << mask << " threads " << threads << " first forward " << firstForward;
                }
            }
        }
    }
}

// A unit that throws: its error comes out of run once every other unit has
// run, and the schedule runs again normally.
TEST(SweepSchedule, ErrorOfAUnitComesOutAfterTheOthersRan) {
    const Targets c{300, 200, {{20, 30, 250, 40}, {10, 120, 100, 50}}};
    for (unsigned threads : {1u, 4u, 0u}) {
        const SweepSchedule schedule(c.list, c.isTarget, c.w, c.h, threads);
        ASSERT_GT(schedule.unitCount(), 8u);
        for (std::size_t failing : {std::size_t{0}, schedule.unitCount() / 2, schedule.unitCount() - 1}) {
            std::vector<std::atomic<int>> runs(schedule.unitCount());
            EXPECT_THROW(schedule.run(true, threads,
                                      [&](std::size_t u) {
                                          ++runs[u];
                                          if (u == failing) throw std::runtime_error("unit failed");
                                      }),
                         std::runtime_error);
            for (std::size_t u = 0; u < runs.size(); ++u) EXPECT_EQ(runs[u].load(), 1) << "unit " << u;
        }
        std::atomic<std::size_t> ran{0};
        schedule.run(false, threads, [&](std::size_t) { ++ran; });
        EXPECT_EQ(ran.load(), schedule.unitCount());
    }
}
