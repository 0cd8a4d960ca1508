/*
 * Reads a GIF held in memory through giflib and turns its first frame into RGBA pixels. A callback
 * feeds giflib from the byte span, and a small owner closes the handle on whichever return is
 * taken. Probing stops after the open, while decoding walks the records up to the first image
 * descriptor, remembering the transparent index met on the way. Failures reported by giflib come
 * back as an empty optional.
 */
#include "codecs/CodecSupport.hpp"

#include <gif_lib.h>

#include <cstring>

namespace corvane::codec {
namespace {

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

// Hands over at most what is left, so the position never passes the end. With 10 bytes left, a
// request for 16 returns 10, and giflib takes the short count as a failed read.
int readProc(GifFileType* gif, GifByteType* out, int length) {
    auto* r = static_cast<MemoryReader*>(gif->UserData);
    if (length <= 0) return 0;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), r->bytes.size() - r->at);
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

struct Gif {
    MemoryReader reader;
    GifFileType* gif = nullptr;
    explicit Gif(std::span<const std::uint8_t> bytes) : reader{bytes} {
        int error = 0;
        // giflib keeps the address of reader, so this object must not be copied or moved while the
        // handle is open. Opening already reads the logical screen, which is where probe gets its
        // size.
        gif = DGifOpen(&reader, readProc, &error);
    }
    ~Gif() {
        int error = 0;
        if (gif) DGifCloseFile(gif, &error);
    }
};

class GifCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::gif; }
    bool sniff(std::span<const std::uint8_t> b) const override {
        return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
    }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        Gif g(bytes);
        if (!g.gif) return std::nullopt;
        ImageInfo info;
        info.format = ImageFormat::gif;
        info.width = g.gif->SWidth;
        info.height = g.gif->SHeight;
        return info;
    }
    // The first frame, laid on a transparent canvas of the logical screen.
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo&) const override {
        Gif g(bytes);
        if (!g.gif || !fitsDecodeLimit(g.gif->SWidth, g.gif->SHeight)) return std::nullopt;
        GifFileType* gif = g.gif;
        int transparent = -1;
        for (;;) {
            GifRecordType type;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR) return std::nullopt;
            if (type == TERMINATE_RECORD_TYPE) return std::nullopt;
            if (type == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* ext = nullptr;
                if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return std::nullopt;
                if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
                    GraphicsControlBlock gcb;
                    if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
                }
                // The remaining sub-blocks must be read up to the end, or the next record type
                // would be taken from the middle of this extension.
                while (ext) {
                    if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return std::nullopt;
                }
                continue;
            }
            if (type != IMAGE_DESC_RECORD_TYPE) continue;
            if (DGifGetImageDesc(gif) == GIF_ERROR) return std::nullopt;
            const GifImageDesc& d = gif->Image;
            // A frame's own colour table takes precedence over the global one.
            const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
            if (!map || d.Width <= 0 || d.Height <= 0 || !fitsDecodeLimit(d.Width, d.Height)) return std::nullopt;
            std::vector<GifPixelType> indices(static_cast<std::size_t>(d.Width) * static_cast<std::size_t>(d.Height));
            if (d.Interlace) {
                // Interlaced rows arrive in four passes: for height 10 they are 0 8, then 4, then
                // 2 6, then 1 3 5 7 9. Writing each at its final place leaves the indices
                // top-down.
                static const int offsets[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = offsets[pass]; y < d.Height; y += steps[pass])
                        if (DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.Width), d.Width) == GIF_ERROR)
                            return std::nullopt;
            } else {
                for (int y = 0; y < d.Height; ++y)
                    if (DGifGetLine(gif, indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(d.Width), d.Width) == GIF_ERROR)
                        return std::nullopt;
            }
            DecodedImage out;
            out.info.format = ImageFormat::gif;
            out.info.width = gif->SWidth > 0 ? gif->SWidth : d.Width;
            out.info.height = gif->SHeight > 0 ? gif->SHeight : d.Height;
            out.info.hasAlpha = transparent >= 0;
            out.pixels = Bitmap(out.info.width, out.info.height);
            for (int y = 0; y < d.Height; ++y)
                for (int x = 0; x < d.Width; ++x) {
                    // The frame may reach past the canvas: with Left 10, Width 20 and a canvas 25
                    // wide, columns 0 to 14 are drawn and the rest skipped.
                    int cx = d.Left + x, cy = d.Top + y;
                    if (cx < 0 || cy < 0 || cx >= out.info.width || cy >= out.info.height) continue;
                    int index = indices[static_cast<std::size_t>(y) * static_cast<std::size_t>(d.Width) + static_cast<std::size_t>(x)];
                    // A palette may have fewer entries than the indices can name, so the bound is
                    // checked before the colour is read.
                    if (index == transparent || index >= map->ColorCount) continue;
                    std::uint8_t* p = out.pixels.at(cx, cy);
                    p[0] = map->Colors[index].Red;
                    p[1] = map->Colors[index].Green;
                    p[2] = map->Colors[index].Blue;
                    p[3] = 255;
                }
            return out;
        }
    }
};

} // namespace

const ImageCodec& gifCodec() {
    static const GifCodec codec;
    return codec;
}

} // namespace corvane::codec
