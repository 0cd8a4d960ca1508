#include "imagecore/DependencyScheduler.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace corvane {

namespace {

// How long a worker with nothing ready spins before it sleeps: a few tasks'
// time, about what waking a sleeping thread costs.
constexpr std::chrono::microseconds kSpin{50};

} // namespace

DependencyScheduler::DependencyScheduler(std::vector<std::int32_t> waits, std::vector<std::int64_t> priority)
    : waits_(std::move(waits)), priority_(std::move(priority)) {
    if (waits_.size() != priority_.size()) throw std::invalid_argument("one priority per task");
}

void DependencyScheduler::run(unsigned threads, const std::function<void(std::size_t)>& body,
                              const Successors& successors) const {
    const std::size_t count = waits_.size();
    if (count == 0) return;
    const std::vector<std::int64_t>& priority = priority_;
    ThreadPool& pool = ThreadPool::shared();
    const std::size_t workers = std::min<std::size_t>(count, threads == 0 ? pool.threadCount() + 1 : threads);

    // Ready tasks sit in a list written once per slot: a task is added by
    // reserving the next slot and then storing it, and taken by moving the
    // head past a slot that holds one. No slot is ever rewritten, so a taker
    // that read a task in the head slot owns it once it moves the head.
    std::vector<std::atomic<std::int32_t>> waiting(count);
    std::vector<std::atomic<std::int32_t>> slots(count);
    struct alignas(64) Counter {
        std::atomic<std::size_t> value{0};
    };
    Counter head, tail, claimed, done, idle, sleepers;
    alignas(64) std::atomic<std::uint32_t> epoch{0};
    std::mutex errorMutex;
    std::exception_ptr error;

    for (std::size_t n = 0; n < count; ++n) {
        waiting[n].store(waits_[n], std::memory_order_relaxed);
        slots[n].store(-1, std::memory_order_relaxed);
    }
    {
        std::vector<std::int32_t> first;
        for (std::size_t n = 0; n < count; ++n)
            if (waits_[n] == 0) first.push_back(static_cast<std::int32_t>(n));
        std::stable_sort(first.begin(), first.end(), [&](std::int32_t a, std::int32_t b) {
            return priority[static_cast<std::size_t>(a)] > priority[static_cast<std::size_t>(b)];
        });
        for (std::size_t i = 0; i < first.size(); ++i) slots[i].store(first[i], std::memory_order_relaxed);
        tail.value.store(first.size(), std::memory_order_relaxed);
    }

    auto wakeAll = [&] {
        if (sleepers.value.load(std::memory_order_seq_cst) == 0) return;
        epoch.fetch_add(1, std::memory_order_seq_cst);
        epoch.notify_all();
    };
    // Every task claimed: the helpers have nothing left to take and leave.
    auto claim = [&] {
        if (claimed.value.fetch_add(1, std::memory_order_seq_cst) + 1 == count) wakeAll();
    };
    auto tryTake = [&]() -> std::int32_t {
        std::size_t h = head.value.load(std::memory_order_acquire);
        for (;;) {
            if (h >= count) return -1;
            const std::int32_t t = slots[h].load(std::memory_order_seq_cst);
            if (t < 0) return -1;
            if (head.value.compare_exchange_weak(h, h + 1, std::memory_order_seq_cst, std::memory_order_acquire)) {
                claim();
                return t;
            }
        }
    };
    auto add = [&](std::int32_t v) {
        const std::size_t i = tail.value.fetch_add(1, std::memory_order_relaxed);
        slots[i].store(v, std::memory_order_seq_cst);
        if (sleepers.value.load(std::memory_order_seq_cst) == 0) return;
        const std::size_t queued =
            tail.value.load(std::memory_order_seq_cst) - head.value.load(std::memory_order_seq_cst);
        if (queued > idle.value.load(std::memory_order_seq_cst)) {
            epoch.fetch_add(1, std::memory_order_seq_cst);
            epoch.notify_one();
        }
    };
    const std::thread::id caller = std::this_thread::get_id();
    // Waits for a ready task: spins for a while, then sleeps until a task is
    // added that no awake worker takes. -1 when this worker is through: a
    // helper once every task is claimed, the caller once every task is done
    // (so that it does not sleep while the pool's threads leave).
    auto take = [&](bool isCaller) -> std::int32_t {
        Counter& end = isCaller ? done : claimed;
        idle.value.fetch_add(1, std::memory_order_seq_cst);
        std::int32_t t = -1;
        for (;;) {
            const auto start = std::chrono::steady_clock::now();
            for (unsigned spin = 0;; ++spin) {
                t = tryTake();
                if (t >= 0 || end.value.load(std::memory_order_seq_cst) == count) break;
                cpuRelax();
                if (spin % 16 == 15 && std::chrono::steady_clock::now() - start > kSpin) break;
            }
            if (t >= 0 || end.value.load(std::memory_order_seq_cst) == count) break;
            idle.value.fetch_sub(1, std::memory_order_seq_cst);
            sleepers.value.fetch_add(1, std::memory_order_seq_cst);
            const std::uint32_t seen = epoch.load(std::memory_order_seq_cst);
            const std::size_t h = head.value.load(std::memory_order_seq_cst);
            const bool queued = h < count && slots[h].load(std::memory_order_seq_cst) >= 0;
            if (!queued && end.value.load(std::memory_order_seq_cst) != count)
                epoch.wait(seen, std::memory_order_seq_cst);
            sleepers.value.fetch_sub(1, std::memory_order_seq_cst);
            idle.value.fetch_add(1, std::memory_order_seq_cst);
        }
        idle.value.fetch_sub(1, std::memory_order_seq_cst);
        return t;
    };

    auto worker = [&](std::size_t) {
        const bool isCaller = std::this_thread::get_id() == caller;
        // This worker goes on with the released task that has the most work
        // ahead. One release function per worker, not per task: it allocates.
        std::int32_t keep = -1;
        const std::function<void(std::size_t)> release = [&](std::size_t task) {
            auto v = static_cast<std::int32_t>(task);
            if (waiting[task].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
            if (keep >= 0 && priority[task] > priority[static_cast<std::size_t>(keep)]) std::swap(v, keep);
            if (keep < 0) keep = v;
            else add(v);
        };
        for (std::int32_t t = take(isCaller); t >= 0;) {
            try {
                body(static_cast<std::size_t>(t));
            } catch (...) {
                std::lock_guard guard(errorMutex);
                if (!error) error = std::current_exception();
            }
            keep = -1;
            successors(static_cast<std::size_t>(t), release);
            if (keep >= 0) claim();
            if (done.value.fetch_add(1, std::memory_order_seq_cst) + 1 == count) wakeAll();
            t = keep >= 0 ? keep : take(isCaller);
        }
    };
    if (workers <= 1) {
        worker(0);
    } else {
        pool.parallelFor(workers, worker, static_cast<unsigned>(workers));
    }
    if (error) std::rethrow_exception(error);
}

} // namespace corvane
