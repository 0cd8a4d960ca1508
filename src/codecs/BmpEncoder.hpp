#pragma once
#include "codecs/ColorProfiles.hpp"

#include <string>

namespace corvane {

// Encodes a bottom-up BMP with a BITMAPV5HEADER: 24-bit for opaque pictures,
// 32-bit with an alpha mask otherwise; resolution in pixels per metre; the
// sRGB colour-space tag, or the view's profile embedded after the pixels.
std::string encodeBmp(const RasterView& image);

} // namespace corvane
