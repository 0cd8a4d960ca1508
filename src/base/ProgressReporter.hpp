#pragma once
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>

namespace corvane {

// Reports a long tool call's progress on stderr as "<tool>: NN%" lines, one
// for each ten per cent reached, never twice for the same step. Safe to call
// from several threads.
class ProgressReporter {
public:
    explicit ProgressReporter(std::string tool);
    ProgressReporter(std::string tool, std::ostream& out);
    // `done` of `total` units finished.
    void report(std::int64_t done, std::int64_t total);

private:
    std::string tool_;
    std::ostream* out_;
    std::mutex mutex_;
    int lastStep_ = 0;
};

} // namespace corvane
