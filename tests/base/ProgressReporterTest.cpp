#include "base/ProgressReporter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace corvane {
namespace {

TEST(ProgressReporter, PrintsEachTenthOnceInRisingOrder) {
    std::ostringstream out;
    ProgressReporter progress("detect_sensitive_data", out);
    for (double f : {0.0, 0.05, 0.1, 0.1, 0.35, 0.3, 1.0 / 3.0, 0.999, 1.0, 1.2}) progress.update(f);
    EXPECT_EQ(out.str(),
              "detect_sensitive_data: 10%\ndetect_sensitive_data: 20%\ndetect_sensitive_data: 30%\n"
              "detect_sensitive_data: 40%\ndetect_sensitive_data: 50%\ndetect_sensitive_data: 60%\n"
              "detect_sensitive_data: 70%\ndetect_sensitive_data: 80%\ndetect_sensitive_data: 90%\n"
              "detect_sensitive_data: 100%\n");
    std::ostringstream none;
    ProgressReporter quiet("x", none);
    quiet.update(std::nan(""));
    quiet.update(-1);
    EXPECT_EQ(none.str(), "");
}

} // namespace
} // namespace corvane
