/*
 * Decodes JPEG files with libjpeg into upright RGBA pixels. Each probe or decode sets up its own
 * Decompressor, runs readHeader and, for pixels, readPixels on that same object, then converts the
 * colours and applies the orientation. Errors in those two steps do not return through libjpeg:
 * they jump back to the setjmp of the helper in progress, which then reports false.
 */
#include "codecs/CodecSupport.hpp"

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

namespace corvane::codec {
namespace {

// `base` must stay the first member: libjpeg hands back a pointer to it, and onError casts that to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void onError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
// Drops libjpeg's warnings and traces, so damage it can decode past does not fail the picture.
void onMessage(j_common_ptr, int) {}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    Decompressor() {
        // The error manager has to be in place before jpeg_create_decompress, which may already
        // report through it.
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = onError;
        err.base.emit_message = onMessage;
        jpeg_create_decompress(&cinfo);
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
};

struct Header {
    ImageInfo info;
    std::vector<std::uint8_t> icc;
    bool cmyk = false;
};

// jpeg_read_header plus the APP1 (EXIF) and APP2 (ICC) markers.
bool readHeader(Decompressor& d, std::span<const std::uint8_t> bytes, Header& h) {
    // A jump runs no destructors, so the objects that own memory are held by the caller and
    // released there.
    if (setjmp(d.err.jump)) return false;
    jpeg_mem_src(&d.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    // Markers must be requested before the header is read; libjpeg skips those it was not told to
    // keep.
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
    h.info.format = ImageFormat::jpeg;
    h.info.width = static_cast<int>(std::min<JDIMENSION>(d.cinfo.image_width, 0x7fffffff));
    h.info.height = static_cast<int>(std::min<JDIMENSION>(d.cinfo.image_height, 0x7fffffff));
    // APP1 also carries other data such as XMP, so the Exif prefix decides, and the first match
    // wins.
    for (jpeg_saved_marker_ptr m = d.cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
            h.info.orientation = exifOrientation({m->data, m->data_length});
            break;
        }
    JOCTET* icc = nullptr;
    unsigned int iccLength = 0;
    // A large profile may be split over several APP2 markers. libjpeg joins them into a malloc'd
    // buffer, which has to be freed here.
    if (jpeg_read_icc_profile(&d.cinfo, &icc, &iccLength) && icc) {
        h.icc.assign(icc, icc + iccLength);
        std::free(icc);
    }
    h.cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
    return true;
}

// Decodes at eighths/8 of the full size (1...8): the inverse DCT then skips
// the detail a smaller picture cannot show.
bool readPixels(Decompressor& d, const Header& h, int eighths, Bitmap& out) {
    // Set again because the jump point from readHeader ended when that function returned.
    if (setjmp(d.err.jump)) return false;
    // libjpeg does not convert CMYK to RGB, so it is read as it is and converted by the caller.
    // Both layouts take 4 bytes per pixel and fit the same bitmap.
    d.cinfo.out_color_space = h.cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    d.cinfo.scale_num = static_cast<unsigned>(eighths);
    d.cinfo.scale_denom = 8;
    // Gives the output size before decoding starts, so the bitmap can be checked and allocated
    // first. Sizes round up: 1001 pixels at 3/8 give 376.
    jpeg_calc_output_dimensions(&d.cinfo);
    const int w = static_cast<int>(d.cinfo.output_width), hgt = static_cast<int>(d.cinfo.output_height);
    if (!fitsDecodeLimit(w, hgt)) return false;
    out = Bitmap(w, hgt);
    jpeg_start_decompress(&d.cinfo);
    if (static_cast<int>(d.cinfo.output_width) != out.width || static_cast<int>(d.cinfo.output_height) != out.height) return false;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        JSAMPROW row = out.row(static_cast<int>(d.cinfo.output_scanline));
        jpeg_read_scanlines(&d.cinfo, &row, 1);
    }
    jpeg_finish_decompress(&d.cinfo);
    return true;
}

// The smallest eighths of the full size (1...8) that keep `scale` of it.
int eighthsFor(double scale) {
    if (!std::isfinite(scale) || scale >= 1) return 8;
    // Rounds up so the result never falls noticeably below the request: 0.3 * 8 = 2.4 gives 3, and
    // 0.01 gives 1. The small subtraction keeps a value a hair above 3 from becoming 4.
    return std::clamp(static_cast<int>(std::ceil(scale * 8 - 1e-9)), 1, 8);
}

class JpegCodec final : public ImageCodec {
public:
    ImageFormat format() const override { return ImageFormat::jpeg; }
    bool sniff(std::span<const std::uint8_t> b) const override { return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF; }
    std::optional<ImageInfo> probe(std::span<const std::uint8_t> bytes) const override {
        Decompressor d;
        Header h;
        if (!readHeader(d, bytes, h)) return std::nullopt;
        return h.info;
    }
    std::optional<DecodedImage> decode(std::span<const std::uint8_t> bytes, const ImageInfo& info) const override {
        return decodeReduced(bytes, info, 1);
    }
    double reducedScale(double scale) const override { return eighthsFor(scale) / 8.0; }
    std::optional<DecodedImage> decodeReduced(std::span<const std::uint8_t> bytes, const ImageInfo&,
                                              double scale) const override {
        Decompressor d;
        Header h;
        // The limit applies to the full size, even when a reduced decode would fit.
        if (!readHeader(d, bytes, h) || !fitsDecodeLimit(h.info.width, h.info.height)) return std::nullopt;
        const int eighths = eighthsFor(scale);
        DecodedImage out;
        // Keeps the full stored size from the header; only the bitmap shows the reduction.
        out.info = h.info;
        if (!readPixels(d, h, eighths, out.pixels)) return std::nullopt;
        if (h.cmyk) {
            // Adobe writes inverted CMYK; without a profile take the naive
            // conversion, which is what such files look like elsewhere too.
            const bool inverted = d.cinfo.saw_Adobe_marker;
            for (std::size_t i = 0; i < out.pixels.pixels.size(); i += 4) {
                std::uint8_t* p = out.pixels.pixels.data() + i;
                int c = p[0], m = p[1], y = p[2], k = p[3];
                // From here on 255 means no ink, so a plain product gives the colour: c = 200 with
                // k = 128 gives red 200 * 128 / 255 = 100.
                if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                p[0] = static_cast<std::uint8_t>(c * k / 255);
                p[1] = static_cast<std::uint8_t>(m * k / 255);
                p[2] = static_cast<std::uint8_t>(y * k / 255);
                p[3] = 255;
            }
        } else {
            convertProfileToSrgb(out.pixels, h.icc);
        }
        // Comes last because it may swap the sides, while the steps above work on the rows as
        // stored.
        out.pixels = applyOrientation(std::move(out.pixels), h.info.orientation);
        return out;
    }
};

} // namespace

const ImageCodec& jpegCodec() {
    static const JpegCodec codec;
    return codec;
}

} // namespace corvane::codec
