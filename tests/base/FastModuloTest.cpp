/*
 * Compares a remainder object, built once for each divisor, with the built-in % operator. Each
 * divisor meets hand-picked edge values first, then 20000 draws from a fixed seed, so a failure
 * repeats.
 */
#include "base/FastModulo.hpp"
#include "base/SplitMix64.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;

TEST(FastModulo, EqualsTheDivisionRemainderForEveryKindOfOperand) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t divisors[] = {1, 2, 3, 7, 63, 64, 65, 641, 5001, 1u << 20, 4294967295u, 4294967297u,
                                      (1ull << 63) - 1, 1ull << 63, kMax - 1, kMax};
    SplitMix64 rng{3};
    for (std::uint64_t d : divisors) {
        FastModulo mod(d);
        // For d = kMax, d + 1 wraps to 0 and 2 * d - 1 to kMax - 2. Both sides get the same
        // wrapped operand, so the comparison still holds.
        for (std::uint64_t a : {std::uint64_t{0}, std::uint64_t{1}, d - 1, d, d + 1, 2 * d - 1, kMax, kMax - 1})
            EXPECT_EQ(mod(a), a % d) << a << " % " << d;
        for (int i = 0; i < 20000; ++i) {
            std::uint64_t a = rng.next();
            ASSERT_EQ(mod(a), a % d) << a << " % " << d;
        }
    }
    EXPECT_EQ(FastModulo(0)(12345), 0u);  // a bound of 0 draws like a bound of 1
}
