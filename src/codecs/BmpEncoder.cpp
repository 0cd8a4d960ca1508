/*
 * Writes a whole BMP file into one string, front to back: file header, V5 info header, bottom-up
 * pixel rows, then a profile if one is embedded. The sizes and offsets are worked out first,
 * because the headers that carry them are written before the data they describe. Input is RGBA
 * with straight alpha; an empty or premultiplied picture throws.
 */
#include "codecs/BmpEncoder.hpp"

#include <cmath>
#include <stdexcept>

#include "codecs/ColorProfiles.hpp"
#include "codecs/LittleEndian.hpp"

namespace corvane {

namespace {

constexpr std::uint32_t kFileHeader = 14;
// The fields written from the header size to the last reserved word must add up to this: 40 bytes
// of basic fields, 16 of masks, 4 of colour space, 48 of endpoints and gamma, 16 at the end.
constexpr std::uint32_t kInfoHeader = 124;  // BITMAPV5HEADER

} // namespace

std::string encodeBmp(const RasterView& image) {
    if (image.width <= 0 || image.height <= 0) throw std::runtime_error("BMP cannot hold an empty image");
    if (image.premultiplied) throw std::runtime_error("BMP takes straight alpha");
    const bool alpha = !image.opaque;
    const std::uint32_t bytesPerPixel = alpha ? 4 : 3;
    // Rows are padded to a multiple of 4 bytes: 5 opaque pixels take 15 bytes, and (15 + 3) / 4 *
    // 4 gives 16.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(image.width) * bytesPerPixel + 3) / 4 * 4;
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(image.height);
    // The sRGB profile is what the 'sRGB' tag means, so only others are embedded.
    const bool embed = !image.icc.empty() && image.icc != iccProfileBytes(ColorProfileType::sRGB);
    const std::uint64_t profileBytes = embed ? image.icc.size() : 0;
    const std::uint64_t total = kFileHeader + kInfoHeader + pixelBytes + profileBytes;
    // Checked in 64 bits before the casts below, which would otherwise cut the sizes down
    // silently.
    if (total > 0xFFFFFFFFull) throw std::runtime_error("BMP cannot hold an image of this size");
    const std::uint32_t pixelOffset = kFileHeader + kInfoHeader;

    std::string s;
    s.reserve(static_cast<std::size_t>(total));
    s += "BM";
    appendLittleEndian32(s, static_cast<std::uint32_t>(total));
    appendLittleEndian32(s, 0);
    appendLittleEndian32(s, pixelOffset);

    appendLittleEndian32(s, kInfoHeader);
    appendLittleEndian32(s, static_cast<std::uint32_t>(image.width));
    appendLittleEndian32(s, static_cast<std::uint32_t>(image.height));  // positive: bottom-up rows
    appendLittleEndian16(s, 1);
    appendLittleEndian16(s, bytesPerPixel * 8);
    appendLittleEndian32(s, alpha ? 3 : 0);  // BI_BITFIELDS : BI_RGB
    appendLittleEndian32(s, static_cast<std::uint32_t>(pixelBytes));
    // Dots per inch to dots per metre: 72 / 0.0254 is 2834.6, written as 2835.
    const auto perMetre = static_cast<std::uint32_t>(std::lround(image.dpi / 0.0254));
    appendLittleEndian32(s, perMetre);
    appendLittleEndian32(s, perMetre);
    appendLittleEndian32(s, 0);
    appendLittleEndian32(s, 0);
    appendLittleEndian32(s, alpha ? 0x00FF0000u : 0);  // masks: B, G, R, A little-endian in memory
    appendLittleEndian32(s, alpha ? 0x0000FF00u : 0);
    appendLittleEndian32(s, alpha ? 0x000000FFu : 0);
    appendLittleEndian32(s, alpha ? 0xFF000000u : 0);
    if (embed) appendLittleEndian32(s, 0x4D424544u);             // 'MBED'
    else if (image.icc.empty()) appendLittleEndian32(s, 0);      // LCS_CALIBRATED_RGB with zero endpoints: device RGB
    else appendLittleEndian32(s, 0x73524742u);                   // 'sRGB'
    for (int i = 0; i < 9; ++i) appendLittleEndian32(s, 0);      // endpoints
    for (int i = 0; i < 3; ++i) appendLittleEndian32(s, 0);      // gamma
    appendLittleEndian32(s, embed ? 8u : 4u);                    // intent: perceptual images / graphics
    // The profile starts at pixelOffset + pixelBytes in the file; this field leaves out the 14
    // bytes of file header.
    appendLittleEndian32(s, embed ? static_cast<std::uint32_t>(kInfoHeader + pixelBytes) : 0);  // from the info header
    appendLittleEndian32(s, static_cast<std::uint32_t>(profileBytes));
    appendLittleEndian32(s, 0);

    const std::size_t pad = static_cast<std::size_t>(rowBytes - static_cast<std::uint64_t>(image.width) * bytesPerPixel);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            // The source has 4 bytes per pixel even when alpha is dropped, so the step does not
            // depend on bytesPerPixel.
            const std::uint8_t* px = row + 4 * x;
            s.push_back(static_cast<char>(px[2]));
            s.push_back(static_cast<char>(px[1]));
            s.push_back(static_cast<char>(px[0]));
            if (alpha) s.push_back(static_cast<char>(px[3]));
        }
        s.append(pad, '\0');
    }
    if (embed) s.append(image.icc);
    return s;
}

} // namespace corvane
