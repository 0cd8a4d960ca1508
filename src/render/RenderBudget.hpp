#pragma once
// How many pixels one whole-document render may hold, shared by every path
// that composites a document (the registry's renders, batch rendering of
// templates), so they all refuse the same work with the same words.
#include "model/SizeLimits.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

// The working set of a render, held to renderBudgetPixels: the sum of the sources' areas (each width x
// height multiplied as doubles) plus the canvas area, a negative area
// counting as 0. Saturates instead of overflowing.
std::int64_t renderWorkingSet(const std::vector<std::pair<double, double>>& sourceSizes, std::int64_t canvasWidth,
                              std::int64_t canvasHeight);

// The refusal for a working set over the budget, absent within it (exactly
// the budget is allowed).
std::optional<std::string> renderBudgetError(std::int64_t workingSet, std::size_t sourceCount);

} // namespace corvane
