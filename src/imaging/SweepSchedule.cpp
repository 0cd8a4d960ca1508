#include "imaging/SweepSchedule.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <queue>

namespace corvane {

namespace {

// Tile size in pixels: wide, so that a unit keeps the search's memory locality
// along rows; low, so that even a thin band of targets is several units deep.
constexpr std::int64_t kTileWidth = 32;
constexpr std::int64_t kTileHeight = 8;

} // namespace

SweepSchedule::SweepSchedule(const std::vector<std::int32_t>& targets, const HoleFlags& isTarget, std::int64_t width,
                             std::int64_t height) {
    const std::int64_t tilesX = (width + kTileWidth - 1) / kTileWidth;
    const std::int64_t tilesY = (height + kTileHeight - 1) / kTileHeight;
    // Units are numbered in the order of their first target.
    std::vector<std::int32_t> unitOfTile(static_cast<std::size_t>(tilesX * tilesY), -1);
    auto tileOf = [&](std::int64_t p) {
        return static_cast<std::size_t>((p / width) / kTileHeight * tilesX + (p % width) / kTileWidth);
    };
    std::vector<std::int32_t> unitOf(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k) {
        std::int32_t& u = unitOfTile[tileOf(targets[k])];
        if (u < 0) {
            u = static_cast<std::int32_t>(units_.size());
            units_.emplace_back();
        }
        units_[static_cast<std::size_t>(u)].push_back(static_cast<std::int32_t>(k));
        unitOf[k] = u;
    }
    later_.assign(units_.size(), {});
    earlier_.assign(units_.size(), {});
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const std::int64_t t = targets[k], x = t % width, y = t / width;
        const std::size_t u = static_cast<std::size_t>(unitOf[k]);
        for (std::int64_t q : {x > 0 ? t - 1 : -1, y > 0 ? t - width : -1}) {
            if (q < 0 || !isTarget[static_cast<std::size_t>(q)]) continue;
            const std::int32_t from = unitOfTile[tileOf(q)];
            if (static_cast<std::size_t>(from) == u) continue;
            earlier_[u].push_back(from);
            later_[static_cast<std::size_t>(from)].push_back(static_cast<std::int32_t>(u));
        }
    }
    for (auto* lists : {&later_, &earlier_})
        for (std::vector<std::int32_t>& list : *lists) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    (void)height;
}

void SweepSchedule::run(bool forward, unsigned threads, const std::function<void(std::size_t)>& body) const {
    const std::size_t count = units_.size();
    if (count == 0) return;
    const std::vector<std::vector<std::int32_t>>& next = forward ? later_ : earlier_;
    const std::vector<std::vector<std::int32_t>>& waitsFor = forward ? earlier_ : later_;
    std::vector<std::size_t> waiting(count);
    // Ready units, the earliest in the sweep's direction on top: it is the
    // most likely to hold up others.
    auto later = [forward](std::int32_t a, std::int32_t b) { return forward ? a > b : a < b; };
    std::priority_queue<std::int32_t, std::vector<std::int32_t>, decltype(later)> ready(later);
    for (std::size_t u = 0; u < count; ++u) {
        waiting[u] = waitsFor[u].size();
        if (waiting[u] == 0) ready.push(static_cast<std::int32_t>(u));
    }
    std::mutex mutex;
    std::condition_variable wake;
    std::size_t done = 0;
    std::exception_ptr error;
    auto worker = [&](std::size_t) {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return done == count || !ready.empty(); });
            if (ready.empty()) return;
            const std::int32_t u = ready.top();
            ready.pop();
            lock.unlock();
            try {
                body(static_cast<std::size_t>(u));
            } catch (...) {
                // The units after it still run (on whatever state), so that every worker gets to the end.
                std::lock_guard guard(mutex);
                if (!error) error = std::current_exception();
            }
            lock.lock();
            ++done;
            // This worker takes one of the units it released itself.
            std::size_t released = 0;
            for (std::int32_t v : next[static_cast<std::size_t>(u)])
                if (--waiting[static_cast<std::size_t>(v)] == 0) {
                    ready.push(v);
                    ++released;
                }
            if (done == count) {
                wake.notify_all();
            } else {
                for (std::size_t i = 1; i < released; ++i) wake.notify_one();
            }
        }
    };
    ThreadPool& pool = ThreadPool::shared();
    const std::size_t workers = std::min<std::size_t>(count, threads == 0 ? pool.threadCount() + 1 : threads);
    if (workers <= 1) {
        worker(0);
    } else {
        pool.parallelFor(workers, worker, static_cast<unsigned>(workers));
    }
    if (error) std::rethrow_exception(error);
}

} // namespace corvane
