/*
 * Narrows doubles by testing the range before the cast, because casting an out-of-range double to
 * an integer is undefined.
 */
#include "base/Numeric.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

std::int64_t saturatingInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    constexpr double limit = 9223372036854775808.0;
    // The largest int64, 2^63 - 1, has no exact double, so the test is >= against 2^63.
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

int saturatingInt(double value) {
    std::int64_t v = saturatingInt64(value);
    // 3e9 passes the 64-bit step unchanged and is clamped here to 2147483647.
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

float narrowedToFloat(double value) {
    // Infinities and NaN skip this branch and survive the plain cast below.
    if (std::isfinite(value) && std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max()))
        return std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value));
    return static_cast<float>(value);
}

} // namespace corvane
