#pragma once
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace corvane {

// Reports long work as lines "<tool>: NN%" in steps of ten per cent, each step
// once, in order (a jump from 10% to 40% prints 20% and 30% too). The lines go
// to the sink, stderr by default: stdout carries replies only. Safe to call
// from several threads.
class ProgressReporter {
public:
    using Sink = std::function<void(const std::string& line)>;
    explicit ProgressReporter(std::string tool, Sink sink = {});
    // For work counted in steps, advanced one piece at a time (`steps` below
    // 1 counts as 1).
    ProgressReporter(std::string tool, std::int64_t steps, Sink sink = {});

    // Work done of total; a total of 0 or less reports nothing.
    void report(std::int64_t done, std::int64_t total);
    // `fraction` of the work is done (0...1; values outside are clamped).
    void update(double fraction);
    // Marks `count` more of the constructor's steps done (never past all of them).
    void advance(std::int64_t count = 1);
    // Reports 100% unless it was reported already.
    void finish();

private:
    std::string tool_;
    Sink sink_;
    std::mutex mutex_;
    int nextStep_ = 0;  // the next multiple of ten to print
    std::int64_t steps_ = 1;
    std::int64_t done_ = 0;
};

} // namespace corvane
