#pragma once
#include "codecs/ColorProfiles.hpp"

#include <string>

namespace corvane {

struct JpegOptions {
    int quality = 90;  // 1...100
    bool progressive = false;
};

// Encodes the picture as JFIF: alpha is dropped, the density field holds the
// view's DPI, the view's profile goes into APP2 markers. Throws
// std::runtime_error when libjpeg refuses.
std::string encodeJpeg(const RasterView& image, const JpegOptions& options);

} // namespace corvane
