#pragma once

namespace corvane {

class McpToolRegistry;

// What a tool handler works with. For now the registry still owns the
// workspace store, the engines, the decoded-asset cache and the detector, and
// handlers reach them through it.
struct ToolContext {
    McpToolRegistry& registry;
};

} // namespace corvane
