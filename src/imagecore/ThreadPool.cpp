/*
 * Shares an index range between the calling thread and the pool's workers. parallelFor puts a job
 * from its own stack into a list, workers join the job at the front, and all of them draw indices
 * from one atomic counter. The pool mutex guards the list and the joining; the job's mutex guards
 * its error and the wait for helpers. The caller takes the job off the list before it waits, so no
 * worker can reach it after the return.
 */
#include "imagecore/ThreadPool.hpp"

#include <atomic>
#include <exception>

namespace corvane {

struct ThreadPool::Job {
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    unsigned helpersWanted = 0;
    unsigned helpersJoined = 0;  // guarded by the pool mutex
    std::atomic<unsigned> active{0};  // helpers inside work()
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr error;

    // Runs indices until none are left.
    void work() {
        for (;;) {
            // Each index goes to exactly one thread; the counter ends above count, by one for each
            // thread that finds nothing left.
            std::size_t i = next.fetch_add(1);
            if (i >= count) return;
            try {
                (*body)(i);
            } catch (...) {
                std::lock_guard lock(mutex);
                if (!error) error = std::current_exception();
            }
            done.fetch_add(1);
        }
    }
};

ThreadPool::ThreadPool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& w : workers_) w.join();
}

void ThreadPool::workerLoop() {
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Jobs still listed at shutdown are joined before a worker leaves.
            if (stopping_ && jobs_.empty()) return;
            job = jobs_.front();
            // Counted under the pool mutex, so a caller that has taken its job off the list sees
            // every helper that joined.
            job->active.fetch_add(1);
            if (++job->helpersJoined >= job->helpersWanted) jobs_.erase(jobs_.begin());
        }
        job->work();
        // Held through the notify: the job is on the caller's stack and may be gone once the
        // caller sees active at 0.
        std::lock_guard lock(job->mutex);
        job->active.fetch_sub(1);
        job->finished.notify_all();
    }
}

void ThreadPool::parallelFor(std::size_t count, const std::function<void(std::size_t)>& body, unsigned maxParallel) {
    if (count == 0) return;
    unsigned parallel = maxParallel == 0 ? threadCount() + 1 : maxParallel;
    Job job;
    job.count = count;
    job.body = &body;
    // The caller is one of the threads: count 5, maxParallel 8 and 3 workers give min(5, 8) - 1 =
    // 4, cut to 3 helpers.
    unsigned helpers = static_cast<unsigned>(std::min<std::size_t>(count, parallel) - 1);
    helpers = std::min(helpers, threadCount());
    job.helpersWanted = helpers;
    if (helpers > 0) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(&job);
        }
        wake_.notify_all();
    }
    job.work();
    if (helpers > 0) {
        // No helper may join once the caller is done; then wait for those inside.
        {
            std::lock_guard lock(mutex_);
            for (auto it = jobs_.begin(); it != jobs_.end(); ++it)
                if (*it == &job) {
                    jobs_.erase(it);
                    break;
                }
        }
        std::unique_lock lock(job.mutex);
        job.finished.wait(lock, [&] { return job.active.load() == 0; });
    }
    if (job.error) std::rethrow_exception(job.error);
}

ThreadPool& ThreadPool::shared() {
    static ThreadPool pool([] {
        unsigned n = std::thread::hardware_concurrency();
        // The caller works too, hence one less; an unknown count of 0 still gives one worker.
        return n > 1 ? n - 1 : 1u;
    }());
    return pool;
}

} // namespace corvane
