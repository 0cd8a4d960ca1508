/*
 * Runs the source and each stage on their own threads and the sink on the calling thread, joined
 * by bounded queues. The end of the input travels down the chain as each thread closes the queue
 * it feeds. A failure takes the other way: it sets the shared stop and wakes all queues, and
 * waiting frames are dropped. The threads use run's locals by reference, so run joins them before
 * it returns or rethrows.
 */
#include "video/FramePipeline.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace corvane {
namespace {

// The stop shared by every queue of one run, with the first failure, kept
// for the caller.
struct Stop {
    std::mutex mutex;
    std::exception_ptr failure;
    std::atomic<bool> stopped{false};

    void fail(std::exception_ptr error) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Later failures from other threads are dropped.
            if (!failure) failure = std::move(error);
        }
        stopped = true;
    }
};

class FrameQueue {
public:
    FrameQueue(std::size_t capacity, Stop& stop) : capacity_(capacity), stop_(stop) {}

    // False when the run stopped.
    bool push(Bitmap frame) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The capacity must be at least 1; with 0 this wait could end only by a stop.
        changed_.wait(lock, [&] { return frames_.size() < capacity_ || stop_.stopped; });
        if (stop_.stopped) return false;
        frames_.push_back(std::move(frame));
        // Producer and consumer wait on the same condition variable, so both are woken and recheck
        // their own condition.
        changed_.notify_all();
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // Nothing at the end of the input or when the run stopped.
    std::optional<Bitmap> pop() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !frames_.empty() || closed_ || stop_.stopped; });
        // A stop discards queued frames, while a close lets them drain: after close, nothing is
        // returned until the queue is empty.
        if (stop_.stopped || frames_.empty()) return std::nullopt;
        Bitmap frame = std::move(frames_.front());
        frames_.pop_front();
        changed_.notify_all();
        return frame;
    }
    // Wakes the waiters under the queue's own lock, so none misses the stop.
    void wake() {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }

private:
    std::size_t capacity_;
    Stop& stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Bitmap> frames_;
    bool closed_ = false;
};

// Thrown into a stage's emit when the run stopped, to leave its push early.
struct Stopped {};

} // namespace

std::int64_t FramePipeline::run(const std::function<std::optional<Bitmap>()>& source, const std::vector<Stage>& stages,
                                const std::function<void(Bitmap)>& sink, std::size_t depth) {
    Stop stop;
    std::vector<std::unique_ptr<FrameQueue>> queues;
    // Queue i feeds stage i and the last one feeds the sink, so two stages need three queues;
    // without stages the source feeds the sink directly. They sit behind pointers because a mutex
    // cannot be moved.
    for (std::size_t i = 0; i <= stages.size(); ++i) queues.push_back(std::make_unique<FrameQueue>(depth, stop));
    auto fail = [&](std::exception_ptr error) {
        stop.fail(std::move(error));
        // Takes each queue's lock in turn, so `fail` must not be called with one held.
        for (auto& q : queues) q->wake();
    };

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        try {
            while (!stop.stopped) {
                std::optional<Bitmap> frame = source();
                if (!frame || !queues[0]->push(std::move(*frame))) break;
            }
        } catch (...) {
            fail(std::current_exception());
        }
        // Reached after a failure too, so the next thread always sees an end.
        queues[0]->close();
    });
    for (std::size_t i = 0; i < stages.size(); ++i)
        threads.emplace_back([&, i] {
            FrameQueue& in = *queues[i];
            FrameQueue& out = *queues[i + 1];
            const Emit emit = [&](Bitmap frame) {
                // The exception unwinds out of the stage's own push or flush, which has no return
                // value to report the stop.
                if (!out.push(std::move(frame))) throw Stopped{};
            };
            try {
                while (std::optional<Bitmap> frame = in.pop()) stages[i].push(std::move(*frame), emit);
                // pop also gives nothing on a stop, so the flag is checked again before flushing.
                if (!stop.stopped && stages[i].flush) stages[i].flush(emit);
            } catch (const Stopped&) {
            } catch (...) {
                fail(std::current_exception());
            }
            out.close();
        });

    std::int64_t delivered = 0;
    try {
        while (std::optional<Bitmap> frame = queues.back()->pop()) {
            sink(std::move(*frame));
            ++delivered;
        }
    } catch (...) {
        // Caught here so that control still reaches the joins; destroying a joinable thread would
        // terminate the program.
        fail(std::current_exception());
    }
    for (std::thread& t : threads) t.join();
    // Read without the mutex, since every thread that could write it has been joined.
    if (stop.failure) std::rethrow_exception(stop.failure);
    return delivered;
}

} // namespace corvane
