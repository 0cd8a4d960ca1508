#pragma once
#include "base/McpToolError.hpp"
#include "server/McpToolRegistry.hpp"

// Defines a handler for a tool that is not built yet: the call fails naming the tool.
#define CORVANE_NOT_YET_AVAILABLE(handler, tool) \
    ContentList McpToolRegistry::handler(const Json&) { throw McpToolError(tool " is not available yet"); }
