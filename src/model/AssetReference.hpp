#pragma once
#include "base/Record.hpp"
#include "model/Canvas.hpp"

#include <cstdint>
#include <string>

namespace corvane {

// Pixel width and height of an asset. Stored as {"width": w, "height": h};
// read as a map of numbers, so a missing side reads as 0.
struct AssetSize {
    double width = 0;
    double height = 0;

    static AssetSize decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const AssetSize&) const = default;
};

// One image asset of a document. Its pixels live in the bundle as "<id>.png";
// filename and originalName are descriptive only.
struct AssetReference {
    std::string id;
    std::string filename;
    std::string originalName;
    AssetSize size;
    ColorProfileType colorProfile = ColorProfileType::sRGB;
    std::int64_t fileSize = 0;  // bytes

    static AssetReference decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const AssetReference& other) const;
};

} // namespace corvane
