#pragma once
// Ids that become file or folder names must be one plain path component, or a
// name taken from a request could reach outside its folder.
#include <string_view>

namespace corvane {

// True for a non-empty name without "/" or NUL that is neither "." nor "..".
inline bool isSinglePathComponent(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

} // namespace corvane
