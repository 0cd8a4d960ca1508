#include "vector/GradientStops.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

void sortGradientStops(std::vector<GradientStop>& stops) {
    // A position that is not a number sorts after every other one, so the
    // ordering stays strict and weak whatever the stored values.
    std::stable_sort(stops.begin(), stops.end(), [](const GradientStop& a, const GradientStop& b) {
        if (std::isnan(a.position)) return false;
        if (std::isnan(b.position)) return true;
        return a.position < b.position;
    });
}

} // namespace corvane
