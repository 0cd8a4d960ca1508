#include "batch/BatchProcessor.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

using namespace corvane;
using namespace corvane::test;

namespace {

// The runners in this file ignore the operation they receive, so the 100 by 100 size has no effect
// on what a test sees.
const BatchOperation kResize = BatchResizeParams{100, 100, true, BatchInterpolation::lanczos};

// IDs count from 1 in the order of the names given, so the list order is also the queue order.
// Tests that care about the output format pass their own operation.
std::vector<BatchItem> itemsNamed(const std::filesystem::path& folder, std::initializer_list<std::string> names,
                                  BatchOperation operation = kResize) {
    std::vector<BatchItem> items;
    int n = 0;
    for (const std::string& name : names) items.push_back({"ID-" + std::to_string(++n), folder / name, operation});
    return items;
}

// File names count from 1 and start with the four letters "item", which a later test relies on
// when it cuts the number out of the name.
std::vector<BatchItem> numberedItems(const std::filesystem::path& folder, int count) {
    std::vector<BatchItem> items;
    for (int i = 1; i <= count; ++i)
        items.push_back({"ID-" + std::to_string(i), folder / ("item" + std::to_string(i) + ".png"), kResize});
    return items;
}

// A runner whose items finish only when the test releases them.
class Script {
public:
    // The returned function keeps a pointer to this object, so a Script has to outlive the
    // processor that uses it. The tests ensure this by declaring the Script first, as locals are
    // destroyed in reverse order.
    BatchProcessor::OperationRunner runner() {
        return [this](const BatchOperation&, const std::filesystem::path& source, const std::filesystem::path& output) {
            const std::string name = source.filename().string();
            // The lock is held for the whole call except inside the wait, which gives it up while
            // blocked. That lets other items enter and record themselves, so several can be
            // running at once.
            std::unique_lock lock(mutex_);
            started_.push_back(name);
            // Items are tracked by file name alone, so two items with one file name would count as
            // a single running item.
            running_.insert(name);
            // The peak is taken right after the insert, under the same lock, so no overlap between
            // items can slip past it.
            maxRunning_ = std::max(maxRunning_, running_.size());
            // One condition variable serves both blocked items and a waiting test, each with its
            // own condition. Waking just one thread could pick one whose condition is still false
            // and leave the right one asleep.
            changed_.notify_all();
            // The condition is tested before blocking, and released names are never removed. An
            // item released before it starts therefore passes straight through.
            changed_.wait(lock, [&] { return releaseAll_ || released_.count(name); });
            // The name is taken out before the runner returns, so by the time the processor can
            // reuse the slot, this item no longer shows as running.
            running_.erase(name);
            outputs_[name] = output.filename().string();
            changed_.notify_all();
        };
    }
    void release(const std::string& name) {
        std::lock_guard lock(mutex_);
        released_.insert(name);
        changed_.notify_all();
    }
    void releaseAll() {
        std::lock_guard lock(mutex_);
        releaseAll_ = true;
        changed_.notify_all();
    }
    // Names stay in started_ after an item finishes, so this also returns for an item that has
    // come and gone. There is no time limit: if the item never starts, the test hangs here.
    void waitStarted(const std::string& name) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return std::count(started_.begin(), started_.end(), name) > 0; });
    }
    // Hands back a copy made under the lock, so the caller can compare it while items go on
    // starting and finishing.
    std::set<std::string> running() {
        std::lock_guard lock(mutex_);
        return running_;
    }
    std::size_t maxRunning() {
        std::lock_guard lock(mutex_);
        return maxRunning_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> started_;
    std::set<std::string> running_, released_;
    std::map<std::string, std::string> outputs_;
    std::size_t maxRunning_ = 0;
    bool releaseAll_ = false;
};

// Starts the batch and blocks until the stream has no more values. Tests call it before reading
// results() or the final state, since both are still changing while items run.
std::vector<BatchProgress> drain(BatchProcessor& processor) {
    std::vector<BatchProgress> values;
    auto stream = processor.startBatch();
    while (auto v = stream->next()) values.push_back(*v);
    return values;
}

// Returns without creating a file, so tests using it see only what the processor reports and how
// it names outputs.
auto succeed = [](const BatchOperation&, const std::filesystem::path&, const std::filesystem::path&) {};

} // namespace

// With ten items that succeed at once, the stream must give ten values, and the state must go from
// idle to done.
TEST(BatchProcessor, ReportsOneProgressValuePerResult) {
    TempDir out;
    BatchProcessor processor(numberedItems("/in", 10), {out.path(), BatchNamingPattern::original(), true}, succeed);
    EXPECT_EQ(processor.state(), BatchState::idle);
    std::vector<BatchProgress> values = drain(processor);
    ASSERT_EQ(values.size(), 10u);
    // Four start at once; each result frees a slot that the next item takes.
    std::vector<std::int64_t> totals, completed;
    for (const auto& v : values) totals.push_back(v.total), completed.push_back(v.completed);
    EXPECT_EQ(completed, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // The total is not simply the batch size: it stays at 7 up to the seventh result and then
    // equals the completed count, reaching 10 with the last one.
    EXPECT_EQ(totals, (std::vector<std::int64_t>{7, 7, 7, 7, 7, 7, 7, 8, 9, 10}));
    // When the first result is reported, items 1 to 4 have already been started, so the file named
    // is the fifth. The last value has nothing left to name and an estimate of exactly zero.
    EXPECT_EQ(values.front().currentFile, "item5.png");
    EXPECT_TRUE(values.front().estimatedSecondsRemaining);
    EXPECT_EQ(values.back().currentFile, "");
    EXPECT_EQ(values.back().estimatedSecondsRemaining, 0.0);
    EXPECT_EQ(processor.results().size(), 10u);
    EXPECT_EQ(processor.state(), BatchState::done);
}

// With no items the stream ends without a single value, yet the state still has to reach done.
TEST(BatchProcessor, AnEmptyBatchEndsAtOnce) {
    TempDir out;
    BatchProcessor processor({}, {out.path(), BatchNamingPattern::original(), true}, succeed);
    EXPECT_TRUE(drain(processor).empty());
    EXPECT_TRUE(processor.results().empty());
    EXPECT_EQ(processor.state(), BatchState::done);
}

TEST(BatchProcessor, RefillsASlotAsSoonAsAnyItemFinishes) {
    TempDir out;
    Script script;
    BatchProcessor processor(numberedItems("/in", 6), {out.path(), BatchNamingPattern::sequential("img", 3), true},
                             script.runner());
    auto stream = processor.startBatch();
    // Waiting for all four makes the next check exact: none of them can finish before it is
    // released, so the running set cannot shrink in between.
    for (const char* name : {"item1.png", "item2.png", "item3.png", "item4.png"}) script.waitStarted(name);
    EXPECT_EQ(script.running().size(), 4u);
    script.release("item3.png");
    script.waitStarted("item5.png");
    // Item 5 could start only in the slot that item 3 gave up, so item 3 is gone from the set.
    // Item 6 must still be queued because items 1, 2, 4 and 5 fill the four slots.
    EXPECT_EQ(script.running(), (std::set<std::string>{"item1.png", "item2.png", "item4.png", "item5.png"}));
    script.release("item5.png");
    script.release("item4.png");
    script.releaseAll();
    // Reading to the end makes sure the remaining items have finished before results() is
    // examined.
    while (stream->next()) {
    }
    std::vector<BatchResult> results = processor.results();
    ASSERT_EQ(results.size(), 6u);
    EXPECT_EQ(results[0].sourceURL.filename(), "item3.png");  // completion order
    // Output numbers follow the queue, whatever the order of finishing.
    for (const BatchResult& r : results) {
        ASSERT_EQ(r.status.kind, BatchItemStatus::Kind::succeeded);
        // Dropping the first four characters of the stem leaves the number: "item3" gives "3", so
        // the expected output is "img_003.png" even though that item finished first.
        std::string n = r.sourceURL.stem().string().substr(4);
        EXPECT_EQ(r.status.outputURL, out.path() / ("img_00" + n + ".png"));
    }
    EXPECT_LE(script.maxRunning(), 4u);
}

// Each source name selects one way of failing. A CorvaneError must arrive with its own kind, while
// the other two exceptions become batchItemFailed: BatchOperationError keeps its domain and code,
// and a standard exception passes on its message.
TEST(BatchProcessor, KeepsDomainErrorsAndWrapsOthers) {
    TempDir out;
    auto runner = [](const BatchOperation&, const std::filesystem::path& source, const std::filesystem::path&) {
        std::string name = source.filename().string();
        if (name == "load.png") throw CorvaneError::imageLoadFailed(source, {"BatchResize", 1, "cannot read"});
        if (name == "op.png") throw BatchOperationError({"BatchBeautify", 2, "canvas too large"});
        if (name == "other.png") throw std::runtime_error("disk on fire");
    };
    BatchProcessor processor(itemsNamed("/in", {"load.png", "op.png", "other.png", "fine.png"}),
                             {out.path(), BatchNamingPattern::original(), true}, runner);
    std::vector<BatchProgress> values = drain(processor);
    // Items finish in no fixed order, so results are looked up by file name. The size check comes
    // first because at() would throw on a missing name.
    std::map<std::string, BatchResult> byName;
    for (const BatchResult& r : processor.results()) byName.emplace(r.sourceURL.filename().string(), r);
    ASSERT_EQ(byName.size(), 4u);
    EXPECT_EQ(byName.at("load.png").status.error->kind(), CorvaneError::Case::imageLoadFailed);
    const CorvaneError& op = *byName.at("op.png").status.error;
    EXPECT_EQ(op.kind(), CorvaneError::Case::batchItemFailed);
    EXPECT_EQ(op.underlying().domain, "BatchBeautify");
    EXPECT_EQ(op.underlying().code, 2);
    const CorvaneError& other = *byName.at("other.png").status.error;
    EXPECT_EQ(other.kind(), CorvaneError::Case::batchItemFailed);
    EXPECT_EQ(other.underlying().description, "disk on fire");
    EXPECT_EQ(byName.at("fine.png").status.kind, BatchItemStatus::Kind::succeeded);
    // The last progress value carries the failures of the whole batch: three of the four items.
    EXPECT_EQ(values.back().errors.size(), 3u);
    for (const auto& [name, r] : byName) EXPECT_GE(r.processingTime, 0.0);
}

// The check for an existing file has to come before the runner is called. The counter proves that
// the runner ran once, for a.png, and the old content of b.png proves that nothing replaced it.
TEST(BatchProcessor, WithOverwritingOffAnExistingOutputFailsWithoutAWrite) {
    TempDir out;
    writeFile(out / "b.png", "old");
    // Atomic because the processor may run several items at the same time, each calling the
    // runner.
    std::atomic<int> writes{0};
    auto runner = [&](const BatchOperation&, const std::filesystem::path&, const std::filesystem::path& output) {
        ++writes;
        writeFile(output, "new");
    };
    BatchProcessor processor(itemsNamed("/in", {"a.png", "b.png"}), {out.path(), BatchNamingPattern::original(), false}, runner);
    drain(processor);
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(readFile(out / "b.png"), "old");
    EXPECT_EQ(readFile(out / "a.png"), "new");
    for (const BatchResult& r : processor.results()) {
        if (r.sourceURL.filename() != "b.png") continue;
        ASSERT_EQ(r.status.kind, BatchItemStatus::Kind::failed);
        EXPECT_EQ(r.status.error->kind(), CorvaneError::Case::batchItemFailed);
        EXPECT_EQ(r.status.error->underlying().domain, "BatchProcessor");
        EXPECT_EQ(r.status.error->underlying().code, 409);
        EXPECT_EQ(r.status.error->underlying().description, "Output file already exists: b.png");
    }
}

TEST(BatchProcessor, TwoItemsWithOneOutputNameGetNumberedNames) {
    TempDir out;
    const BatchOperation toWebp = BatchConvertParams{ExportFormat::webp, 90, false};
    BatchProcessor processor(itemsNamed("/in", {"photo.png", "photo.jpg", "photo-2.gif", "other.png"}, toWebp),
                             {out.path(), BatchNamingPattern::original(), true}, succeed);
    drain(processor);
    std::map<std::string, std::string> outputs;
    for (const BatchResult& r : processor.results())
        outputs[r.sourceURL.filename().string()] = r.status.outputURL.filename().string();
    EXPECT_EQ(outputs, (std::map<std::string, std::string>{{"photo.png", "photo.webp"},
                                                            {"photo.jpg", "photo-2.webp"},
                                                            {"photo-2.gif", "photo-2-2.webp"},
                                                            {"other.png", "other.webp"}}));
    // Only the two items that lost their first choice are listed, in queue order; photo.png and
    // other.png kept theirs.
    ASSERT_EQ(processor.renamed().size(), 2u);
    EXPECT_EQ(processor.renamed()[0].sourceName, "photo.jpg");
    EXPECT_EQ(processor.renamed()[0].outputName, "photo-2.webp");
}

// Protection of sources holds even with overwriting turned on. Comparing path text would not be
// enough, since alias/a.png and a.png are spelled differently but are the same file.
TEST(BatchProcessor, NeverWritesOverASourceOfTheBatch) {
    TempDir dir;
    writeFile(dir / "a.png", "source a");
    writeFile(dir / "a.jpg", "source jpg");
    std::filesystem::create_directory_symlink(dir.path(), dir / "alias");
    const BatchOperation toPng = BatchConvertParams{ExportFormat::png, 90, false};
    auto runner = [](const BatchOperation&, const std::filesystem::path&, const std::filesystem::path& output) {
        writeFile(output, "written");
    };
    // The output folder is the input folder, reached through a link.
    BatchProcessor processor(itemsNamed(dir.path(), {"a.png", "a.jpg"}, toPng),
                             {dir / "alias", BatchNamingPattern::original(), true}, runner);
    drain(processor);
    EXPECT_EQ(readFile(dir / "a.png"), "source a");
    EXPECT_EQ(readFile(dir / "a.jpg"), "source jpg");
    for (const BatchResult& r : processor.results()) {
        // The item a.png would be written onto itself and must fail. The item a.jpg also wants
        // a.png, but gets the numbered name a-2.png and succeeds, leaving both sources as they
        // were.
        if (r.sourceURL.filename() == "a.png") {
            ASSERT_EQ(r.status.kind, BatchItemStatus::Kind::failed);
            EXPECT_EQ(r.status.error->underlying().description, "Output file would replace a source image: a.png");
        } else {
            ASSERT_EQ(r.status.kind, BatchItemStatus::Kind::succeeded);
            EXPECT_EQ(readFile(dir / "a-2.png"), "written");
        }
    }
}

TEST(BatchProcessor, KeepsThePixelsInProgressWithinTheBudget) {
    TempDir out;
    // Four sources of 50 million pixels, 200 million together, must be allowed to run side by
    // side. Two of 200 million, 400 million together, must not.
    for (std::int64_t pixels : {std::int64_t{200'000'000}, std::int64_t{50'000'000}}) {
        Script script;
        BatchProcessor processor(numberedItems("/in", 6), {out.path(), BatchNamingPattern::original(), true}, script.runner(),
                                 [&](const std::filesystem::path&) { return pixels; });
        auto stream = processor.startBatch();
        // Small sources fill all four slots; a large one holds the budget alone.
        for (const char* name : {"item1.png", "item2.png", "item3.png", "item4.png"}) {
            script.waitStarted(name);
            // Leaves after the first large item, because the second cannot start until the first
            // is released and waiting for it here would never end.
            if (pixels > 100'000'000) break;
        }
        script.releaseAll();
        while (stream->next()) {
        }
        EXPECT_EQ(processor.results().size(), 6u);
        // For small sources the peak is exactly four, since all four were seen to start before any
        // was released. For large ones it must stay at one through all six items.
        EXPECT_EQ(script.maxRunning(), pixels > 100'000'000 ? 1u : 4u) << pixels;
    }
}

// The limit is enforced by the constructor, before any batch is started. 500 items are still
// accepted and 501 are refused.
TEST(BatchProcessor, RefusesMoreThan500Items) {
    TempDir out;
    EXPECT_THROW(BatchProcessor(numberedItems("/in", 501), {out.path(), BatchNamingPattern::original(), true}, succeed),
                 std::invalid_argument);
    EXPECT_NO_THROW(BatchProcessor(numberedItems("/in", 500), {out.path(), BatchNamingPattern::original(), true}, succeed));
}
