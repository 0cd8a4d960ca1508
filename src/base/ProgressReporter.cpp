#include "base/ProgressReporter.hpp"

#include <algorithm>
#include <iostream>

namespace corvane {

ProgressReporter::ProgressReporter(std::string tool) : ProgressReporter(std::move(tool), std::cerr) {}

ProgressReporter::ProgressReporter(std::string tool, std::ostream& out) : tool_(std::move(tool)), out_(&out) {}

void ProgressReporter::report(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    const int step = static_cast<int>(std::clamp<std::int64_t>(done * 10 / total, 0, 10));
    std::lock_guard lock(mutex_);
    while (lastStep_ < step) {
        ++lastStep_;
        *out_ << tool_ << ": " << lastStep_ * 10 << "%\n" << std::flush;
    }
}

} // namespace corvane
