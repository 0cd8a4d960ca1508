/*
 * Builds the JSON content items that make up a tool reply and joins text lists for its messages.
 */
#include "tools/support/ToolReply.hpp"

#include "base/Base64.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

// The library turns a braced list of pairs that start with strings into an object, not an array.
Json textItem(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

// The bytes are encoded as they come and labelled image/png regardless, so the caller must pass
// PNG data.
Json imageItem(std::string_view pngBytes) {
    return Json{{"type", "image"}, {"data", encodeBase64(pngBytes)}, {"mimeType", "image/png"}};
}

ContentList textContent(std::string text) { return {textItem(std::move(text))}; }

// The separator goes before each item but the first: "a", "b" with ", " gives "a, b", and an empty
// list gives an empty text.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += separator;
        out += items[i];
    }
    return out;
}

} // namespace corvane
