#include "server/McpToolRegistry.hpp"

#include "base/Base64.hpp"
#include "base/McpToolError.hpp"
#include "server/ArgumentChecker.hpp"
#include "tools/support/ToolContext.hpp"

#include <nlohmann/json.hpp>



namespace corvane {

McpToolRegistry::McpToolRegistry(McpDocumentStore store, const std::vector<ToolDefinition>& catalogue,
                                 std::shared_ptr<SensitiveDetecting> sensitiveDetector)
    : store_(std::move(store)),
      catalogue_(catalogue),
      startedAt_(std::chrono::steady_clock::now()),
      normalizer_(catalogue),
      sensitiveDetector_(sensitiveDetector ? std::move(sensitiveDetector) : std::make_shared<SensitiveContentDetector>()) {
    for (const auto& entry : catalogue_) byName_.emplace(entry.name, &entry);
}

ContentList McpToolRegistry::callTool(const std::string& name, const Json& arguments) {
    std::map<std::string, std::string> writtenAs;
    Json normalized = normalizer_.normalizeArguments(name, arguments, &writtenAs);
    auto found = byName_.find(name);
    if (found == byName_.end() || !found->second->handler) throw McpToolError("unknown tool: " + name);
    // Values are checked once here, so every handler reads values of the
    // declared kinds and none drops a wrong one silently.
    normalized = checkArgumentValues(found->second->inputSchema, normalized, writtenAs);
    ToolContext context{*this};
    return found->second->handler(context, normalized);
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

Json McpToolRegistry::textItem(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

Json McpToolRegistry::imageItem(std::string_view pngBytes) {
    return Json{{"type", "image"}, {"data", encodeBase64(pngBytes)}, {"mimeType", "image/png"}};
}

ContentList McpToolRegistry::textContent(std::string text) { return {textItem(std::move(text))}; }

Json McpToolRegistry::toolResult(const ContentList& content) {
    return Json{{"content", content}, {"isError", false}};
}

Json McpToolRegistry::errorResult(std::string message) {
    return Json{{"content", Json::array({textItem(std::move(message))})}, {"isError", true}};
}

} // namespace corvane
