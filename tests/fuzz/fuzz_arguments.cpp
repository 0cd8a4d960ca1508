// The colour and frame argument readers on arbitrary text and JSON.
#include "base/McpToolError.hpp"
#include "server/ArgumentReaders.hpp"
#include "server/McpToolRegistry.hpp"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

using corvane::Json;
using corvane::McpToolRegistry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        McpToolRegistry::parseColor(text);
    } catch (const corvane::McpToolError&) {
    }
    const Json arguments = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) return 0;
    try {
        McpToolRegistry::parseFrame(arguments);
    } catch (const corvane::McpToolError&) {
    }
    try {
        McpToolRegistry::parseLayerCommon(arguments);
    } catch (const corvane::McpToolError&) {
    }
    if (arguments.is_object() && arguments.contains("frame"))
        McpToolRegistry::patchFrame(arguments["frame"], corvane::LayerTransform{});
    return 0;
}
