/*
 * Recognises, probes and decodes WebP images from memory. Demuxed opens the container for one call
 * and gives access to its metadata chunks and frames. Probing takes size, alpha and orientation
 * from the container, falling back to the bitstream header when the demuxer refuses the data.
 * Decoding renders the first frame, then applies the colour profile and the orientation found by
 * the probe.
 */
#include "codecs/CodecSupport.hpp"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

namespace corvane::codec {
namespace {

// The demuxer points into the caller's bytes without copying them, so they must outlive this
// object.
struct Demuxed {
    WebPDemuxer* demux = nullptr;
    explicit Demuxed(std::span<const std::uint8_t> bytes) {
        WebPData data{bytes.data(), bytes.size()};
        demux = WebPDemux(&data);
    }
    ~Demuxed() { WebPDemuxDelete(demux); }
    std::vector<std::uint8_t> chunk(const char* fourcc) const {
        std::vector<std::uint8_t> out;
        WebPChunkIterator it;
        // Chunk numbers start at 1, so this takes the first chunk of that name. The bytes are
        // copied out before the iterator is released; a missing chunk gives an empty vector.
        if (demux && WebPDemuxGetChunk(demux, fourcc, 1, &it)) {
            out.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
            WebPDemuxReleaseChunkIterator(&it);
        }
        return out;
    }
};

class WebpCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::webp; }
    bool sniff(std::span<const std::uint8_t> b) const override {
        // Bytes 4 to 7 hold the RIFF size and are not compared.
        return b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0;
    }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        WebPBitstreamFeatures features;
        ImageInfo info;
        info.format = ImageFormat::webp;
        Demuxed d(bytes);
        if (d.demux) {
            info.width = static_cast<int>(WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_WIDTH));
            info.height = static_cast<int>(WebPDemuxGetI(d.demux, WEBP_FF_CANVAS_HEIGHT));
            info.hasAlpha = (WebPDemuxGetI(d.demux, WEBP_FF_FORMAT_FLAGS) & ALPHA_FLAG) != 0;
            auto exif = d.chunk("EXIF");
            if (!exif.empty()) info.orientation = exifOrientation(exif);
            return info;
        }
        // This needs only the start of the bitstream, so it can succeed where the demuxer fails;
        // orientation then keeps its default.
        if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) return std::nullopt;
        info.width = features.width;
        info.height = features.height;
        info.hasAlpha = features.has_alpha;
        return info;
    }
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo& probed) const override {
        DecodedImage out;
        out.info = probed;
        Demuxed d(bytes);
        std::span<const std::uint8_t> frame = bytes;
        WebPIterator it;
        bool haveFrame = false;
        // For an animation this picks frame 1 alone, and the sizes set below are that frame's, not
        // the canvas's.
        if (d.demux && WebPDemuxGetFrame(d.demux, 1, &it)) {
            haveFrame = true;
            frame = {it.fragment.bytes, it.fragment.size};
        }
        int w = 0, h = 0;
        // The limit is checked before the bitmap is allocated.
        bool ok = WebPGetInfo(frame.data(), frame.size(), &w, &h) && fitsDecodeLimit(w, h);
        if (ok) {
            out.pixels = Bitmap(w, h);
            ok = WebPDecodeRGBAInto(frame.data(), frame.size(), out.pixels.pixels.data(), out.pixels.pixels.size(), w * 4) != nullptr;
        }
        // Released here so that both the failure return and the success path are covered.
        if (haveFrame) WebPDemuxReleaseIterator(&it);
        if (!ok) return std::nullopt;
        out.info.width = w;
        out.info.height = h;
        convertProfileToSrgb(out.pixels, d.chunk("ICCP"));
        out.pixels = applyOrientation(std::move(out.pixels), out.info.orientation);
        return out;
    }
};

} // namespace

const ImageCodec& webpCodec() {
    static const WebpCodec codec;
    return codec;
}

} // namespace corvane::codec
