#include "codecs/CodecSupport.hpp"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <optional>

namespace corvane::codec {
namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->at + length > r->bytes.size()) png_error(png, "truncated");
    std::memcpy(out, r->bytes.data() + r->at, length);
    r->at += length;
}

void quiet(png_structp, png_const_charp) {}
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

std::uint32_t be32(const std::uint8_t* p) { return (std::uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The header read straight from the chunks, so that a file that is nothing
// but a header (a decompression bomb) still reports its size.
std::optional<ImageInfo> probeChunks(std::span<const std::uint8_t> b) {
    if (b.size() < 8 + 8 + 13 || std::memcmp(b.data() + 12, "IHDR", 4) != 0 || be32(b.data() + 8) != 13) return std::nullopt;
    ImageInfo info;
    info.format = ImageFormat::png;
    info.width = static_cast<int>(std::min<std::uint32_t>(be32(b.data() + 16), 0x7fffffff));
    info.height = static_cast<int>(std::min<std::uint32_t>(be32(b.data() + 20), 0x7fffffff));
    info.hasAlpha = (b[25] & 4) != 0;
    std::size_t at = 8;
    while (at + 8 <= b.size()) {
        std::size_t length = be32(b.data() + at);
        const std::uint8_t* type = b.data() + at + 4;
        if (length > b.size() - at - 8) break;
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
        if (std::memcmp(type, "tRNS", 4) == 0) info.hasAlpha = true;
        if (std::memcmp(type, "eXIf", 4) == 0) info.orientation = exifOrientation({b.data() + at + 8, length});
        at += 12 + length;
    }
    return info;
}

struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader source;
    explicit Reader(std::span<const std::uint8_t> bytes) : source{bytes} {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
        if (png) info = png_create_info_struct(png);
        if (info) {
            png_set_read_fn(png, &source, readFromMemory);
            // Dimensions are checked by us before any row buffer exists.
            png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        }
    }
    ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    bool ok() const { return png && info; }
};

// Reads the header chunks; false on a libpng error. Like readPixels, it holds
// no object with a destructor across libpng's longjmp.
bool readHeader(Reader& r, ImageInfo& out, std::vector<std::uint8_t>& icc) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    out.format = ImageFormat::png;
    out.width = static_cast<int>(std::min<png_uint_32>(png_get_image_width(r.png, r.info), 0x7fffffff));
    out.height = static_cast<int>(std::min<png_uint_32>(png_get_image_height(r.png, r.info), 0x7fffffff));
    int type = png_get_color_type(r.png, r.info);
    out.hasAlpha = (type & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png, r.info, PNG_INFO_tRNS);
#ifdef PNG_eXIf_SUPPORTED
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(r.png, r.info, &exifLength, &exif) && exif)
        out.orientation = exifOrientation({exif, exifLength});
#endif
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileLength = 0;
    if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &profileLength) && profile)
        icc.assign(profile, profile + profileLength);
    return true;
}

// libpng leaves through longjmp on bad data, past every frame up to the
// setjmp: no object with a destructor may live in this function, so the row
// pointers come from the caller.
bool readPixels(Reader& r, Bitmap& pixels, png_bytep* rows) {
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_set_expand(r.png);
    // Sixteen bits become eight by exact rounding (v × 255 / 65535), as an
    // 8-bit reader sees them; dropping the low byte would darken most
    // pixels by a level, and every rewrite of the asset would show it.
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != static_cast<std::size_t>(pixels.width) * 4) return false;
    png_read_image(r.png, rows);
    return true;
}

class PngCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::png; }
    bool sniff(std::span<const std::uint8_t> b) const override { return b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0; }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        return probeChunks(bytes);
    }
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo&) const override {
        Reader r(bytes);
        DecodedImage out;
        std::vector<std::uint8_t> icc;
        if (!r.ok() || !readHeader(r, out.info, icc) || !fitsDecodeLimit(out.info.width, out.info.height)) return std::nullopt;
        out.pixels = Bitmap(out.info.width, out.info.height);
        std::vector<png_bytep> rows(static_cast<std::size_t>(out.pixels.height));
        for (int y = 0; y < out.pixels.height; ++y) rows[static_cast<std::size_t>(y)] = out.pixels.row(y);
        if (!readPixels(r, out.pixels, rows.data())) return std::nullopt;
        convertProfileToSrgb(out.pixels, icc);
        out.pixels = applyOrientation(std::move(out.pixels), out.info.orientation);
        return out;
    }
};

} // namespace

const ImageCodec& pngCodec() {
    static const PngCodec codec;
    return codec;
}

} // namespace corvane::codec
