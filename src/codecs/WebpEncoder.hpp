#pragma once
#include "codecs/ColorProfiles.hpp"

#include <string>

namespace corvane {

struct WebpOptions {
    int quality = 90;  // 1...100, lossy only
    bool lossless = false;
};

// Encodes a WebP file; the view's profile goes into an ICCP chunk. Throws
// std::runtime_error when libwebp refuses.
std::string encodeWebp(const RasterView& image, const WebpOptions& options);

} // namespace corvane
