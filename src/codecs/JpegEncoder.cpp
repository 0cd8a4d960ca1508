/*
 * Compresses a raster into a JPEG held in memory, with libjpeg. The settings follow a fixed order:
 * error handler, compressor, destination, defaults, then the options that change those defaults. A
 * libjpeg error after that jumps back to one cleanup point, which frees everything and throws.
 */
#include "codecs/JpegEncoder.hpp"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <jpeglib.h>

namespace corvane {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onError(j_common_ptr cinfo) {
    // The text is formatted before the jump because the cleanup destroys the compressor it is made
    // from.
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void onMessage(j_common_ptr, int) {}

} // namespace

std::string encodeJpeg(const RasterView& image, const JpegOptions& options) {
    if (image.width <= 0 || image.height <= 0 || image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION)
        throw std::runtime_error("JPEG cannot hold an image of this size");
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = onMessage;
    // Starts as null so that libjpeg allocates and grows it; freeing it is left to this function
    // on both ways out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        throw std::runtime_error(std::string("JPEG encoding failed: ") + err.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = 4;
    // The fourth byte of each pixel is skipped, so alpha is not blended in.
    cinfo.in_color_space = JCS_EXT_RGBX;
    // Needs the input colour space set above, and must precede quality and density because it
    // resets them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, std::clamp(options.quality, 1, 100), TRUE);
    if (options.progressive) jpeg_simple_progression(&cinfo);
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;  // dots per inch
    // JFIF stores density in 16 bits, so 0.4 becomes 1 and 100000 becomes 65535.
    const long dpi = std::lround(std::clamp(image.dpi, 1.0, 65535.0));
    cinfo.X_density = static_cast<UINT16>(dpi);
    cinfo.Y_density = static_cast<UINT16>(dpi);
    jpeg_start_compress(&cinfo, TRUE);
    // Marker data belongs between starting the compression and the first scanline.
    if (!image.icc.empty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET*>(image.icc.data()),
                               static_cast<unsigned int>(image.icc.size()));
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows go in batches of up to 16: 100 rows make six full batches and one of 4.
        JSAMPROW rows[16];
        JDIMENSION n = 0;
        while (n < 16 && cinfo.next_scanline + n < cinfo.image_height) {
            rows[n] = const_cast<JSAMPROW>(image.row(static_cast<int>(cinfo.next_scanline + n)));
            ++n;
        }
        jpeg_write_scanlines(&cinfo, rows, n);
    }
    // Flushes the last data; buffer and size are final only after this call.
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

} // namespace corvane
