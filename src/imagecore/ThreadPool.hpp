#pragma once
#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

// A fixed set of worker threads that run index ranges. One pool serves every
// render of the process (shared()); a render with one thread runs inline.
class ThreadPool {
public:
    explicit ThreadPool(unsigned threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(workers_.size()); }
    // Runs body(i) for every i in [0, count) on at most `maxParallel` threads
    // (0: all), the calling thread included; returns when all are done. An
    // exception thrown by a body is rethrown here after the others finish.
    void parallelFor(std::size_t count, const std::function<void(std::size_t)>& body, unsigned maxParallel = 0);

    // A pool with one worker per hardware thread, made on first use.
    static ThreadPool& shared();

private:
    struct Job;
    void workerLoop();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Job*> jobs_;
    bool stopping_ = false;
};

// Tells the processor that the thread is spinning on a value another thread
// will change, for the short waits between passes that are not worth a sleep.
inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Runs body(begin, end) over [0, count) in chunks of `grain` on the shared
// pool (at most `threads` threads, 0: all), or inline when there is one chunk
// or one thread. For bodies that work out each element by itself, so that
// the split never changes a result.
template <typename Body>
void parallelChunks(std::size_t count, std::size_t grain, unsigned threads, Body&& body) {
    const std::size_t chunks = (count + grain - 1) / grain;
    if (chunks <= 1 || threads == 1) {
        body(std::size_t{0}, count);
        return;
    }
    ThreadPool::shared().parallelFor(
        chunks, [&](std::size_t i) { body(i * grain, std::min(count, (i + 1) * grain)); }, threads);
}

} // namespace corvane
