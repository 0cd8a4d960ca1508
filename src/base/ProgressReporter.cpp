#include "base/ProgressReporter.hpp"

#include <algorithm>
#include <cstdio>

namespace corvane {

ProgressReporter::ProgressReporter(std::string tool, Sink sink) : tool_(std::move(tool)), sink_(std::move(sink)) {
    if (!sink_) {
        sink_ = [](const std::string& line) {
            std::fputs((line + "\n").c_str(), stderr);
            std::fflush(stderr);
        };
    }
}

void ProgressReporter::report(std::int64_t done, std::int64_t total) {
    if (total <= 0) return;
    done = std::clamp<std::int64_t>(done, 0, total);
    const int percent = static_cast<int>((done * 100) / total);
    while (nextStep_ <= 100 && nextStep_ <= percent) {
        sink_(tool_ + ": " + std::to_string(nextStep_) + "%");
        nextStep_ += 10;
    }
}

void ProgressReporter::finish() { report(1, 1); }

} // namespace corvane
