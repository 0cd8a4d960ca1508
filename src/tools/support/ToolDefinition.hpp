#pragma once
#include "tools/support/ToolReply.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>

namespace corvane {

class ToolContext;  // tools/support/ToolContext.hpp

// A tool's work: the checked, normalised arguments in, the content out, or a
// throw (McpToolError for failures the agent can act on).
using ToolHandler = ContentList (*)(ToolContext& context, const Json& arguments);

// Everything about one tool, in one place: what `tools/list` returns for it,
// the argument names it also answers to, and the function that runs it. The
// normaliser, the value check and the dispatcher all read these; nothing else
// lists tools. Key order of the schema is part of the contract.
struct ToolDefinition {
    std::string name;
    std::string description;
    nlohmann::ordered_json inputSchema;
    // Alias (lower case) → the declared parameter it stands for, on top of the
    // aliases every tool understands.
    std::map<std::string, std::string> aliases;
    ToolHandler handler = nullptr;
    // Integer arguments whose handler takes a fraction itself (it uses the
    // whole part, or refuses it in its own words), by declared name with "[]"
    // for an array position; the boundary refuses a fraction anywhere else.
    std::set<std::string> fractionsTaken;
};

} // namespace corvane
