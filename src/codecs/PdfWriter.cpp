/*
 * Turns a picture into PDF bytes in two stages. The RGBA rows are first repacked into a Cairo
 * image surface, which is then painted onto a PDF surface that streams its output into a string.
 * That string is complete only once the PDF surface is finished, so errors are judged after that.
 */
#include "codecs/PdfWriter.hpp"

#include "codecs/CairoHandles.hpp"

#include <cstring>
#include <stdexcept>

#include <cairo-pdf.h>

namespace corvane {

namespace {

// The closure is the caller's output string; Cairo hands over the file in consecutive pieces, so
// each is added at the end.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string writePdfPage(const RasterView& image) {
    if (image.width <= 0 || image.height <= 0) throw std::runtime_error("a PDF page needs a picture");
    if (!image.opaque && !image.premultiplied) throw std::runtime_error("the PDF writer takes premultiplied pixels");
    const cairo_format_t format = image.opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    const CairoSurface pictureSurface = makeImageSurface(format, image.width, image.height);
    if (!pictureSurface) throw std::runtime_error("picture surface could not be made");
    cairo_surface_t* picture = pictureSurface.get();
    cairo_surface_flush(picture);
    unsigned char* data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.row(y);
        // Cairo chooses the stride, which may exceed width × 4, so rows are located by it.
        auto* dst = reinterpret_cast<std::uint32_t*>(data + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride));
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* px = src + 4 * x;
            const std::uint32_t a = image.opaque ? 255u : px[3];
            // Cairo pixels are native-endian words with alpha on top: bytes 10, 20, 30, 128 become
            // 0x800A141E.
            dst[x] = (a << 24) | (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
        }
    }
    // Cairo must be told that its pixels were changed directly, or it may use stale cached
    // content.
    cairo_surface_mark_dirty(picture);

    // Declared before the surface that writes into it, so it is destroyed later.
    std::string out;
    const CairoSurface pdf(cairo_pdf_surface_create_for_stream(appendBytes, &out, image.width, image.height));
    CairoContext context(cairo_create(pdf.get()));
    cairo_t* cr = context.get();
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_rectangle(cr, 0, 0, image.width, image.height);
    cairo_fill(cr);
    cairo_show_page(cr);
    // Read before the reset, which releases the context.
    const cairo_status_t drawn = cairo_status(cr);
    context.reset();
    // Finishing writes out what Cairo still holds, so a failure can first appear here.
    cairo_surface_finish(pdf.get());
    const cairo_status_t finished = cairo_surface_status(pdf.get());
    if (drawn != CAIRO_STATUS_SUCCESS || finished != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("PDF could not be written: ") +
                                 cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : finished));
    return out;
}

} // namespace corvane
