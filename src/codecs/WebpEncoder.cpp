/*
 * Encodes a raster view as a WebP file in a string, lossy or lossless. encodeWebp sets up the
 * configuration, imports the pixels into a libwebp picture and collects the output through
 * appendBytes. When the view has a colour profile, withProfile then rebuilds the finished file
 * with that profile added. Failures are thrown once the libwebp objects concerned have been freed.
 */
#include "codecs/WebpEncoder.hpp"

#include <algorithm>
#include <stdexcept>

#include <webp/encode.h>
#include <webp/mux.h>

namespace corvane {

namespace {

// libwebp calls this repeatedly with successive pieces of output; returning 0 would abort the
// encoding. custom_ptr must point to a std::string.
int appendBytes(const std::uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* out = static_cast<std::string*>(picture->custom_ptr);
    out->append(reinterpret_cast<const char*>(data), size);
    return 1;
}

std::string withProfile(const std::string& webp, std::string_view icc) {
    WebPData source{reinterpret_cast<const std::uint8_t*>(webp.data()), webp.size()};
    // The 0 means the mux refers to the bytes of webp without copying them, so that string must
    // stay unchanged until the mux is deleted.
    WebPMux* mux = WebPMuxCreate(&source, 0);
    if (!mux) throw std::runtime_error("WebP container could not be read back");
    WebPData profile{reinterpret_cast<const std::uint8_t*>(icc.data()), icc.size()};
    WebPData assembled{nullptr, 0};
    const bool ok = WebPMuxSetChunk(mux, "ICCP", &profile, 0) == WEBP_MUX_OK &&
                    WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
    WebPMuxDelete(mux);
    if (!ok) {
        WebPDataClear(&assembled);
        throw std::runtime_error("WebP colour profile could not be added");
    }
    // The assembled buffer is allocated by libwebp, so it is copied into the string and then freed
    // with WebPDataClear.
    std::string out(reinterpret_cast<const char*>(assembled.bytes), assembled.size);
    WebPDataClear(&assembled);
    return out;
}

} // namespace

std::string encodeWebp(const RasterView& image, const WebpOptions& options) {
    if (image.width <= 0 || image.height <= 0 || image.width > WEBP_MAX_DIMENSION || image.height > WEBP_MAX_DIMENSION)
        throw std::runtime_error("WebP cannot hold an image of this size");
    if (image.premultiplied) throw std::runtime_error("WebP takes straight alpha");
    WebPConfig config;
    if (!WebPConfigInit(&config)) throw std::runtime_error("libwebp version mismatch");
    if (options.lossless) {
        WebPConfigLosslessPreset(&config, 6);
        // Lets the encoder change the colour hidden under fully transparent pixels to compress
        // better; visible pixels stay exact.
        config.exact = 0;
    } else {
        // Out-of-range values are pulled in rather than refused: 0 becomes 1 and 250 becomes 100.
        config.quality = static_cast<float>(std::clamp(options.quality, 1, 100));
        config.method = 4;
    }
    config.thread_level = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw std::runtime_error("libwebp version mismatch");
    // Must be set before the import, which stores the pixels as ARGB or converts them to YUV
    // according to this flag. The import also allocates from width and height.
    picture.use_argb = options.lossless ? 1 : 0;
    picture.width = image.width;
    picture.height = image.height;
    const int stride = static_cast<int>(image.stride);
    // The RGBX form ignores the fourth byte, so whatever an opaque view holds there cannot become
    // transparency.
    const int imported = image.opaque ? WebPPictureImportRGBX(&picture, image.rgba, stride)
                                      : WebPPictureImportRGBA(&picture, image.rgba, stride);
    if (!imported) {
        WebPPictureFree(&picture);
        throw std::runtime_error("WebP picture could not be allocated");
    }
    std::string out;
    picture.writer = appendBytes;
    picture.custom_ptr = &out;
    const int ok = WebPEncode(&config, &picture);
    const int code = picture.error_code;
    WebPPictureFree(&picture);
    if (!ok) throw std::runtime_error("WebP encoding failed (code " + std::to_string(code) + ")");
    if (!image.icc.empty()) out = withProfile(out, image.icc);
    return out;
}

} // namespace corvane
