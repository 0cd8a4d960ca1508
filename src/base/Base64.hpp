#pragma once
#include <string>
#include <string_view>

namespace corvane {

// Standard Base64 with "=" padding and no line breaks.
std::string encodeBase64(std::string_view bytes);
// Base64 as files carry it (data URIs in markup): white space anywhere is
// skipped and the text ends at padding or at the first other character
// that is not of the alphabet. At most `limit` bytes are decoded.
std::string decodeBase64Lenient(std::string_view text, std::size_t limit = std::string::npos);

} // namespace corvane
