#pragma once
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace corvane {

struct ToolContext;  // tools/support/ToolContext.hpp

// What a tool returns: content items in the order they are shown, each a text
// item {"type": "text", "text"} or an image item {"type": "image", "data"
// (Base64 PNG), "mimeType": "image/png"}.
using ContentList = std::vector<nlohmann::json>;

// A tool's work: the checked, normalised arguments in, the content out, or a
// throw (McpToolError for failures the agent can act on).
using ToolHandler = ContentList (*)(ToolContext& context, const nlohmann::json& arguments);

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
};

// All 90 tools in catalogue order, built once.
const std::vector<ToolDefinition>& toolCatalog();

} // namespace corvane
