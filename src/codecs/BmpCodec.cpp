/*
 * Reads BMP bytes into rows of red, green, blue and alpha. Both probe and decode start from parse,
 * which turns the header variants into one BmpHeader; probe stops there, while decode goes on to
 * check the layout, load any palette and convert each row. No state is kept between calls, so
 * decode parses the header again. Failure is reported as an empty optional.
 */
#include "codecs/CodecSupport.hpp"

#include <bit>
#include <cstring>

namespace corvane::codec {
namespace {

// Little-endian read without a bounds check: the caller must have made sure that four bytes exist
// at the offset. The cast keeps the top byte from being shifted into the sign bit of an int.
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// After parse, height is not negative and topDown holds the row order. A zero mask means the file
// gave none for that channel.
struct BmpHeader {
    std::uint32_t dataOffset = 0, headerSize = 0, compression = 0, paletteCount = 0;
    std::int64_t width = 0, height = 0;
    int bpp = 0;
    bool topDown = false;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // r, g, b, a
};

std::optional<BmpHeader> parse(std::span<const std::uint8_t> b) {
    if (b.size() < 26 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    BmpHeader h;
    h.dataOffset = u32(b, 10);
    h.headerSize = u32(b, 14);
    // The 12-byte header has 16-bit sizes and its last field ends at byte 26, the minimum length
    // checked above.
    if (h.headerSize == 12) {
        h.width = u16(b, 18);
        h.height = u16(b, 20);
        h.bpp = u16(b, 24);
    } else if (h.headerSize >= 40 && b.size() >= 14 + 40) {
        h.width = static_cast<std::int32_t>(u32(b, 18));
        h.height = static_cast<std::int32_t>(u32(b, 22));
        h.bpp = u16(b, 28);
        h.compression = u32(b, 30);
        h.paletteCount = u32(b, 46);
        if (h.compression == 3 || h.compression == 6) {
            // Masks follow a 40-byte header, or live inside a V2+ header.
            std::size_t at = 14 + 40;
            if (b.size() < at + 12) return std::nullopt;
            h.masks[0] = u32(b, at);
            h.masks[1] = u32(b, at + 4);
            h.masks[2] = u32(b, at + 8);
            // With a plain 40-byte header and compression 3, the bytes after the blue mask are not
            // an alpha mask, so alpha stays 0.
            if ((h.headerSize >= 56 || h.compression == 6) && b.size() >= at + 16) h.masks[3] = u32(b, at + 12);
        }
    } else {
        return std::nullopt;
    }
    // A negative height marks rows stored top first. The 64-bit field lets even -2147483648 be
    // negated without overflow.
    if (h.height < 0) {
        h.topDown = true;
        h.height = -h.height;
    }
    return h;
}

int shiftOf(std::uint32_t mask) { return mask ? std::countr_zero(mask) : 0; }
// Scales a channel of any bit width to 0...255 with rounding. With a 5-bit mask, 16 becomes (16 *
// 255 + 15) / 31 = 132 and 31 becomes 255. The product needs 64 bits for wide masks, and a 32-bit
// mask is handled apart because shifting by 32 is undefined.
std::uint8_t maskedValue(std::uint32_t v, std::uint32_t mask) {
    if (!mask) return 0;
    std::uint32_t bits = static_cast<std::uint32_t>(std::popcount(mask));
    std::uint32_t x = (v & mask) >> shiftOf(mask);
    std::uint32_t maxv = bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<std::uint8_t>((static_cast<std::uint64_t>(x) * 255 + maxv / 2) / maxv);
}

class BmpCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::bmp; }
    bool sniff(std::span<const std::uint8_t> b) const override { return b.size() >= 2 && b[0] == 'B' && b[1] == 'M'; }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        auto h = parse(bytes);
        if (!h) return std::nullopt;
        ImageInfo info;
        info.format = ImageFormat::bmp;
        info.width = static_cast<int>(std::min<std::int64_t>(h->width, 0x7fffffff));
        info.height = static_cast<int>(std::min<std::int64_t>(h->height, 0x7fffffff));
        info.hasAlpha = h->masks[3] != 0;
        return info;
    }
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> b, const ImageInfo& info) const override {
        auto h = parse(b);
        if (!h || !fitsDecodeLimit(h->width, h->height)) return std::nullopt;
        const bool bitfields = h->compression == 3 || h->compression == 6;
        // Masks are accepted only with 16 or 32 bits per pixel, so probe can succeed on a file
        // that decode refuses.
        if (!(h->compression == 0 || (bitfields && (h->bpp == 16 || h->bpp == 32)))) return std::nullopt;
        if (h->bpp != 1 && h->bpp != 4 && h->bpp != 8 && h->bpp != 16 && h->bpp != 24 && h->bpp != 32) return std::nullopt;
        const std::size_t w = static_cast<std::size_t>(h->width), rows = static_cast<std::size_t>(h->height);
        // Rows are padded to a multiple of four bytes: 3 pixels at 24 bits take 9 bytes but a
        // stride of 12.
        const std::size_t stride = (w * static_cast<std::size_t>(h->bpp) + 31) / 32 * 4;
        // The pixel array must be present before anything is allocated.
        if (h->dataOffset > b.size() || (b.size() - h->dataOffset) / stride < rows) return std::nullopt;
        std::vector<std::array<std::uint8_t, 3>> palette;
        if (h->bpp <= 8) {
            // A count of 0 means the full palette for the depth, such as 16 entries at 4 bits.
            // Entries are stored blue first and reordered here.
            std::size_t entries = h->paletteCount ? h->paletteCount : (1u << h->bpp);
            std::size_t entrySize = h->headerSize == 12 ? 3 : 4;
            std::size_t at = 14 + h->headerSize;
            entries = std::min<std::size_t>(entries, 256);
            if (at + entries * entrySize > b.size()) return std::nullopt;
            for (std::size_t i = 0; i < entries; ++i) palette.push_back({b[at + i * entrySize + 2], b[at + i * entrySize + 1], b[at + i * entrySize]});
        }
        std::uint32_t masks[4] = {h->masks[0], h->masks[1], h->masks[2], h->masks[3]};
        // Without masks, 16-bit pixels hold five bits per channel, red highest.
        if (!bitfields && h->bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F, masks[3] = 0;
        DecodedImage out;
        out.info = info;
        out.pixels = Bitmap(static_cast<int>(w), static_cast<int>(rows));
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* src = b.data() + h->dataOffset + r * stride;
            // Bottom-up files store the last row first, so with 10 rows, stored row 0 goes to row
            // 9.
            std::uint8_t* dst = out.pixels.row(static_cast<int>(h->topDown ? r : rows - 1 - r));
            for (std::size_t x = 0; x < w; ++x, dst += 4) {
                dst[3] = 255;
                if (h->bpp <= 8) {
                    std::size_t bit = x * static_cast<std::size_t>(h->bpp);
                    // The leftmost pixel sits in the highest bits: at 4 bits, pixel 0 is shifted
                    // by 4 and pixel 1 by 0. An index beyond a short palette gives black.
                    unsigned index = (src[bit / 8] >> (8 - h->bpp - bit % 8)) & ((1u << h->bpp) - 1);
                    if (index < palette.size()) std::memcpy(dst, palette[index].data(), 3);
                    else dst[0] = dst[1] = dst[2] = 0;
                } else if (h->bpp == 24) {
                    dst[0] = src[x * 3 + 2];
                    dst[1] = src[x * 3 + 1];
                    dst[2] = src[x * 3];
                } else if (h->bpp == 32 && !bitfields) {
                    // The fourth byte is ignored and the pixel stays opaque, matching hasAlpha in
                    // probe, which needs an alpha mask.
                    dst[0] = src[x * 4 + 2];
                    dst[1] = src[x * 4 + 1];
                    dst[2] = src[x * 4];
                } else {
                    std::uint32_t v = h->bpp == 16 ? u16({src, stride}, x * 2) : u32({src, stride}, x * 4);
                    dst[0] = maskedValue(v, masks[0]);
                    dst[1] = maskedValue(v, masks[1]);
                    dst[2] = maskedValue(v, masks[2]);
                    if (masks[3]) dst[3] = maskedValue(v, masks[3]);
                }
            }
        }
        return out;
    }
};

} // namespace

const ImageCodec& bmpCodec() {
    static const BmpCodec codec;
    return codec;
}

} // namespace corvane::codec
