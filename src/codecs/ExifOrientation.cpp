/*
 * Reads the orientation tag from raw EXIF bytes and, separately, moves pixels to their upright
 * places. Damaged input ends in orientation 1, which applyOrientation returns unchanged.
 */
#include "codecs/CodecSupport.hpp"

#include <cstring>

namespace corvane::codec {

int exifOrientation(std::span<const std::uint8_t> exif) {
    std::size_t base = 0;
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) base = 6;
    auto data = exif.subspan(base);
    if (data.size() < 8) return 1;
    bool little;
    if (data[0] == 'I' && data[1] == 'I')
        little = true;
    else if (data[0] == 'M' && data[1] == 'M')
        little = false;
    else
        return 1;
    // Neither reader checks bounds; the size tests before each use must cover the bytes read.
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? data[at] | (data[at + 1] << 8) : (data[at] << 8) | data[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? data[at] | (data[at + 1] << 8) | (data[at + 2] << 16) | (std::uint32_t(data[at + 3]) << 24)
                      : (std::uint32_t(data[at]) << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
    };
    if (u16(2) != 42) return 1;
    std::size_t ifd = u32(4);
    if (ifd + 2 > data.size()) return 1;
    std::size_t count = u16(ifd);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = ifd + 2 + i * 12;
        // The count comes from the file, so each 12-byte entry is checked before it is read.
        if (entry + 12 > data.size()) return 1;
        if (u16(entry) == 0x0112) {
            // The value is a 16-bit number at the start of the entry's 4-byte value field, after
            // tag, type and count.
            std::uint32_t value = u16(entry + 8);
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
        }
    }
    return 1;
}

Bitmap applyOrientation(Bitmap src, int orientation) {
    if (orientation < 2 || orientation > 8 || src.empty()) return src;
    const int w = src.width, h = src.height;
    const bool swap = orientation >= 5;
    // Orientations 5 to 8 exchange the sides. For 6, a 4x3 picture becomes 3x4 and stored pixel
    // (0, 0) lands at (2, 0), the top right corner.
    Bitmap out(swap ? h : w, swap ? w : h);
    // For each stored pixel (x, y), where it lands in the upright picture.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int ux = x, uy = y;
            switch (orientation) {
            case 2: ux = w - 1 - x; uy = y; break;
            case 3: ux = w - 1 - x; uy = h - 1 - y; break;
            case 4: ux = x; uy = h - 1 - y; break;
            case 5: ux = y; uy = x; break;
            case 6: ux = h - 1 - y; uy = x; break;
            case 7: ux = h - 1 - y; uy = w - 1 - x; break;
            case 8: ux = y; uy = w - 1 - x; break;
            default: break;
            }
            std::memcpy(out.at(ux, uy), src.at(x, y), 4);
        }
    return out;
}

} // namespace corvane::codec
