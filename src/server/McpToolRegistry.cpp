/*
 * Runs a tool call as a pipeline: the normaliser's output feeds the value check, whose output
 * feeds the handler. A failure at any step leaves as an exception for the caller to turn into a
 * reply. The one context is handed to each handler, so what a handler changes in it is there for
 * the next call.
 */
#include "server/McpToolRegistry.hpp"

#include "base/McpToolError.hpp"
#include "server/ArgumentChecker.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

McpToolRegistry::McpToolRegistry(McpDocumentStore store, const std::vector<ToolDefinition>& catalogue,
                                 std::shared_ptr<SensitiveDetecting> sensitiveDetector)
    : catalogue_(catalogue), normalizer_(catalogue), context_(std::move(store), std::move(sensitiveDetector)) {
    // These are pointers into the caller's vector, so it must not be resized while the registry
    // lives.
    for (const auto& entry : catalogue_) byName_.emplace(entry.name, &entry);
}

ContentList McpToolRegistry::callTool(const std::string& name, const Json& arguments) {
    std::map<std::string, std::string> writtenAs;
    Json normalized = normalizer_.normalizeArguments(name, arguments, &writtenAs);
    auto found = byName_.find(name);
    // A catalogue entry with an empty handler is answered like an unknown name.
    if (found == byName_.end() || !found->second->handler) throw McpToolError("unknown tool: " + name);
    // Values are checked once here, so every handler reads values of the
    // declared kinds and none drops a wrong one silently.
    normalized = checkArgumentValues(found->second->inputSchema, normalized, writtenAs, found->second->fractionsTaken);
    return found->second->handler(context_, normalized);
}

nlohmann::ordered_json McpToolRegistry::toolDefinitions() const {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : catalogue_) {
        nlohmann::ordered_json tool = nlohmann::ordered_json::object();
        tool["name"] = entry.name;
        tool["description"] = entry.description;
        tool["inputSchema"] = entry.inputSchema;
        list.push_back(std::move(tool));
    }
    return list;
}

} // namespace corvane
