/*
 * Converts 8-bit RGBA bitmaps to straight float colours and back, and cuts rectangles out of the
 * float image or writes filled ones into it. A rendered image goes through the same bitmap
 * conversion. Both conversions split large pictures into bands of whole rows that run in parallel,
 * each band writing only its own pixels. An opaque picture carries no alpha array, so cropping,
 * pasting and export test for one before reading it.
 */
#include "imaging/InpaintImage.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

// Sums are taken in 64 bits, so a large x plus width cannot wrap round and pass. In a picture 100
// wide, x 90 with width 10 fits and width 11 does not. An empty rectangle passes, even on the far
// edge.
bool inside(const PixelRect& r, std::int64_t width, std::int64_t height) {
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + std::int64_t(r.width) <= width &&
           r.y + std::int64_t(r.height) <= height;
}

std::uint8_t toByte(float v) {
    float scaled = v * 255.0f;
    // The negated test also catches NaN, which fails the comparison and so gives 0 instead of
    // reaching the integer cast.
    if (!(scaled > 0.0f)) return 0;
    // Half away from zero, as std::lround, for a value in (0, 255]: exact in
    // double, where adding the half cannot round.
    return static_cast<std::uint8_t>(static_cast<int>(static_cast<double>(std::min(scaled, 255.0f)) + 0.5));
}

// body(begin, end) over bands of rows of a picture of `pixels`, side by side;
// every pixel is converted by itself.
template <typename Body>
void forBands(std::size_t pixels, std::size_t width, Body&& body) {
    constexpr std::size_t kBandPixels = 1 << 16;
    // The width must not be 0, which both callers check. At width 1000 a band holds 65 rows, so
    // 1000 rows make 16 bands and the last is cut at row 1000. A row longer than kBandPixels is a
    // band of its own.
    const std::size_t rows = pixels / width, bandRows = std::max<std::size_t>(1, kBandPixels / width);
    const std::size_t bands = (rows + bandRows - 1) / bandRows;
    if (bands <= 1) {
        body(std::size_t{0}, pixels);
        return;
    }
    ThreadPool::shared().parallelFor(bands, [&](std::size_t band) {
        body(band * bandRows * width, std::min(rows, (band + 1) * bandRows) * width);
    });
}

} // namespace

std::optional<InpaintImage> InpaintImage::fromBitmap(const Bitmap& bitmap, AlphaMode mode) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height);
    if (bitmap.pixels.size() < n * 4) return std::nullopt;
    InpaintImage out{bitmap.width, bitmap.height, std::vector<float>(n * 3), std::vector<float>(n)};
    std::atomic<bool> opaque{true};
    forBands(n, static_cast<std::size_t>(bitmap.width), [&](std::size_t begin, std::size_t end) {
        bool bandOpaque = true;
        const std::uint8_t* p = bitmap.pixels.data() + begin * 4;
        for (std::size_t i = begin; i < end; ++i, p += 4) {
            float a = static_cast<float>(p[3]) / 255.0f;
            bandOpaque = bandOpaque && p[3] == 255;
            // Stays 0 for a premultiplied pixel without alpha, which avoids a division by zero and
            // leaves the pixel black. Otherwise the factor undoes the alpha: a byte of 64 under
            // alpha 128 is scaled by 1/128 and gives 0.5.
            float scale = 0.0f;
            if (mode == AlphaMode::straight) scale = 1.0f / 255.0f;
            else if (a > 0.0f) scale = 1.0f / (a * 255.0f);
            for (std::size_t c = 0; c < 3; ++c) out.rgb[i * 3 + c] = static_cast<float>(p[c]) * scale;
            (*out.alpha)[i] = a;
        }
        // Bands only ever clear the shared flag, so the order in which they finish does not
        // matter.
        if (!bandOpaque) opaque = false;
    });
    if (opaque) out.alpha.reset();
    return out;
}

std::optional<InpaintImage> InpaintImage::fromImage(const Image& image, const RenderContext& context) {
    if (image.isInfinite()) return std::nullopt;
    PixelRect area = RenderContext::integralExtent(image);
    if (area.isEmpty()) return std::nullopt;
    // The two modes must agree, or the conversion would divide by an alpha that the render had not
    // multiplied in.
    return fromBitmap(context.render(image, area, AlphaMode::premultiplied), AlphaMode::premultiplied);
}

std::optional<Bitmap> InpaintImage::makeBitmap() const {
    if (width <= 0 || height <= 0) return std::nullopt;
    Bitmap out(static_cast<int>(width), static_cast<int>(height));
    const std::size_t n = static_cast<std::size_t>(width * height);
    forBands(n, static_cast<std::size_t>(width), [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            float a = alpha ? (*alpha)[i] : 1.0f;
            std::uint8_t* p = out.pixels.data() + i * 4;
            // Alpha is multiplied in before the single rounding: 0.5 at alpha 0.5 gives 63.75,
            // stored as 64.
            for (std::size_t c = 0; c < 3; ++c) p[c] = toByte(a * rgb[i * 3 + c]);
            p[3] = toByte(a);
        }
    });
    return out;
}

InpaintImage InpaintImage::crop(const PixelRect& rect) const {
    if (!inside(rect, width, height)) throw std::invalid_argument("image crop lies outside the image");
    const std::size_t w = static_cast<std::size_t>(rect.width), h = static_cast<std::size_t>(rect.height);
    InpaintImage out{rect.width, rect.height, std::vector<float>(w * h * 3), std::nullopt};
    if (alpha) out.alpha.emplace(w * h);
    for (std::size_t i = 0; i < h; ++i) {
        // Where row i of the crop starts in the full image: at width 10, a rect at x 2, y 3 has
        // its row 1 at pixel 42, which is colour value 126.
        std::size_t from = (static_cast<std::size_t>(rect.y) + i) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(rect.x);
        std::copy_n(rgb.begin() + static_cast<std::ptrdiff_t>(from * 3), w * 3,
                    out.rgb.begin() + static_cast<std::ptrdiff_t>(i * w * 3));
        if (alpha)
            std::copy_n(alpha->begin() + static_cast<std::ptrdiff_t>(from), w,
                        out.alpha->begin() + static_cast<std::ptrdiff_t>(i * w));
    }
    return out;
}

void InpaintImage::pasteHoles(const InpaintImage& filled, const PixelRect& rect, const InpaintMask& cropMask) {
    if (!inside(rect, width, height)) throw std::invalid_argument("paste rectangle lies outside the image");
    // Sizes are compared before the first write, so a mismatch throws with this image unchanged.
    if (filled.width != rect.width || filled.height != rect.height || cropMask.width != rect.width ||
        cropMask.height != rect.height || filled.rgb.size() != static_cast<std::size_t>(rect.width) * rect.height * 3 ||
        cropMask.hole.size() != static_cast<std::size_t>(rect.width) * rect.height)
        throw std::invalid_argument("filled crop does not match the paste rectangle");
    // With alpha on one side only, this image's alpha is left as it is, and a missing array stays
    // missing.
    const bool withAlpha = alpha && filled.alpha;
    for (std::int64_t i = 0; i < rect.height; ++i)
        for (std::int64_t j = 0; j < rect.width; ++j) {
            std::size_t from = static_cast<std::size_t>(i * rect.width + j);
            if (!cropMask.hole[from]) continue;
            std::size_t to = static_cast<std::size_t>((rect.y + i) * width + rect.x + j);
            for (std::size_t c = 0; c < 3; ++c) rgb[to * 3 + c] = filled.rgb[from * 3 + c];
            if (withAlpha) (*alpha)[to] = (*filled.alpha)[from];
        }
}

} // namespace corvane
