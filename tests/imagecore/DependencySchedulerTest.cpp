#include "imagecore/DependencyScheduler.hpp"

#include "base/SplitMix64.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

using namespace corvane;

namespace {

// A random graph whose edges go from lower to higher task numbers, so it has
// no cycle: some tasks with no predecessor, some with many, chains and fans.
struct Graph {
    std::vector<std::vector<std::size_t>> successors, predecessors;
    std::vector<std::int32_t> waits;
    std::vector<std::int64_t> priority;

    explicit Graph(SplitMix64& rng) {
        const std::size_t count = 1 + rng.index(300);
        successors.resize(count);
        predecessors.resize(count);
        for (std::size_t v = 1; v < count; ++v) {
            const std::uint64_t edges = rng.index(4);
            for (std::uint64_t e = 0; e < edges; ++e) {
                const std::size_t u = rng.index(v);
                if (std::find(successors[u].begin(), successors[u].end(), v) != successors[u].end()) continue;
                successors[u].push_back(v);
                predecessors[v].push_back(u);
            }
        }
        for (std::size_t t = 0; t < count; ++t) {
            waits.push_back(static_cast<std::int32_t>(predecessors[t].size()));
            priority.push_back(static_cast<std::int64_t>(rng.index(1000)));
        }
    }
    DependencyScheduler::Successors release() const {
        return [this](std::size_t t, const std::function<void(std::size_t)>& out) {
            for (std::size_t v : successors[t]) out(v);
        };
    }
};

// Each task's value mixes the values of the tasks it waits for: a task that
// started before one of them finished reads a zero and changes everything
// after it. Run under random delays, threaded and not, the values must agree.
TEST(DependencyScheduler, ThreadedRunsMatchTheSequentialOneUnderRandomDelays) {
    SplitMix64 rng{0x5EED};
    for (int round = 0; round < 40; ++round) {
        const Graph graph(rng);
        const std::size_t count = graph.waits.size();
        const std::uint64_t seed = rng.next();
        auto runOn = [&](unsigned threads) {
            std::vector<std::atomic<std::uint64_t>> value(count);
            std::vector<std::atomic<int>> runs(count);
            std::atomic<bool> early{false};
            const DependencyScheduler scheduler(graph.waits, graph.priority);
            scheduler.run(
                threads,
                [&](std::size_t t) {
                    SplitMix64 delay{seed ^ (t * 0x9E3779B97F4A7C15ULL)};
                    volatile std::uint64_t sink = 0;
                    for (std::uint64_t i = delay.index(5000); i > 0; --i) sink = sink + i;
                    std::uint64_t mixed = t + 1;
                    for (std::size_t u : graph.predecessors[t]) {
                        const std::uint64_t v = value[u].load();
                        if (v == 0) early = true;
                        mixed = SplitMix64{mixed ^ v}.next();
                    }
                    value[t] = mixed | 1;
                    ++runs[t];
                },
                graph.release());
            EXPECT_FALSE(early) << "round " << round << " threads " << threads;
            std::vector<std::uint64_t> out;
            for (std::size_t t = 0; t < count; ++t) {
                EXPECT_EQ(runs[t].load(), 1) << "task " << t;
                out.push_back(value[t].load());
            }
            return out;
        };
        const auto sequential = runOn(1);
        EXPECT_EQ(runOn(4), sequential) << "round " << round;
        EXPECT_EQ(runOn(0), sequential) << "round " << round;
    }
}

// One thread runs ready tasks by priority, and goes on with the released task
// that has the most work ahead before anything queued.
TEST(DependencyScheduler, OneThreadFollowsThePriorities) {
    // 0 and 1 ready; 0 releases 2 and 3; 1 releases 4.
    const std::vector<std::vector<std::size_t>> successors{{2, 3}, {4}, {}, {}, {}};
    const DependencyScheduler scheduler({0, 0, 1, 1, 1}, {5, 9, 1, 7, 0});
    std::vector<std::size_t> order;
    scheduler.run(
        1, [&](std::size_t t) { order.push_back(t); },
        [&](std::size_t t, const std::function<void(std::size_t)>& release) {
            for (std::size_t v : successors[t]) release(v);
        });
    EXPECT_EQ(order, (std::vector<std::size_t>{1, 4, 0, 3, 2}));
}

// A task that throws does not stop the others; the first error comes back.
TEST(DependencyScheduler, AnErrorIsRethrownAfterEveryTaskRan) {
    const std::size_t count = 200;
    std::vector<std::int32_t> waits(count, 1);
    waits[0] = 0;
    const DependencyScheduler scheduler(waits, std::vector<std::int64_t>(count, 0));
    for (unsigned threads : {1u, 0u}) {
        std::atomic<std::size_t> ran{0};
        EXPECT_THROW(scheduler.run(
                         threads,
                         [&](std::size_t t) {
                             ++ran;
                             if (t == 17) throw std::runtime_error("task 17");
                         },
                         [&](std::size_t t, const std::function<void(std::size_t)>& release) {
                             if (t + 1 < count) release(t + 1);
                         }),
                     std::runtime_error);
        EXPECT_EQ(ran.load(), count) << threads;
    }
    EXPECT_THROW(DependencyScheduler({0, 0}, {1}), std::invalid_argument);
    DependencyScheduler({}, {}).run(0, [](std::size_t) { FAIL(); }, [](std::size_t, const auto&) {});
}

} // namespace
