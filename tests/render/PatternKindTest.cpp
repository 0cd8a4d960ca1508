/*
 * Pins the lookup from text to PatternKind: the four lowercase words match exactly, while
 * capitals, a leading space, a shortened word or empty text find nothing.
 */
#include "render/PatternKind.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PatternKindTest, FoundByExactText) {
    EXPECT_EQ(patternKind("grid"), PatternKind::grid);
    EXPECT_EQ(patternKind("dots"), PatternKind::dots);
    EXPECT_EQ(patternKind("stripes"), PatternKind::stripes);
    EXPECT_EQ(patternKind("waves"), PatternKind::waves);
    for (const char* other : {"Grid", "GRID", " grid", "stripe", ""}) EXPECT_FALSE(patternKind(other)) << other;
}

} // namespace
} // namespace corvane
