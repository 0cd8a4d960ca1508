/*
 * Adds up the pixels one render would hold and words the refusal when they pass the budget. Sums
 * pin at the largest 64-bit value, so an absurdly large document reads as huge instead of wrapping
 * round to a small or negative count.
 */
#include "render/RenderBudget.hpp"

#include "base/Numeric.hpp"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
    return sum;
}

} // namespace

std::int64_t renderWorkingSet(const std::vector<std::pair<double, double>>& sourceSizes, std::int64_t canvasWidth,
                              std::int64_t canvasHeight) {
    std::int64_t sources = 0;
    for (const auto& [w, h] : sourceSizes) sources = saturatingAdd(sources, saturatingInt64(w * h));
    sources = std::max<std::int64_t>(sources, 0);
    std::int64_t canvas = 0;
    if (__builtin_mul_overflow(canvasWidth, canvasHeight, &canvas)) {
        // The product overflowed, so the signs decide: like signs pin to the maximum, unlike signs
        // mean a negative area and count as 0.
        canvas = (canvasWidth < 0) == (canvasHeight < 0) ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    return saturatingAdd(sources, std::max<std::int64_t>(canvas, 0));
}

std::optional<std::string> renderBudgetError(std::int64_t workingSet, std::size_t sourceCount) {
    if (workingSet <= renderBudgetPixels) return std::nullopt;
    // Megapixels are whole-number divisions, so 1,999,999 pixels would print as 1 MP.
    return "render working set is ~" + std::to_string(workingSet / 1'000'000) + " MP (canvas + " +
           std::to_string(sourceCount) + " source images) \u2014 over the " +
           std::to_string(renderBudgetPixels / 1'000'000) + " MP budget; downscale the source images or the canvas";
}

} // namespace corvane
