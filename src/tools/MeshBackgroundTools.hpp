#pragma once
#include "model/ColorValue.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The colours of a mesh background from `colors`, else the palette, else
// the brand kit, else the defaults.
std::vector<ColorValue> meshColors(const std::optional<std::vector<std::string>>& colors,
                                   const std::optional<std::string>& palette,
                                   const std::optional<std::string>& brandKit);

} // namespace corvane
