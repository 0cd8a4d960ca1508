/*
 * Turns rectangles given in top-left image pixels into painted-over areas of the image. Each
 * rectangle is first mapped to whole pixels of the y-up working space or set aside as skipped, and
 * the image is rendered to a bitmap only if at least one is left. That bitmap stays unchanged as
 * the source of the pixelated and blurred patches and of their alpha, while the painting goes into
 * a copy, which becomes an image again at the original position.
 */
#include "sensitive/RedactionPainter.hpp"

#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/ops/PhotoOps.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace corvane {

namespace {

bool finiteBox(const PixelBox& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height);
}

// Non-finite components become 0, since lround has no defined result for them. Halves round up:
// 0.5 gives 127.5 and so 128.
std::uint8_t srgbByte(float component) {
    double v = std::isfinite(component) ? std::clamp(static_cast<double>(component), 0.0, 1.0) : 0.0;
    return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

// The pixels a region covers in working space (y up), clipped to the image
// and snapped outward; empty when nothing of a whole pixel is left.
PixelRect targetOf(const PixelBox& region, const Rect& extent) {
    double x = region.x, y = region.y, w = region.width, h = region.height;
    // A negative size means the box runs left or up from its origin: x 50 with width -20 becomes x
    // 30 with width 20.
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    // Flips y: in an extent from 0 to 100, a box at y 10 and 20 high covers 70 to 90.
    Rect working = Rect::fromXYWH(extent.minX + x, extent.maxY - (y + h), w, h);
    Rect clipped = working.intersected(extent);
    if (clipped.isEmpty() || !(clipped.width() > 0) || !(clipped.height() > 0)) return {};
    PixelRect snapped = pixelsEnclosing(clipped);
    if (snapped.width < 1 || snapped.height < 1) return {};
    return snapped;
}

} // namespace

double effectiveRedactionStrength(float strength, double width, double height) {
    // The comparison lets a NaN strength leave the 4 in place. With strength 12, a 400x100 target
    // gives 25, a 200x40 one 12, and a 3x2 one 3, held by its longer side.
    double value = 4;
    if (strength > value) value = strength;
    value = std::max(value, 0.25 * std::min(width, height));
    return std::min(value, std::max(1.0, std::max(width, height)));
}

RedactionResult redactRegions(const Image& image, const std::vector<PixelBox>& regions, const RedactionStyle& style) {
    RedactionResult result;
    result.image = image;
    const Rect extent = image.extent();
    if (extent.isInfinite() || extent.isEmpty()) {
        result.skipped = regions;
        return result;
    }
    if (regions.empty()) return result;

    std::vector<PixelRect> targets;
    for (const PixelBox& region : regions) {
        PixelRect target = finiteBox(region) ? targetOf(region, extent) : PixelRect{};
        targets.push_back(target);
        (target.isEmpty() ? result.skipped : result.painted).push_back(region);
    }
    if (result.painted.empty()) return result;

    const PixelRect whole = RenderContext::integralExtent(image);
    RenderContext context;
    auto source = std::make_shared<const Bitmap>(context.render(image, whole, AlphaMode::straight));
    Bitmap painted = *source;
    // The source as a recipe again, at its own place, for the patches.
    const Image sourceImage = imageFromBitmap(source, AlphaMode::straight).translated(whole.x, whole.y);

    const std::uint8_t fill[4] = {srgbByte(style.color.r), srgbByte(style.color.g), srgbByte(style.color.b), 255};
    for (PixelRect target : targets) {
        // The offsets below index straight into the bitmap, so no part of the target may lie
        // outside `whole`.
        target = target.intersected(whole);
        if (target.isEmpty()) continue;
        // Bitmap rows run top-down; working rows bottom-up.
        const int firstRow = whole.maxY() - target.maxY();
        const int firstColumn = target.x - whole.x;
        if (style.kind == RedactionStyle::Kind::solid) {
            for (int row = 0; row < target.height; ++row) {
                std::uint8_t* px = painted.at(firstColumn, firstRow + row);
                for (int col = 0; col < target.width; ++col, px += 4) std::memcpy(px, fill, 4);
            }
            continue;
        }
        const Rect box = target.toRect();
        const double value = effectiveRedactionStrength(style.strength, target.width, target.height);
        // The crop has to come before the clamp: the region's own edge pixels are then repeated
        // outwards, and the filter mixes in neither neighbouring pixels nor transparency at the
        // border.
        Image patch = clampToExtent(crop(sourceImage, box));
        ColorMatrix opaque;
        // A zero alpha row with a bias of 1 makes the patch opaque for the filter; the source's
        // alpha is put back pixel by pixel below.
        opaque.a = {0, 0, 0, 0};
        opaque.bias = {0, 0, 0, 1};
        patch = colorMatrix(patch, opaque);
        patch = style.kind == RedactionStyle::Kind::pixelate ? pixellate(patch, value, Point{box.minX, box.minY})
                                                             : gaussianBlur(patch, value);
        patch = crop(patch, box);
        // `filtered` covers the target alone, so its rows count from 0 while those of `source` and
        // `painted` start at `firstRow`.
        const Bitmap filtered = context.render(patch, target, AlphaMode::straight);
        // The patch keeps the source's transparency: transparent stays transparent.
        for (int row = 0; row < target.height; ++row) {
            const std::uint8_t* from = filtered.row(row);
            const std::uint8_t* original = source->at(firstColumn, firstRow + row);
            std::uint8_t* px = painted.at(firstColumn, firstRow + row);
            for (int col = 0; col < target.width; ++col, px += 4, from += 4, original += 4) {
                const std::uint8_t alpha = original[3];
                if (alpha == 0) {
                    // `px` began as a copy of the source, so all four bytes are cleared to leave
                    // no colour behind under zero alpha.
                    std::memset(px, 0, 4);
                    continue;
                }
                px[0] = from[0], px[1] = from[1], px[2] = from[2], px[3] = alpha;
            }
        }
    }
    result.image = imageFromBitmap(std::move(painted), AlphaMode::straight).translated(whole.x, whole.y);
    return result;
}

} // namespace corvane
