#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A fresh random (version 4) UUID in its stored form: 36 characters, upper-case hex, 8-4-4-4-12.
std::string makeUuid();
// The stored (upper-case) form of a UUID text given in either letter case; nullopt when it is not one.
std::optional<std::string> parseUuid(std::string_view text);
// ASCII upper-casing, as layer ids are compared.
std::string upperAscii(std::string_view text);

} // namespace corvane
