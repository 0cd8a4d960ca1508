/*
 * Keeps the table of named sizes and derives the list of names from it, so a preset added to the
 * table shows up in that text too. Both are built on first call and handed out by reference.
 */
#include "templates/RelayoutTargetPresets.hpp"

namespace corvane {

const std::map<std::string, RelayoutTargetSize>& relayoutTargetPresets() {
    static const std::map<std::string, RelayoutTargetSize> presets = {
        {"square", {1080, 1080}},    {"portrait", {1080, 1350}},          {"story", {1080, 1920}},
        {"reels", {1080, 1920}},     {"shorts", {1080, 1920}},            {"landscape", {1920, 1080}},
        {"twitter", {1600, 900}},    {"linkedin", {1200, 627}},           {"youtube_thumbnail", {1280, 720}},
        {"pinterest", {1000, 1500}}, {"feature_graphic", {1024, 500}},
    };
    return presets;
}

const std::string& relayoutTargetPresetNames() {
    static const std::string names = [] {
        std::string joined;
        // std::map keeps its keys in ascending order already.
        for (const auto& [name, size] : relayoutTargetPresets()) {
            // Empty just before the first name, so the text starts "feature_graphic, landscape"
            // with no leading comma.
            if (!joined.empty()) joined += ", ";
            joined += name;
        }
        return joined;
    }();
    return names;
}

} // namespace corvane
