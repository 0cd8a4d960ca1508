#pragma once
#include "codecs/ImageDecoder.hpp"

#include <cstdint>
#include <string>

namespace corvane {

// The file's bytes with only its resolution fields set to `dpi` on both axes,
// every pixel and every other field (orientation included) kept: PNG pHYs;
// JPEG the JFIF density when there is a JFIF segment and the Exif resolution;
// TIFF and WebP the Exif resolution; BMP the pixels-per-metre fields. Throws
// std::runtime_error for a format without a field that can be written in
// place (GIF, HEIC) or bytes that do not parse.
std::string withResolution(const std::string& bytes, ImageFormat format, std::int64_t dpi);

} // namespace corvane
