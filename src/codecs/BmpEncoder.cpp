#include "codecs/BmpEncoder.hpp"

#include <cmath>
#include <stdexcept>

#include "codecs/ColorProfiles.hpp"

namespace corvane {

namespace {

void put16(std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

constexpr std::uint32_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 124;  // BITMAPV5HEADER

} // namespace

std::string encodeBmp(const RasterView& image) {
    if (image.width <= 0 || image.height <= 0) throw std::runtime_error("BMP cannot hold an empty image");
    if (image.premultiplied) throw std::runtime_error("BMP takes straight alpha");
    const bool alpha = !image.opaque;
    const std::uint32_t bytesPerPixel = alpha ? 4 : 3;
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(image.width) * bytesPerPixel + 3) / 4 * 4;
    const std::uint64_t pixelBytes = rowBytes * static_cast<std::uint64_t>(image.height);
    // The sRGB profile is what the 'sRGB' tag means, so only others are embedded.
    const bool embed = !image.icc.empty() && image.icc != iccProfileBytes(ColorProfileType::sRGB);
    const std::uint64_t profileBytes = embed ? image.icc.size() : 0;
    const std::uint64_t total = kFileHeader + kInfoHeader + pixelBytes + profileBytes;
    if (total > 0xFFFFFFFFull) throw std::runtime_error("BMP cannot hold an image of this size");
    const std::uint32_t pixelOffset = kFileHeader + kInfoHeader;

    std::string s;
    s.reserve(static_cast<std::size_t>(total));
    s += "BM";
    put32(s, static_cast<std::uint32_t>(total));
    put32(s, 0);
    put32(s, pixelOffset);

    put32(s, kInfoHeader);
    put32(s, static_cast<std::uint32_t>(image.width));
    put32(s, static_cast<std::uint32_t>(image.height));  // positive: bottom-up rows
    put16(s, 1);
    put16(s, bytesPerPixel * 8);
    put32(s, alpha ? 3 : 0);  // BI_BITFIELDS : BI_RGB
    put32(s, static_cast<std::uint32_t>(pixelBytes));
    const auto perMetre = static_cast<std::uint32_t>(std::lround(image.dpi / 0.0254));
    put32(s, perMetre);
    put32(s, perMetre);
    put32(s, 0);
    put32(s, 0);
    put32(s, alpha ? 0x00FF0000u : 0);  // masks: B, G, R, A little-endian in memory
    put32(s, alpha ? 0x0000FF00u : 0);
    put32(s, alpha ? 0x000000FFu : 0);
    put32(s, alpha ? 0xFF000000u : 0);
    if (embed) put32(s, 0x4D424544u);             // 'MBED'
    else if (image.icc.empty()) put32(s, 0);      // LCS_CALIBRATED_RGB with zero endpoints: device RGB
    else put32(s, 0x73524742u);                   // 'sRGB'
    for (int i = 0; i < 9; ++i) put32(s, 0);      // endpoints
    for (int i = 0; i < 3; ++i) put32(s, 0);      // gamma
    put32(s, embed ? 8u : 4u);                    // intent: perceptual images / graphics
    put32(s, embed ? static_cast<std::uint32_t>(kInfoHeader + pixelBytes) : 0);  // from the info header
    put32(s, static_cast<std::uint32_t>(profileBytes));
    put32(s, 0);

    const std::size_t pad = static_cast<std::size_t>(rowBytes - static_cast<std::uint64_t>(image.width) * bytesPerPixel);
    for (int y = image.height - 1; y >= 0; --y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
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
