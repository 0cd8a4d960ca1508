#include "imaging/SweepSchedule.hpp"

#include "InpaintTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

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
