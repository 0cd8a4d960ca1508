#pragma once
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

} // namespace corvane
