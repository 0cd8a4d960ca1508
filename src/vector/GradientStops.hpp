#pragma once
#include "model/GradientFill.hpp"

#include <vector>

namespace corvane {

// Orders stops by position, ascending; stops at equal positions keep their
// given order. Positions are neither changed nor clamped.
void sortGradientStops(std::vector<GradientStop>& stops);

} // namespace corvane
