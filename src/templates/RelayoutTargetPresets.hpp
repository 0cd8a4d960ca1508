#pragma once
// The named canvas sizes a design can be re-laid onto (a story, a banner, a
// thumbnail ...), shared by every tool that turns one design into formats.
#include <cstdint>
#include <map>
#include <string>

namespace corvane {

struct RelayoutTargetSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool operator==(const RelayoutTargetSize&) const = default;
};

// Preset name (lower case) to pixel size; built once, never changed.
const std::map<std::string, RelayoutTargetSize>& relayoutTargetPresets();

// The preset names sorted ascending and joined by ", ", as messages list them.
const std::string& relayoutTargetPresetNames();

} // namespace corvane
