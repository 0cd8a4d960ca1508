#include "base/ProgressReporter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ProgressReporter, PrintsEachTenPerCentStepOnceAndInOrder) {
    std::vector<std::string> lines;
    ProgressReporter progress("upscale_layer", [&](const std::string& line) { lines.push_back(line); });
    progress.report(0, 3);
    progress.report(1, 3);  // 33%: 10, 20, 30
    progress.report(1, 3);  // nothing new
    progress.report(0, 3);  // never backwards
    progress.report(3, 3);
    progress.finish();  // already at 100%
    std::vector<std::string> want;
    for (int p = 0; p <= 100; p += 10) want.push_back("upscale_layer: " + std::to_string(p) + "%");
    EXPECT_EQ(lines, want);

    lines.clear();
    ProgressReporter empty("remove_background", [&](const std::string& line) { lines.push_back(line); });
    empty.report(5, 0);
    EXPECT_TRUE(lines.empty());
    empty.finish();
    EXPECT_EQ(lines.size(), 11u);
}

TEST(ProgressReporter, StepsAdvanceWithinTheirCount) {
    struct Case {
        std::int64_t steps;
        std::vector<std::int64_t> advances;
        int lastPercent;  // -1: nothing printed
    } cases[] = {
        {4, {1, 1, 1, 1}, 100}, {20, {1, 1}, 10}, {10, {3, 0, 100, 1}, 100}, {0, {1}, 100}, {3, {-5}, 0},
        {INT64_MAX, {INT64_MAX / 2 + 1}, 50},  // no overflow on huge counts
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        ProgressReporter progress("t", c.steps, [&](const std::string& line) { lines.push_back(line); });
        for (std::int64_t n : c.advances) progress.advance(n);
        ASSERT_FALSE(lines.empty()) << c.steps;
        EXPECT_EQ(lines.back(), "t: " + std::to_string(c.lastPercent) + "%") << c.steps;
    }
}

TEST(ProgressReporter, FractionsPrintEachTenthOnceInRisingOrder) {
    std::vector<std::string> lines;
    ProgressReporter progress("detect_sensitive_data", [&](const std::string& line) { lines.push_back(line); });
    for (double f : {0.05, 0.1, 0.1, 0.35, 0.3, 1.0 / 3.0, 0.999, 1.0, 1.2, std::nan("")}) progress.update(f);
    std::vector<std::string> want;
    for (int p = 0; p <= 100; p += 10) want.push_back("detect_sensitive_data: " + std::to_string(p) + "%");
    EXPECT_EQ(lines, want);
}

} // namespace
} // namespace corvane
