#pragma once
// One item of the asset library: a reusable image (logo, icon, texture) or
// an audio bed, listed in the library's index.json.
#include "base/Record.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// id, name, tags, width and height are required and always written; the
// optional fields are left out when absent; unknown keys are ignored.
struct LibraryAsset {
    std::string id;  // "asset_" + eight upper-case hex digits
    std::string name;
    std::vector<std::string> tags;
    std::int64_t width = 0;   // 0 for audio
    std::int64_t height = 0;  // 0 for audio
    std::optional<std::string> kind;           // "image" or "audio"
    std::optional<std::string> fileExtension;  // lower case, no dot; "png" when absent
    std::optional<double> durationSeconds;     // audio only
    std::optional<std::string> source;
    std::optional<std::string> license;

    static LibraryAsset decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const LibraryAsset&) const = default;

    // The reduced ratio ("16:9"); absent unless both sides are above 0.
    std::optional<std::string> aspectText() const;
};

} // namespace corvane
