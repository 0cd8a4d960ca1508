#pragma once
#include "codecs/ColorProfiles.hpp"

#include <string>

namespace corvane {

struct HeifOptions {
    int quality = 90;         // 1...100
    std::string exif;         // TIFF-structured Exif block to attach, may be empty
    std::string xmp;          // XMP packet to attach, may be empty
};

// Encodes an HEVC-coded HEIF file with libheif (x265); the view's profile is
// attached as the image's ICC profile, alpha as an auxiliary image. Throws
// std::runtime_error when there is no HEVC encoder or encoding fails.
std::string encodeHeic(const RasterView& image, const HeifOptions& options);

} // namespace corvane
