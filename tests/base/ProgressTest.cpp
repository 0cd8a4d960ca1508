/*
 * Advances a ProgressReporter step by step and compares its log, where one advance writes at most
 * one line: the full tenth reached, if it is new.
 */
#include "base/Progress.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane {
namespace {

TEST(ProgressReporterTest, WritesEachTenPerCentLevelOnce) {
    struct Case {
        // With 20 steps, each advance is worth 5%, so only the second and fourth write.
        std::int64_t steps;
        std::vector<std::int64_t> advances;
        std::string written;
    } cases[] = {
        {4, {1, 1, 1, 1}, "t: 20%\nt: 50%\nt: 70%\nt: 100%\n"},
        {20, {1, 1, 1, 1}, "t: 10%\nt: 20%\n"},
        {10, {3, 0, 100, 1}, "t: 30%\nt: 100%\n"},  // a jump writes the level reached; never past 100
        {0, {1}, "t: 100%\n"},
        {3, {-5, 1}, "t: 30%\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream log;
        ProgressReporter progress("t", c.steps, log);
        for (std::int64_t n : c.advances) progress.advance(n);
        EXPECT_EQ(log.str(), c.written) << c.steps;
    }
}

} // namespace
} // namespace corvane
