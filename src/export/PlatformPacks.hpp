#pragma once
// The sizes of the named platform packs.
#include "export/PlatformPackPreset.hpp"
#include "render/ExportVariant.hpp"

#include <vector>

namespace corvane {

// The pack's sizes in the order they are written.
const std::vector<ExportVariant>& platformPackVariants(PlatformPackPreset preset);

} // namespace corvane
