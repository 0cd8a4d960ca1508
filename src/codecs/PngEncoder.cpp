#include "codecs/PngEncoder.hpp"

#include "imagecore/RenderContext.hpp"

#include <png.h>

#include <algorithm>
#include <csetjmp>

namespace corvane {
namespace {

void appendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}
void quiet(png_structp, png_const_charp) {}
[[noreturn]] void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool writePng(png_structp png, png_infop info, const Bitmap& bitmap, const std::vector<png_bytep>& rows, int level) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_sRGB_gAMA_and_cHRM(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_set_compression_level(png, level);
    // One cheap filter: trying all five per row costs more time than the few
    // per cent of size it saves on rendered designs and photos.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> encodePng(const Bitmap& bitmap, AlphaMode alpha, int compressionLevel) {
    if (bitmap.empty() || bitmap.pixels.size() < static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4)
        return std::nullopt;
    const Bitmap* source = &bitmap;
    Bitmap straight;
    if (alpha == AlphaMode::premultiplied) {
        straight = bitmap;
        for (std::size_t i = 0; i < straight.pixels.size(); i += 4) {
            std::uint8_t* p = straight.pixels.data() + i;
            const int a = p[3];
            if (a == 255) continue;
            if (a == 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>(std::min(255, (p[c] * 255 + a / 2) / a));
        }
        source = &straight;
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(source->height));
    for (int y = 0; y < source->height; ++y) rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(source->row(y));
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    if (info) {
        png_set_write_fn(png, &out, appendToVector, flushNothing);
        ok = writePng(png, info, *source, rows, std::clamp(compressionLevel, 0, 9));
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image, const RenderContext& context) {
    PixelRect area = RenderContext::integralExtent(image);
    if (area.isEmpty() || area.width > 16384 || area.height > 16384 || area.area() > 300'000'000) return std::nullopt;
    try {
        Bitmap bitmap = context.render(image, area, AlphaMode::straight);
        return encodePng(bitmap, AlphaMode::straight);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<std::vector<std::uint8_t>> pngData(const Image& image) { return pngData(image, RenderContext()); }

} // namespace corvane
