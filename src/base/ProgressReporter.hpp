#pragma once
// Progress of long work as "<tool>: NN%" lines in steps of ten per cent, on
// standard error (standard output carries only replies). Each step is
// printed once, in rising order, however often the work reports.
#include <iosfwd>
#include <string>

namespace corvane {

class ProgressReporter {
public:
    explicit ProgressReporter(std::string tool);
    ProgressReporter(std::string tool, std::ostream& out);

    // `fraction` of the work is done (0...1; values outside are clamped).
    void update(double fraction);

private:
    std::string tool_;
    std::ostream* out_;
    int printed_ = 0;  // the last step printed, in per cent
};

} // namespace corvane
