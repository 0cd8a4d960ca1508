/*
 * Turns a composited image recipe into a bitmap whose longer side is held to a limit. An image
 * already within the limit is rendered at its own size, never enlarged. A larger one takes one of
 * two paths by pixel count: a scaling step added to the recipe and rendered once, or, past a
 * threshold, full-size strips rendered one after another and averaged into the output. Both paths
 * give premultiplied pixels, and an empty bitmap stands for nothing to draw.
 */
#include "render/PreviewRender.hpp"

#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane {

namespace {

// One band holds about this many canvas pixels.
constexpr std::int64_t kBandPixels = 4LL << 20;

// The canvas `area` box-averaged down to outWidth x outHeight. Output rows
// run top-down while the image core's y runs up, so the band of output rows
// [first, last) is the canvas strip measured down from the area's top edge.
Bitmap bandedReduction(const Image& composite, const PixelRect& area, int outWidth, int outHeight) {
    Bitmap out(outWidth, outHeight);
    // Integer boundaries, multiplied in 64 bits before dividing: 10 canvas rows into 4 output rows
    // gives 0, 2, 5, 7, 10. Each output row ends where the next begins, so no canvas row is
    // skipped or counted twice.
    const auto sourceRow = [&](int outRow) {
        return static_cast<int>(static_cast<std::int64_t>(outRow) * area.height / outHeight);
    };
    const auto sourceColumn = [&](int outColumn) {
        return static_cast<int>(static_cast<std::int64_t>(outColumn) * area.width / outWidth);
    };
    const int rowsPerOutput = std::max(1, area.height / outHeight + 1);
    // For a 10000 x 10000 area and 1000 output rows, rowsPerOutput is 11 and a band takes 4194304
    // / 110000 = 38 output rows, or 380 canvas rows. At least one output row is taken, or the loop
    // would not advance.
    const int outputsPerBand =
        static_cast<int>(std::max<std::int64_t>(1, kBandPixels / (std::int64_t(area.width) * rowsPerOutput)));
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(outWidth) * 4);
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(outWidth));
    const RenderContext context;
    for (int first = 0; first < outHeight; first += outputsPerBand) {
        const int last = std::min(outHeight, first + outputsPerBand);
        const int top = sourceRow(first), bottom = std::max(sourceRow(last), top + 1);
        const PixelRect strip{area.x, area.y + area.height - bottom, area.width, bottom - top};
        // Averaging needs premultiplied channels, so that transparent pixels add no colour of
        // their own.
        const Bitmap band = context.render(composite, strip, AlphaMode::premultiplied);
        if (band.empty()) return {};
        for (int oy = first; oy < last; ++oy) {
            // Rows are counted from the strip's top, as the band holds nothing above it.
            const int y0 = sourceRow(oy) - top, y1 = std::max(sourceRow(oy + 1) - top, y0 + 1);
            std::fill(sums.begin(), sums.end(), 0);
            std::fill(counts.begin(), counts.end(), 0);
            for (int ox = 0; ox < outWidth; ++ox) {
                const int x0 = sourceColumn(ox), x1 = std::max(sourceColumn(ox + 1), x0 + 1);
                for (int y = y0; y < y1 && y < band.height; ++y) {
                    const std::uint8_t* p = band.row(y) + static_cast<std::size_t>(x0) * 4;
                    for (int x = x0; x < x1 && x < band.width; ++x, p += 4) {
                        for (int c = 0; c < 4; ++c) sums[static_cast<std::size_t>(ox) * 4 + c] += p[c];
                        ++counts[static_cast<std::size_t>(ox)];
                    }
                }
            }
            std::uint8_t* row = out.row(oy);
            for (int ox = 0; ox < outWidth; ++ox) {
                const std::uint64_t n = std::max<std::uint64_t>(1, counts[static_cast<std::size_t>(ox)]);
                // Adding n / 2 rounds to nearest: a sum of 7 over 2 pixels gives 4.
                for (int c = 0; c < 4; ++c)
                    row[ox * 4 + c] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(ox) * 4 + c] + n / 2) / n);
            }
        }
    }
    return out;
}

} // namespace

Bitmap renderPreviewBitmap(const Image& composite, std::int64_t limit) {
    const Rect extent = composite.extent();
    const double longSide = std::max(extent.width(), extent.height());
    const PixelRect full = RenderContext::integralExtent(composite);
    if (full.isEmpty()) return {};
    Image scaled = composite;
    if (static_cast<double>(limit) < longSide) {
        const double factor = static_cast<double>(limit) / longSide;
        if (full.area() > kBandedPreviewPixels) {
            // A thin side can round to 0: 3 pixels at a factor of 0.05 is 0.15, kept as 1.
            const int outWidth = std::max(1, static_cast<int>(std::lround(full.width * factor)));
            const int outHeight = std::max(1, static_cast<int>(std::lround(full.height * factor)));
            return bandedReduction(composite, full, outWidth, outHeight);
        }
        // Sampling reaches a pixel past the edges; the preview is the scaled canvas, no more.
        scaled = affineTransform(composite, AffineTransform::scale(factor, factor))
                     .cropped(Rect::fromXYWH(extent.minX * factor, extent.minY * factor, extent.width() * factor,
                                             extent.height() * factor));
    }
    const PixelRect area = RenderContext::integralExtent(scaled);
    if (area.isEmpty()) return {};
    return RenderContext().render(scaled, area, AlphaMode::premultiplied);
}

} // namespace corvane
