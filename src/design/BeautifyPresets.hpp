#pragma once
// The named looks of the screenshot beautifier.
#include "render/BeautifyStyle.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

using BeautifyPreset = std::pair<std::string, BeautifyStyle>;

// The twenty-two presets in listing order: seventeen gradients, then five meshes.
const std::vector<BeautifyPreset>& beautifyPresets();

// A mesh style of the given colours (at least one) and seed; its gradient,
// both stops the first colour, is what shows when no mesh can be drawn.
BeautifyStyle meshBeautifyPreset(const std::vector<ColorValue>& colors, std::uint64_t seed);

// The style used when none is named: the ocean-blue gradient.
BeautifyStyle defaultBeautifyStyle();

} // namespace corvane
