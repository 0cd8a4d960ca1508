/*
 * Turns progress given as counts, fractions or single steps into percentage lines. The public
 * calls all end in report(), which prints the multiples of ten that are due and not yet printed.
 * One mutex guards the running count and the next multiple.
 */
#include "base/ProgressReporter.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace corvane {

ProgressReporter::ProgressReporter(std::string tool, Sink sink) : tool_(std::move(tool)), sink_(std::move(sink)) {
    if (!sink_) {
        sink_ = [](const std::string& line) {
            std::fputs((line + "\n").c_str(), stderr);
            std::fflush(stderr);
        };
    }
}

ProgressReporter::ProgressReporter(std::string tool, std::int64_t steps, Sink sink)
    : ProgressReporter(std::move(tool), std::move(sink)) {
    steps_ = std::max<std::int64_t>(steps, 1);
}

void ProgressReporter::advance(std::int64_t count) {
    std::int64_t done = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = std::clamp<std::int64_t>(done_ + std::max<std::int64_t>(count, 0), 0, steps_);
        done = done_;
    }
    // Called after the lock is released, because report() takes the same non-recursive mutex.
    report(done, steps_);
}

void ProgressReporter::report(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    // In long double, so that huge counts cannot overflow.
    const int percent = static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
    // The sink runs under this lock, which keeps the lines in order, so a sink must not call back
    // into the reporter.
    std::lock_guard<std::mutex> lock(mutex_);
    // nextStep_ starts at 0, so the first report prints 0% even when nothing is done yet.
    while (nextStep_ <= 100 && nextStep_ <= percent) {
        sink_(tool_ + ": " + std::to_string(nextStep_) + "%");
        nextStep_ += 10;
    }
}

void ProgressReporter::update(double fraction) {
    if (!(fraction > 0)) fraction = 0;  // NaN too
    report(static_cast<std::int64_t>(std::min(fraction, 1.0) * 1000), 1000);
}

void ProgressReporter::finish() { report(1, 1); }

} // namespace corvane
