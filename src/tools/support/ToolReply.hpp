#pragma once
// The pieces of a tool's reply: content items and the text helpers replies share.
#include "base/Record.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// What a tool returns: content items in the order they are shown, each a text
// item {"type": "text", "text"} or an image item {"type": "image", "data"
// (Base64 PNG), "mimeType": "image/png"}.
using ContentList = std::vector<Json>;

Json textItem(std::string text);
Json imageItem(std::string_view pngBytes);
ContentList textContent(std::string text);

// The items with `separator` between each two.
std::string joined(const std::vector<std::string>& items, std::string_view separator);

} // namespace corvane
