#pragma once
#include "codecs/ColorProfiles.hpp"

#include <optional>
#include <string>

namespace corvane {

struct TiffOptions {
    // The Compression tag value (1 none, 5 LZW, 7 JPEG); none leaves the
    // data uncompressed, the TIFF default.
    std::optional<int> compression;
};

// Encodes a baseline RGB(A) TIFF with resolution tags and the view's ICC
// profile. Throws std::runtime_error when libtiff refuses.
std::string encodeTiff(const RasterView& image, const TiffOptions& options);

} // namespace corvane
