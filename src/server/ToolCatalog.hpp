#pragma once
#include "tools/support/ToolDefinition.hpp"

#include <string_view>
#include <vector>

namespace corvane {

// All 90 tools in catalogue order, built once from the definitions of every
// tools family.
const std::vector<ToolDefinition>& toolCatalog();

namespace catalog {
// The tool names in catalogue order.
const std::vector<std::string_view>& catalogueOrder();
} // namespace catalog

} // namespace corvane
