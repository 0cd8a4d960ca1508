#include "base/Progress.hpp"

#include <algorithm>
#include <iostream>
#include <utility>

namespace corvane {

ProgressReporter::ProgressReporter(std::string tool, std::int64_t steps)
    : ProgressReporter(std::move(tool), steps, std::cerr) {}

ProgressReporter::ProgressReporter(std::string tool, std::int64_t steps, std::ostream& log)
    : tool_(std::move(tool)), steps_(std::max<std::int64_t>(steps, 1)), log_(log) {}

void ProgressReporter::advance(std::int64_t count) {
    done_ = std::clamp<std::int64_t>(done_ + std::max<std::int64_t>(count, 0), 0, steps_);
    // Computed in long double so that huge step counts cannot overflow.
    const int level = static_cast<int>(static_cast<long double>(done_) * 10 / static_cast<long double>(steps_)) * 10;
    if (level <= written_) return;
    written_ = level;
    // One write per line, so it cannot interleave with other stderr output.
    const std::string line = tool_ + ": " + std::to_string(level) + "%\n";
    log_.write(line.data(), static_cast<std::streamsize>(line.size()));
    log_.flush();
}

} // namespace corvane
