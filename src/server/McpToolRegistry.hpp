#pragma once
#include "model/McpDocumentStore.hpp"
#include "server/ArgumentNormalizer.hpp"
#include "server/ToolCatalog.hpp"
#include "tools/support/ToolContext.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

class SensitiveDetecting;

// The dispatcher behind tools/call: it looks a tool up in the catalogue,
// normalises and checks the arguments, and runs the tool's handler with the
// one ToolContext it owns. Handlers live in src/tools/*.cpp, one file per
// tool family, beside their definitions.
class McpToolRegistry {
public:
    // `catalogue` must outlive the registry; the binary passes toolCatalog().
    // The detector goes to the tool context (see ToolContext).
    McpToolRegistry(McpDocumentStore store, const std::vector<ToolDefinition>& catalogue,
                    std::shared_ptr<SensitiveDetecting> sensitiveDetector = nullptr);
    McpToolRegistry(const McpToolRegistry&) = delete;
    McpToolRegistry& operator=(const McpToolRegistry&) = delete;

    // Normalises the argument names, checks the values against the tool's
    // schema (ArgumentChecker), then runs the tool's handler with the checked
    // arguments. Throws McpToolError "unknown tool: <name>" for a name outside
    // the catalogue and whatever the normaliser, the check or the handler throws.
    ContentList callTool(const std::string& name, const Json& arguments);

    // The catalogue as `tools/list` sends it, in catalogue order.
    nlohmann::ordered_json toolDefinitions() const;
    const std::vector<ToolDefinition>& catalogue() const { return catalogue_; }

    const McpDocumentStore& store() const { return context_.store(); }

    // Counted by the server: every tools/call that reached the dispatcher, and
    // every one of those that threw.
    std::int64_t requestCount() const { return context_.requestCount(); }
    std::int64_t errorCount() const { return context_.errorCount(); }
    void countRequest() { context_.countRequest(); }
    void countError() { context_.countError(); }

private:
    const std::vector<ToolDefinition>& catalogue_;
    ArgumentNormalizer normalizer_;
    // Catalogue entries by name, for dispatch.
    std::map<std::string, const ToolDefinition*, std::less<>> byName_;
    ToolContext context_;
};

} // namespace corvane
