#pragma once
#include <cstdint>
#include <iosfwd>
#include <string>

namespace corvane {

// Progress of long work for the person watching the server: writes
// "<tool>: NN%" on its own line (stderr by default, never stdout) each time
// the share of steps done reaches a further multiple of ten per cent; each
// level is written once, a jump over several writes only the level reached.
class ProgressReporter {
public:
    // `steps` below 1 counts as 1.
    ProgressReporter(std::string tool, std::int64_t steps);
    ProgressReporter(std::string tool, std::int64_t steps, std::ostream& log);

    // Marks `count` more steps done (the total never passes `steps`).
    void advance(std::int64_t count = 1);

private:
    std::string tool_;
    std::int64_t steps_;
    std::int64_t done_ = 0;
    int written_ = 0;  // the last level written, in per cent
    std::ostream& log_;
};

} // namespace corvane
