/*
 * Reports done and total counts to a ProgressReporter and compares all the text written: each
 * tenth passed gets its own line, and repeats add nothing.
 */
#include "base/ProgressReporter.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace corvane;

TEST(ProgressReporter, PrintsEachTenPerCentStepOnce) {
    std::ostringstream out;
    ProgressReporter progress("batch_process", out);
    progress.report(0, 7);
    progress.report(1, 7);  // 14 %
    progress.report(1, 7);
    progress.report(4, 7);  // 57 %: the steps from 20 to 50 were passed on the way
    progress.report(7, 7);
    // More done than the total adds no line after 100%.
    progress.report(8, 7);
    EXPECT_EQ(out.str(), "batch_process: 10%\nbatch_process: 20%\nbatch_process: 30%\nbatch_process: 40%\n"
                         "batch_process: 50%\nbatch_process: 60%\nbatch_process: 70%\nbatch_process: 80%\n"
                         "batch_process: 90%\nbatch_process: 100%\n");
    std::ostringstream none;
    ProgressReporter empty("x", none);
    // A total of 0 has no percentage, and nothing is printed.
    empty.report(0, 0);
    EXPECT_EQ(none.str(), "");
}
