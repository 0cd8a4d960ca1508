#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace corvane {

// One entry of the tool catalogue: what `tools/list` returns for a tool and
// what argument checking reads. Key order of the schema is part of the contract.
struct ToolDefinition {
    std::string name;
    std::string description;
    nlohmann::ordered_json inputSchema;
};

// All 90 tools in catalogue order, built once.
const std::vector<ToolDefinition>& toolCatalog();

} // namespace corvane
