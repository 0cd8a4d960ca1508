#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

namespace corvane {

// The value that sorting the finite ones among values[indices[0..count)]
// would put at position min(n - 1, floor(fraction * n)), n being how many are
// finite; nothing when none is. Exactly std::nth_element's value, found by
// counting passes that run side by side on at most `threads` threads (0: all).
std::optional<float> finiteQuantile(const float* values, const std::int32_t* indices, std::size_t count, double fraction,
                                    unsigned threads = 0);

} // namespace corvane
