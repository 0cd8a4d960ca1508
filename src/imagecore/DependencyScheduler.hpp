#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvane {

// Runs a graph of small tasks on the shared ThreadPool: a task starts once
// every task that releases it has finished, ready tasks with more work still
// ahead of them go first, and a worker that finishes a task goes straight on
// with the task it released that has the most work ahead.
//
// Tasks here take tens of microseconds, about what waking a sleeping thread
// costs, so ready tasks are handed over through a lock-free list and idle
// workers spin briefly before they sleep.
class DependencyScheduler {
public:
    // Calls release(v) for every task v that task t releases; each v must be
    // released exactly waits[v] times in all.
    using Successors = std::function<void(std::size_t t, const std::function<void(std::size_t)>& release)>;

    // `waits[t]`: how many releases task t waits for (0: ready at the start);
    // `priority[t]`: the work ahead of t, which orders the ready tasks (ties
    // keep the order of the task numbers among the first ready ones).
    DependencyScheduler(std::vector<std::int32_t> waits, std::vector<std::int64_t> priority);

    std::size_t taskCount() const { return waits_.size(); }

    // Runs body(t) once for every task on at most `threads` threads (0: all
    // of the shared pool, the calling thread included). An exception thrown
    // by a body is rethrown here once every task has run, so that the
    // workers all get to the end.
    void run(unsigned threads, const std::function<void(std::size_t)>& body, const Successors& successors) const;

private:
    std::vector<std::int32_t> waits_;
    std::vector<std::int64_t> priority_;
};

} // namespace corvane
