/*
 * Encodes a straight-alpha RGBA raster as a HEIC file held in a string. The pixels are copied into
 * a libheif image, as RGB when the raster is opaque, and the colour profile is set on it before
 * encoding. Exif and XMP come after encoding, since they attach to the handle it yields, and
 * before the context is written out. Failures surface as exceptions, with the libheif objects held
 * in unique_ptrs so that they are released on the way out.
 */
#include "codecs/HeifEncoder.hpp"

#include "codecs/CodecSupport.hpp"
#include "model/SizeLimits.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <libheif/heif.h>

namespace corvane {

namespace {

// Turns a libheif error into an exception that starts with the step's name, as in "plane: ...".
void check(heif_error e, const char* what) {
    if (e.code != heif_error_Ok)
        throw std::runtime_error(std::string(what) + ": " + (e.message ? e.message : "unknown libheif error"));
}

// Write callback for heif_context_write. userdata must be the std::string to fill; appending keeps
// the result whole if the data comes in several pieces.
heif_error appendBytes(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

std::string encodeHeic(const RasterView& image, const HeifOptions& options) {
    if (image.width <= 0 || image.height <= 0 || image.width > maxCanvasSide || image.height > maxCanvasSide)
        throw std::runtime_error("HEIC cannot hold an image of this size");
    if (image.premultiplied) throw std::runtime_error("HEIC takes straight alpha");
    // Precedes the first libheif call: with the library absent, heif_context_alloc would merely
    // return null.
    codec::requireHeifLibrary("Writing HEIC files");
    // Declared before the encoder, image and handle, so it is destroyed after them.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx) throw std::runtime_error("libheif context could not be made");

    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder), "no HEVC encoder");
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, &heif_encoder_release);
    // Out-of-range values are pulled in, not refused: 0 becomes 1 and 250 becomes 100.
    check(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(options.quality, 1, 100)), "quality");
    heif_encoder_set_logging_level(encoder.get(), 0);

    const bool alpha = !image.opaque;
    heif_image* rawImage = nullptr;
    check(heif_image_create(image.width, image.height, heif_colorspace_RGB,
                            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &rawImage),
          "image");
    std::unique_ptr<heif_image, decltype(&heif_image_release)> picture(rawImage, &heif_image_release);
    check(heif_image_add_plane(picture.get(), heif_channel_interleaved, image.width, image.height, 8), "plane");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    if (!plane) throw std::runtime_error("HEIC plane could not be allocated");
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* src = image.row(y);
        // The row pitch is libheif's and may exceed the pixel bytes, so rows are placed by stride.
        std::uint8_t* dst = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        if (alpha) {
            std::memcpy(dst, src, static_cast<std::size_t>(image.width) * 4);
        } else {
            for (int x = 0; x < image.width; ++x) {
                // Drops the fourth byte of each pixel: for x = 2, source bytes 8 to 10 go to 6 to
                // 8, and byte 11 is left out.
                dst[3 * x] = src[4 * x];
                dst[3 * x + 1] = src[4 * x + 1];
                dst[3 * x + 2] = src[4 * x + 2];
            }
        }
    }
    // "prof" is the HEIF colour type for an unrestricted ICC profile.
    if (!image.icc.empty())
        check(heif_image_set_raw_color_profile(picture.get(), "prof", image.icc.data(), image.icc.size()), "profile");

    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(ctx.get(), picture.get(), encoder.get(), nullptr, &rawHandle), "encoding");
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                     &heif_image_handle_release);
    if (!options.exif.empty())
        check(heif_context_add_exif_metadata(ctx.get(), handle.get(), options.exif.data(),
                                             static_cast<int>(options.exif.size())),
              "Exif");
    if (!options.xmp.empty())
        check(heif_context_add_XMP_metadata(ctx.get(), handle.get(), options.xmp.data(),
                                            static_cast<int>(options.xmp.size())),
              "XMP");
    std::string out;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = appendBytes;
    // out reaches appendBytes as its userdata and holds the finished file once this returns.
    check(heif_context_write(ctx.get(), &writer, &out), "writing");
    return out;
}

} // namespace corvane
