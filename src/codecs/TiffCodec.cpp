/*
 * Recognises, probes and decodes TIFF images held in memory, giving libtiff callbacks over a byte
 * span instead of a file on disk. A Tiff object opens a handle for the length of one call and
 * closes it on scope exit. Probing and decoding both read the tags through header(); decoding then
 * checks the size limit, has libtiff render RGBA pixels, undoes associated alpha, converts the
 * colour profile and applies the orientation last. Failures come back as an empty optional.
 */
#include "codecs/CodecSupport.hpp"

#include <tiffio.h>

#include <cstring>

namespace corvane::codec {
namespace {

struct MemoryFile {
    std::span<const std::uint8_t> bytes;
    toff_t at = 0;
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemoryFile*>(h);
    if (size < 0 || f->at >= f->bytes.size()) return 0;
    // Cuts the read short at the end of the data: with 10 bytes, at = 8 and size = 4, two bytes
    // are copied.
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), f->bytes.size() - f->at);
    std::memcpy(buf, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<tmsize_t>(n);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    toff_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->bytes.size();
    // toff_t is unsigned, so a backward seek arrives as a wrapped value and this addition wraps it
    // back. The result may lie past the end, where readProc reports zero bytes.
    f->at = base + off;
    return f->at;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// libtiff keeps the address of file, so an object must stay where it was built, and the viewed
// bytes must outlive it.
struct Tiff {
    MemoryFile file;
    TIFF* tif = nullptr;
    explicit Tiff(std::span<const std::uint8_t> bytes) : file{bytes} {
        // Both handlers are process-wide settings in libtiff, not settings of this one handle.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        tif = TIFFClientOpen("memory", "rm", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc);
    }
    ~Tiff() {
        if (tif) TIFFClose(tif);
    }
};

bool header(TIFF* tif, ImageInfo& info) {
    std::uint32_t w = 0, h = 0;
    std::uint16_t orientation = 1, samples = 1, extra = 0;
    std::uint16_t* extraTypes = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
    info.format = ImageFormat::tiff;
    // Clamped before the cast, so a stored width of 3000000000 becomes 2147483647 instead of a
    // negative number. Both sizes are as stored, before orientation.
    info.width = static_cast<int>(std::min<std::uint32_t>(w, 0x7fffffff));
    info.height = static_cast<int>(std::min<std::uint32_t>(h, 0x7fffffff));
    info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    info.hasAlpha = extra > 0;
    return true;
}

class TiffCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::tiff; }
    bool sniff(std::span<const std::uint8_t> b) const override {
        return b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) || (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42));
    }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        Tiff t(bytes);
        ImageInfo info;
        if (!t.tif || !header(t.tif, info)) return std::nullopt;
        return info;
    }
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo&) const override {
        Tiff t(bytes);
        DecodedImage out;
        if (!t.tif || !header(t.tif, out.info) || !fitsDecodeLimit(out.info.width, out.info.height)) return std::nullopt;
        char message[1024] = {0};
        TIFFRGBAImage img;
        // The 0 tells libtiff not to stop at read errors in the image data, so a damaged file may
        // still give a picture.
        if (!TIFFRGBAImageOK(t.tif, message) || !TIFFRGBAImageBegin(&img, t.tif, 0, message)) return std::nullopt;
        // Ask for the stored row order; orientation is applied below like for
        // every other format.
        img.req_orientation = img.orientation;
        out.pixels = Bitmap(out.info.width, out.info.height);
        int ok = TIFFRGBAImageGet(&img, reinterpret_cast<std::uint32_t*>(out.pixels.pixels.data()), static_cast<std::uint32_t>(out.info.width),
                                  static_cast<std::uint32_t>(out.info.height));
        const bool associated = img.alpha == EXTRASAMPLE_ASSOCALPHA;
        TIFFRGBAImageEnd(&img);
        if (!ok) return std::nullopt;
        // The packed ABGR words are R, G, B, A bytes on a little-endian machine.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "RGBA byte order assumes little-endian");
        if (associated) {
            for (std::size_t i = 0; i < out.pixels.pixels.size(); i += 4) {
                std::uint8_t* p = out.pixels.pixels.data() + i;
                if (p[3] == 0 || p[3] == 255) continue;
                // Divides the colour by alpha, rounding to nearest: 64 at alpha 128 gives (16320 +
                // 64) / 128 = 128. Alpha 0 would divide by zero and 255 changes nothing, hence the
                // skip above.
                for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + p[3] / 2) / p[3]));
            }
        }
        std::uint32_t iccLength = 0;
        void* icc = nullptr;
        // The profile bytes belong to the TIFF handle, which stays open until decode returns.
        if (TIFFGetField(t.tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc)
            convertProfileToSrgb(out.pixels, {static_cast<const std::uint8_t*>(icc), iccLength});
        out.pixels = applyOrientation(std::move(out.pixels), out.info.orientation);
        return out;
    }
};

} // namespace

const ImageCodec& tiffCodec() {
    static const TiffCodec codec;
    return codec;
}

} // namespace corvane::codec
