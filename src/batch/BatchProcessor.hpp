#pragma once
#include "batch/BatchModel.hpp"
#include "model/SizeLimits.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane {

// Runs one batch: at most four items in progress on four worker threads of
// its own (an item's image work uses the shared render pool, so the items
// themselves must not occupy it), a slot refilled as soon as any result
// arrives, exactly one result per item and one progress value per result.
class BatchProcessor {
public:
    static constexpr std::size_t kMaxItems = 500;
    static constexpr std::size_t kMaxInProgress = 4;
    // Items start only while the pixels of those in progress stay within this
    // budget (a larger one runs alone), so four huge sources are never decoded at once.
    static constexpr std::int64_t kPixelBudget = renderBudgetPixels;

    // Writes the output of one item; fails with a CorvaneError, a
    // BatchOperationError or any other exception.
    using OperationRunner = std::function<void(const BatchOperation&, const std::filesystem::path& source,
                                               const std::filesystem::path& output)>;
    // The pixel count a source's header announces, 0 when unknown.
    using PixelProbe = std::function<std::int64_t(const std::filesystem::path&)>;

    // The progress of a running batch: next() blocks for the next value and
    // gives nothing once the last result is in results().
    class ProgressStream {
    public:
        std::optional<BatchProgress> next();

    private:
        friend class BatchProcessor;
        void push(BatchProgress value);
        void finish();
        std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<BatchProgress> values_;
        bool finished_ = false;
    };

    // An output whose name an earlier item of the batch already had, and the numbered name it got.
    struct Renamed {
        std::string sourceName;
        std::string outputName;
    };

    // More than kMaxItems items throw std::invalid_argument.
    BatchProcessor(std::vector<BatchItem> items, BatchOutputConfig config, OperationRunner runner, PixelProbe probe = {});
    ~BatchProcessor();
    BatchProcessor(const BatchProcessor&) = delete;
    BatchProcessor& operator=(const BatchProcessor&) = delete;

    // Starts the run and returns its progress stream at once. A second call
    // returns the same stream and starts nothing.
    std::shared_ptr<ProgressStream> startBatch();

    std::vector<BatchResult> results() const;
    BatchState state() const;
    // The outputs renamed because an earlier item of the batch took their name, in queue order.
    const std::vector<Renamed>& renamed() const { return renamed_; }

    // The output file name of the item at 1-based queue position `sequence`, before collisions are resolved.
    std::string outputFilename(const BatchItem& item, const std::string& extension, std::int64_t sequence) const;

private:
    struct Task {
        BatchItem item;
        std::filesystem::path output;
        std::int64_t pixels = 0;
    };
    void runBatchQueue();
    BatchResult processItem(const Task& task) const;
    void checkOutput(const Task& task) const;
    void emitProgress(std::chrono::steady_clock::time_point start);
    void workerLoop();

    BatchOutputConfig config_;
    OperationRunner runner_;
    PixelProbe probe_;
    std::deque<Task> queue_;
    std::vector<Renamed> renamed_;
    struct SourceEntry {
        std::filesystem::path resolved;  // folder links resolved
        std::uint64_t device = 0, inode = 0;
        bool exists = false;
    };
    std::vector<SourceEntry> sources_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<BatchResult> results_;
    BatchState state_ = BatchState::idle;
    std::shared_ptr<ProgressStream> stream_;
    std::int64_t sequentialCounter_ = 0;

    std::deque<Task> work_;        // handed to the workers
    std::deque<BatchResult> done_; // handed back by the workers
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::thread runLoop_;
};

} // namespace corvane
