/*
 * Sets the resolution of an encoded image by editing its bytes, without decoding pixels.
 * withResolution picks a path by format: PNG is rebuilt chunk by chunk, BMP fields are overwritten
 * at fixed offsets, and JPEG, TIFF and WebP go through writeExifResolution, JPEG after its JFIF
 * density is patched. Input that fails a format check throws instead of being returned unchanged.
 */
#include "batch/BatchResolution.hpp"

#include "codecs/ImageMetadata.hpp"

#include <zlib.h>

#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

std::uint32_t readBig32(const std::string& b, std::size_t at) {
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

void appendBig32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// An inch is 0.0254 m, so 72 dpi gives 2834.6 and is stored as 2835.
std::uint32_t pixelsPerMetre(std::int64_t dpi) { return static_cast<std::uint32_t>(std::lround(double(dpi) / 0.0254)); }

// Every chunk kept in order; the pHYs chunk replaced, or added right after IHDR.
std::string pngWithResolution(const std::string& png, std::int64_t dpi) {
    if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG file");
    std::string chunk;
    appendBig32(chunk, 9);
    chunk += "pHYs";
    appendBig32(chunk, pixelsPerMetre(dpi));
    appendBig32(chunk, pixelsPerMetre(dpi));
    chunk.push_back(1);  // unit: metre
    // The checksum covers the 4 type bytes and 9 data bytes, 13 in all, but not the length field,
    // hence the offset of 4.
    appendBig32(chunk, static_cast<std::uint32_t>(
                           ::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(chunk.data() + 4), 13)));
    std::string out = png.substr(0, 8);
    std::size_t at = 8;
    bool placed = false;
    while (at + 12 <= png.size()) {
        std::uint32_t length = readBig32(png, at);
        // The loop condition guarantees 12 bytes for length, type and checksum, so this
        // subtraction cannot wrap below zero.
        if (length > png.size() - at - 12) throw std::runtime_error("truncated PNG chunk");
        std::string type = png.substr(at + 4, 4);
        std::size_t total = 12 + length;
        if (type != "pHYs") out.append(png, at, total);
        if (type == "IHDR") {
            out += chunk;
            placed = true;
        }
        at += total;
        if (type == "IEND") break;
    }
    if (!placed) throw std::runtime_error("PNG file without a header chunk");
    return out;
}

// The JFIF APP0 density, written in place when the file has that segment.
void patchJfifDensity(std::string& jpeg, std::int64_t dpi) {
    if (jpeg.size() < 20 || std::uint8_t(jpeg[0]) != 0xFF || std::uint8_t(jpeg[1]) != 0xD8) throw std::runtime_error("not a JPEG file");
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && std::uint8_t(jpeg[at]) == 0xFF) {
        std::uint8_t marker = std::uint8_t(jpeg[at + 1]);
        if (marker == 0xDA || marker == 0xD9) return;  // image data: no more headers
        std::size_t length = (std::size_t(std::uint8_t(jpeg[at + 2])) << 8) | std::uint8_t(jpeg[at + 3]);
        // The segment length counts its own two bytes but not the marker, so 16 is enough to cover
        // the density bytes written below. The explicit 5 keeps the closing NUL in the compared
        // string.
        if (marker == 0xE0 && length >= 16 && at + 2 + length <= jpeg.size() && jpeg.compare(at + 4, 5, std::string("JFIF\0", 5)) == 0) {
            // The field is 16 bits wide, so larger values are capped; 300 is written as bytes 1
            // and 44, high byte first.
            const std::uint16_t d = static_cast<std::uint16_t>(std::min<std::int64_t>(dpi, 65535));
            jpeg[at + 11] = 1;  // dots per inch
            jpeg[at + 12] = static_cast<char>(d >> 8), jpeg[at + 13] = static_cast<char>(d & 0xFF);
            jpeg[at + 14] = static_cast<char>(d >> 8), jpeg[at + 15] = static_cast<char>(d & 0xFF);
            return;
        }
        at += 2 + length;
    }
}

std::string bmpWithResolution(std::string bmp, std::int64_t dpi) {
    if (bmp.size() < 54 || bmp.compare(0, 2, "BM") != 0) throw std::runtime_error("not a BMP file");
    const std::uint32_t header = std::uint32_t(std::uint8_t(bmp[14])) | (std::uint32_t(std::uint8_t(bmp[15])) << 8);
    if (header < 40) throw std::runtime_error("a BMP core header has no resolution fields");
    const std::uint32_t ppm = pixelsPerMetre(dpi);
    // Both axes get the same value, low byte first: 2835 is 0x0B13, stored as hex 13 0B 00 00.
    for (std::size_t field : {std::size_t{38}, std::size_t{42}})
        for (std::size_t i = 0; i < 4; ++i) bmp[field + i] = static_cast<char>((ppm >> (8 * i)) & 0xFF);
    return bmp;
}

} // namespace

std::string withResolution(const std::string& bytes, ImageFormat format, std::int64_t dpi) {
    switch (format) {
    case ImageFormat::png: return pngWithResolution(bytes, dpi);
    case ImageFormat::jpeg: {
        // A JPEG can state its resolution in both JFIF and Exif, so both are set to keep them from
        // disagreeing. The copy is needed because the JFIF patch writes in place.
        std::string jpeg = bytes;
        patchJfifDensity(jpeg, dpi);
        return writeExifResolution(jpeg, dpi);
    }
    case ImageFormat::tiff:
    case ImageFormat::webp: return writeExifResolution(bytes, dpi);
    case ImageFormat::bmp: return bmpWithResolution(bytes, dpi);
    case ImageFormat::gif: throw std::runtime_error("GIF files have no resolution field");
    case ImageFormat::heic: throw std::runtime_error("HEIC files have no resolution field that can be written in place");
    }
    throw std::runtime_error("unknown format");
}

} // namespace corvane
