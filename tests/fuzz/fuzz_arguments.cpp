// The colour and frame argument readers on arbitrary text and JSON.
#include "base/McpToolError.hpp"
#include "tools/support/ArgumentReaders.hpp"

#include <nlohmann/json.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

using corvane::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Each reader has its own try block, so a refusal by one still lets the next see the same
    // input.
    try {
        corvane::parseColor(text);
    } catch (const corvane::McpToolError&) {
    }
    // With exceptions off, malformed text comes back as a discarded value, which ends the run
    // here.
    const Json arguments = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (arguments.is_discarded()) return 0;
    try {
        corvane::parseFrame(arguments);
    } catch (const corvane::McpToolError&) {
    }
    try {
        corvane::parseLayerCommon(arguments);
    } catch (const corvane::McpToolError&) {
    }
    // operator[] on a const Json needs an object that holds the key, so both are checked first.
    if (arguments.is_object() && arguments.contains("frame"))
        corvane::patchFrame(arguments["frame"], corvane::LayerTransform{});
    return 0;
}
