/*
 * Runs a queue of image jobs on a small pool of worker threads and reports each outcome. The
 * constructor settles output names, source identities and pixel counts; startBatch then launches
 * the workers and one scheduling thread. The scheduler moves tasks from queue_ to work_ within the
 * slot and pixel limits, workers turn them into results in done_, and the scheduler collects these
 * into results_ and pushes a progress value. One mutex guards these containers and one condition
 * variable signals both directions, while the progress stream has its own lock.
 */
#include "batch/BatchProcessor.hpp"

#include <sys/stat.h>

#include <chrono>
#include <set>
#include <unordered_map>

namespace corvane {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};

// The directory entry itself, not what a link at it points to.
FileIdentity identityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}

// The folder resolved through its links, the last component kept as it is.
std::filesystem::path resolvedEntry(const std::filesystem::path& path) {
    std::error_code ec;
    // A bare name such as out.png has an empty parent, so "." stands in and the working directory
    // is resolved. weakly_canonical also accepts folders that do not exist yet.
    std::filesystem::path folder = std::filesystem::weakly_canonical(path.parent_path().empty() ? "." : path.parent_path(), ec);
    if (ec) folder = path.parent_path();
    return folder / path.filename();
}

} // namespace

std::optional<BatchProgress> BatchProcessor::ProgressStream::next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return finished_ || !values_.empty(); });
    if (values_.empty()) return std::nullopt;
    BatchProgress value = std::move(values_.front());
    values_.pop_front();
    return value;
}

void BatchProcessor::ProgressStream::push(BatchProgress value) {
    {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        values_.push_back(std::move(value));
    }
    ready_.notify_all();
}

void BatchProcessor::ProgressStream::finish() {
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    ready_.notify_all();
}

BatchProcessor::BatchProcessor(std::vector<BatchItem> items, BatchOutputConfig config, OperationRunner runner, PixelProbe probe)
    : config_(std::move(config)), runner_(std::move(runner)), probe_(std::move(probe)) {
    if (items.size() > kMaxItems)
        throw std::invalid_argument("a batch holds at most 500 items, got " + std::to_string(items.size()));
    // Names are fixed here, in queue order, so that two items in flight never
    // race for one file: a name an earlier item took gets "-2", "-3", ...
    std::set<std::string> taken;
    std::int64_t sequence = 0;
    for (BatchItem& item : items) {
        ++sequence;
        const std::string extension = batchOutputExtension(item.operation, item.sourceURL);
        const std::string wanted = outputFilename(item, extension, sequence);
        std::string name = wanted;
        // Relies on the wanted name ending in a dot and the extension: for a.png, 5 - 3 - 1 leaves
        // "a", and the next tries are a-2.png and a-3.png. Numbered names count as taken too, so a
        // later item that itself wants a-2.png gets a-2-2.png.
        const std::string base = wanted.substr(0, wanted.size() - extension.size() - 1);
        for (int k = 2; taken.count(name); ++k) name = base + "-" + std::to_string(k) + "." + extension;
        taken.insert(name);
        if (name != wanted) renamed_.push_back({item.sourceURL.filename().string(), name});
        const FileIdentity id = identityOf(item.sourceURL);
        sources_.push_back({resolvedEntry(item.sourceURL), static_cast<std::uint64_t>(id.device),
                            static_cast<std::uint64_t>(id.inode), id.exists});
        std::int64_t pixels = probe_ ? probe_(item.sourceURL) : 0;
        queue_.push_back({std::move(item), config_.destinationURL / name, pixels});
    }
}

BatchProcessor::~BatchProcessor() {
    // The scheduler waits for results from the workers, so they must outlive it and are stopped
    // only after it is joined. Destroying a started batch therefore blocks until every item has
    // its result.
    if (runLoop_.joinable()) runLoop_.join();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& w : workers_) w.join();
}

std::string BatchProcessor::outputFilename(const BatchItem& item, const std::string& extension, std::int64_t sequence) const {
    return batchOutputFilename(item.sourceURL, config_.namingPattern, extension, sequence);
}

std::shared_ptr<BatchProcessor::ProgressStream> BatchProcessor::startBatch() {
    std::lock_guard lock(mutex_);
    if (stream_) return stream_;
    stream_ = std::make_shared<ProgressStream>();
    state_ = BatchState::running;
    for (std::size_t i = 0; i < kMaxInProgress; ++i) workers_.emplace_back([this] { workerLoop(); });
    runLoop_ = std::thread([this] { runBatchQueue(); });
    return stream_;
}

std::vector<BatchResult> BatchProcessor::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

BatchState BatchProcessor::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void BatchProcessor::workerLoop() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !work_.empty(); });
            // stopping_ alone does not end a worker: tasks still in work_ are taken first.
            if (work_.empty()) return;
            task = std::move(work_.front());
            work_.pop_front();
        }
        BatchResult result = processItem(task);
        {
            std::lock_guard lock(mutex_);
            done_.push_back(std::move(result));
        }
        // Workers and scheduler wait on the same condition with different predicates, so
        // notify_one could wake the wrong thread and leave the right one asleep.
        changed_.notify_all();
    }
}

void BatchProcessor::runBatchQueue() {
    const Clock::time_point start = Clock::now();
    std::unique_lock lock(mutex_);
    std::size_t inFlight = 0;
    std::int64_t inFlightPixels = 0;
    std::unordered_map<std::string, std::int64_t> pixelsOf;
    for (;;) {
        if (queue_.empty() && inFlight == 0) break;
        while (inFlight < kMaxInProgress && !queue_.empty()) {
            const std::int64_t pixels = queue_.front().pixels;
            // Only the front task is considered, so items start in queue order. With a budget of
            // 100 and 60 in flight, a front task of 50 waits and one of 40 starts. The inFlight >
            // 0 test lets an oversized task start when nothing else runs; without it the loop
            // would wait for a result that never comes. An unknown size counts as 0 pixels.
            if (inFlight > 0 && inFlightPixels + pixels > kPixelBudget) break;
            ++sequentialCounter_;
            inFlightPixels += pixels;
            pixelsOf[queue_.front().item.id] += pixels;
            work_.push_back(std::move(queue_.front()));
            queue_.pop_front();
            ++inFlight;
        }
        changed_.notify_all();
        // The wait releases mutex_, which this loop otherwise holds, so workers can take tasks and
        // hand back results. At least one task is in flight here, so there is a result to wait
        // for.
        changed_.wait(lock, [this] { return !done_.empty(); });
        BatchResult result = std::move(done_.front());
        done_.pop_front();
        inFlightPixels -= pixelsOf[result.id];
        pixelsOf.erase(result.id);
        // Stored before the progress value is pushed, so results() already holds the result once
        // next() has delivered that value.
        results_.push_back(std::move(result));
        emitProgress(start);
        --inFlight;
    }
    state_ = BatchState::done;
    if (stream_) stream_->finish();
}

// Must be called with mutex_ held, as it reads results_ and queue_. The error list is rebuilt each
// time, so every progress value carries all failures so far. The stream's lock is taken inside
// mutex_; the stream's methods never take mutex_, so the two cannot deadlock.
void BatchProcessor::emitProgress(Clock::time_point start) {
    BatchProgress progress;
    const double elapsed = secondsSince(start);
    progress.completed = static_cast<std::int64_t>(results_.size());
    progress.total = progress.completed + static_cast<std::int64_t>(queue_.size());
    for (const BatchResult& r : results_)
        if (r.status.kind == BatchItemStatus::Kind::failed) progress.errors.push_back(r);
    if (progress.completed > 0)
        progress.estimatedSecondsRemaining = elapsed / double(progress.completed) * double(queue_.size());
    progress.currentFile = queue_.empty() ? std::string() : queue_.front().item.sourceURL.filename().string();
    if (stream_) stream_->push(std::move(progress));
}

void BatchProcessor::checkOutput(const Task& task) const {
    const std::string name = task.output.filename().string();
    if (!config_.overwriteExisting && identityOf(task.output).exists)
        throw CorvaneError::batchItemFailed(task.item.sourceURL,
                                            {"BatchProcessor", 409, "Output file already exists: " + name});
    // Writing the output would put a new file in place of a source of this
    // batch: the same entry reached through another path, or the same file.
    const FileIdentity output = identityOf(task.output);
    const std::filesystem::path entry = resolvedEntry(task.output);
    for (const SourceEntry& s : sources_) {
        // Comparing inodes also catches a hard link to a source under another name. When either
        // file is missing there is no inode to compare, so the resolved paths decide.
        bool same = output.exists && s.exists ? static_cast<std::uint64_t>(output.device) == s.device &&
                                                    static_cast<std::uint64_t>(output.inode) == s.inode
                                              : entry == s.resolved;
        if (same)
            throw CorvaneError::batchItemFailed(task.item.sourceURL,
                                                {"BatchProcessor", 409, "Output file would replace a source image: " + name});
    }
}

// Runs on a worker without mutex_, reading only config_, sources_ and runner_, which stay
// unchanged after construction. Failures become failed results, since an exception leaving the
// thread would end the process.
BatchResult BatchProcessor::processItem(const Task& task) const {
    const Clock::time_point start = Clock::now();
    BatchResult result{task.item.id, task.item.sourceURL, {}, 0};
    try {
        checkOutput(task);
        runner_(task.item.operation, task.item.sourceURL, task.output);
        result.status = BatchItemStatus::succeeded(task.output);
    } catch (const CorvaneError& e) {
        result.status = BatchItemStatus::failed(e);
    } catch (const BatchOperationError& e) {
        result.status = BatchItemStatus::failed(CorvaneError::batchItemFailed(task.item.sourceURL, e.error()));
    } catch (const std::exception& e) {
        result.status = BatchItemStatus::failed(CorvaneError::batchItemFailed(task.item.sourceURL, {"BatchProcessor", 1, e.what()}));
    } catch (...) {
        result.status = BatchItemStatus::failed(
            CorvaneError::batchItemFailed(task.item.sourceURL, {"BatchProcessor", 1, "unknown error"}));
    }
    result.processingTime = secondsSince(start);
    return result;
}

} // namespace corvane
