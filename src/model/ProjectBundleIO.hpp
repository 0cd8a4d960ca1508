#pragma once
#include "model/Project.hpp"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// Reading and writing of a document bundle: a folder "<name>.corvane" holding
// "manifest.json" (the Project), "assets/<asset id>.png" (the asset payloads,
// bytes as given) and an empty "thumbnails" folder. There is no cache: every
// call reads the whole bundle, and every save rewrites it whole.
namespace ProjectBundleIO {

inline constexpr std::string_view supportedVersion = "1.0";

// What a read gives and a write takes.
struct Contents {
    Project project;
    // Asset id → stored bytes. On reading: every regular file of "assets",
    // keyed by its name without the last extension.
    std::map<std::string, std::string> assetPayloads;

    bool operator==(const Contents&) const = default;
};

// The bundle as it will be written, built in memory before anything touches the disk.
struct BundleFiles {
    std::string manifest;                                     // manifest.json
    std::vector<std::pair<std::string, std::string>> assets;  // file name in "assets" → bytes
};

// Encodes the manifest and picks the payloads to store: an asset is stored when
// the project lists it, some image layer (at any depth) shows it, and a payload
// is given for it. Throws RecordError for a number that is not finite, or for a
// stored asset whose id is not a single file name.
BundleFiles makeBundleFiles(const Contents& contents);

// Writes the bundle at `bundle`, replacing whatever is there as a whole: until
// the new folder is complete the old one stays as it was, and a failure at any
// point leaves it so. Throws the encoder's RecordError or the file system's
// std::system_error / std::filesystem::filesystem_error.
void write(const Contents& contents, const std::filesystem::path& bundle);

// Reads the bundle folder at `bundle`. Throws CorvaneError documentCorrupted
// ("Missing manifest.json") when it is not a folder with a regular manifest
// file, versionMismatch when the manifest's version is numerically newer than
// "1.0", RecordError when the manifest is not JSON or not a valid Project, and
// std::system_error when a file cannot be read.
// Neither the bundle folder nor any file in it is followed when it is a
// symbolic link; a file past its size cap, or a canvas over the limits of
// canvasSizeProblem (McpToolError with its words), is refused too.
Contents read(const std::filesystem::path& bundle);

// Only the manifest, checked as `read` checks it (for listings).
Project readManifest(const std::filesystem::path& bundle);

// Compares version texts: runs of digits by numeric value, other characters one
// by one, a text that runs out first is the smaller. Negative, zero or positive.
int compareVersions(std::string_view a, std::string_view b);

} // namespace ProjectBundleIO

} // namespace corvane
