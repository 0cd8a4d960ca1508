#pragma once
// Glue shared by the codec files; not part of the public surface.
#include "codecs/ImageDecoder.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corvane::codec {

const ImageCodec& pngCodec();
const ImageCodec& jpegCodec();
const ImageCodec& webpCodec();
const ImageCodec& heifCodec();
const ImageCodec& tiffCodec();
const ImageCodec& gifCodec();
const ImageCodec& bmpCodec();

// The orientation tag (1...8) of an EXIF block: a TIFF structure, optionally
// preceded by "Exif\0\0". 1 when absent or unreadable.
int exifOrientation(std::span<const std::uint8_t> exif);

// Converts straight RGBA pixels from an embedded ICC profile to sRGB in place.
// Does nothing for an unreadable, non-RGB or sRGB profile.
void convertProfileToSrgb(Bitmap& pixels, std::span<const std::uint8_t> iccProfile);

// Turns stored-order pixels upright for an EXIF orientation.
Bitmap applyOrientation(Bitmap pixels, int orientation);

// Opens libheif, which is loaded on first use (HeifLibrary.cpp). Throws
// McpToolError "<what> needs libheif.so.1, which could not be loaded" when it
// cannot be.
void requireHeifLibrary(std::string_view what);
// Likewise for libtiff (TiffLibrary.cpp): "<what> needs libtiff.so.6, ...".
void requireTiffLibrary(std::string_view what);

inline bool fitsDecodeLimit(std::int64_t w, std::int64_t h) { return withinDecodeBudget(w, h); }

} // namespace corvane::codec
