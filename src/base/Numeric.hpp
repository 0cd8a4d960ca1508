#pragma once
#include <cstdint>

namespace corvane {

// The one conversion of a double to an integer for sizes, offsets and frames:
// truncates toward zero and saturates at the type's limits; NaN gives 0.
std::int64_t saturatingInt64(double value);
int saturatingInt(double value);
// A double narrowed to a 32-bit float field: beyond the float range it
// becomes an infinity of its sign (which the record writer refuses) rather
// than an undefined conversion.
float narrowedToFloat(double value);

} // namespace corvane
