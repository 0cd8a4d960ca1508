/*
 * Recognises and decodes HEIF images through libheif, giving RGBA bitmaps. Both probe and decode
 * parse the bytes afresh through Context, which runs the container check before libheif sees the
 * data, and both give nullopt when it ends without a primary image. decode then copies the pixels
 * row by row and converts them to sRGB when the image carries a readable ICC profile.
 */
#include "codecs/CodecSupport.hpp"
#include "codecs/HeifContainer.hpp"

#include <libheif/heif.h>

#include <cstring>

namespace corvane::codec {
namespace {

// Holds the libheif objects for one call. A failure at any step leaves handle null, so callers
// need test nothing else.
struct Context {
    heif_context* ctx = heif_context_alloc();
    heif_image_handle* handle = nullptr;
    explicit Context(std::span<const std::uint8_t> bytes) {
        // libheif allocates what the boxes declare; an impossible box tree
        // never reaches it.
        if (!ctx || heifContainerProblem(bytes)) return;
        // libheif keeps pointing into bytes, so the caller's buffer has to outlive this object.
        heif_error e = heif_context_read_from_memory_without_copy(ctx, bytes.data(), bytes.size(), nullptr);
        if (e.code != heif_error_Ok) return;
        if (heif_context_get_primary_image_handle(ctx, &handle).code != heif_error_Ok) handle = nullptr;
    }
    ~Context() {
        // The handle belongs to the context, so it goes first.
        if (handle) heif_image_handle_release(handle);
        if (ctx) heif_context_free(ctx);
    }
};

class HeifCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::heic; }
    bool sniff(std::span<const std::uint8_t> b) const override {
        // The first 12 bytes are a 4-byte box size, the type "ftyp" and the major brand;
        // compatible brands further on are not looked at.
        if (b.size() < 12 || std::memcmp(b.data() + 4, "ftyp", 4) != 0) return false;
        for (const char* brand : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1", "avif"})
            if (std::memcmp(b.data() + 8, brand, 4) == 0) return true;
        return false;
    }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        Context c(bytes);
        if (!c.handle) return std::nullopt;
        ImageInfo info;
        info.format = ImageFormat::heic;
        // The container's rotation and mirroring are applied by libheif on
        // decode, and the size reported here is already the displayed one.
        info.width = heif_image_handle_get_width(c.handle);
        info.height = heif_image_handle_get_height(c.handle);
        info.hasAlpha = heif_image_handle_has_alpha_channel(c.handle);
        return info;
    }
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo& probed) const override {
        Context c(bytes);
        if (!c.handle) return std::nullopt;
        heif_image* img = nullptr;
        if (heif_decode_image(c.handle, &img, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code != heif_error_Ok)
            return std::nullopt;
        int stride = 0;
        const std::uint8_t* data = heif_image_get_plane_readonly(img, heif_channel_interleaved, &stride);
        int w = heif_image_get_width(img, heif_channel_interleaved), h = heif_image_get_height(img, heif_channel_interleaved);
        std::optional<DecodedImage> out;
        // When a test fails out stays empty, yet control still reaches the release of img below.
        if (data && fitsDecodeLimit(w, h) && stride >= w * 4) {
            out.emplace();
            out->info = probed;
            // The decoded size replaces the probed one, so info agrees with the bitmap.
            out->info.width = w;
            out->info.height = h;
            out->pixels = Bitmap(w, h);
            // Rows may be padded: with w = 5 and a stride of 32, 20 bytes are copied and row 2
            // starts at byte 64.
            for (int y = 0; y < h; ++y) std::memcpy(out->pixels.row(y), data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), static_cast<std::size_t>(w) * 4);
            std::size_t iccSize = heif_image_handle_get_raw_color_profile_size(c.handle);
            // A profile of 64 MiB or more is ignored before its buffer is allocated, and the
            // pixels stay as decoded.
            if (iccSize > 0 && iccSize < (64u << 20)) {
                std::vector<std::uint8_t> icc(iccSize);
                if (heif_image_handle_get_raw_color_profile(c.handle, icc.data()).code == heif_error_Ok)
                    convertProfileToSrgb(out->pixels, icc);
            }
        }
        heif_image_release(img);
        return out;
    }
};

} // namespace

const ImageCodec& heifCodec() {
    static const HeifCodec codec;
    return codec;
}

} // namespace corvane::codec
