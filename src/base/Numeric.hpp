#pragma once
#include <cstdint>

namespace corvane {

// The one conversion of a double to an integer for sizes, offsets and frames:
// truncates toward zero and saturates at the type's limits; NaN gives 0.
std::int64_t saturatingInt64(double value);
int saturatingInt(double value);

} // namespace corvane
