#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

// Reports long work as lines "<tool>: NN%" in steps of ten per cent, each step
// once, in order (a jump from 10% to 40% prints 20% and 30% too). The lines go
// to the sink, stderr by default: stdout carries replies only.
class ProgressReporter {
public:
    using Sink = std::function<void(const std::string& line)>;
    explicit ProgressReporter(std::string tool, Sink sink = {});

    // Work done of total; a total of 0 or less reports nothing.
    void report(std::int64_t done, std::int64_t total);
    // Reports 100% unless it was reported already.
    void finish();

private:
    std::string tool_;
    Sink sink_;
    int nextStep_ = 0;  // the next multiple of ten to print
};

} // namespace corvane
