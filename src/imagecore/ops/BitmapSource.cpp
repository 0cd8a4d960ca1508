/*
 * Turns 8-bit sRGB bitmaps into linear, premultiplied float tiles. Two ops share one reader: the
 * first holds its bitmap from the start, the second calls a loader when a tile is first computed
 * and keeps the outcome for the life of the node. The factory functions return a clear image for
 * input that cannot be read, so the reader can rely on a buffer that matches its width and height.
 * Decoding goes through lookup tables, chosen by whether the channels are already multiplied by
 * alpha.
 */
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane {
namespace {

using namespace opsupport;

// premultipliedTable[a * 256 + c]: the working-space value of an 8-bit
// premultiplied sRGB channel c at alpha a (colour decoded from c / a).
const std::vector<float>& premultipliedTable() {
    // Built once on first use; the initialisation of a local static is thread-safe, and afterwards
    // the table is only read.
    static const std::vector<float> table = [] {
        std::vector<float> t(256 * 256, 0.0f);
        // Row 0 stays zero, which also avoids a division by alpha 0.
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                // A channel above its alpha is not valid premultiplied data and is read as full
                // colour. For a = 128 and c = 64 the straight value is 0.5, about 0.214 in linear
                // light, and times 128 / 255 about 0.107.
                int cc = std::min(c, a);
                float straight = static_cast<float>(cc) / static_cast<float>(a);
                t[static_cast<std::size_t>(a * 256 + c)] = srgbToLinear(straight) * (static_cast<float>(a) / 255.0f);
            }
        return t;
    }();
    return table;
}

// The bitmap's pixels inside dst, linearised and premultiplied.
void readBitmap(const Bitmap& bitmap, AlphaMode alpha, Tile& dst) {
    const auto& table = premultipliedTable();
    const auto& toLinear = srgb8ToLinearTable();
    const int h = bitmap.height;
    for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
        // Bitmap rows run top-down and tile rows bottom-up: with height 10, y = 0 reads row 9.
        // Nothing is clipped here, so dst must lie inside the bitmap.
        const std::uint8_t* p = bitmap.at(dst.rect.x, h - 1 - y);
        float* q = dst.row(y);
        for (int i = 0; i < dst.rect.width; ++i, p += 4, q += 4) {
            const std::uint8_t a = p[3];
            if (a == 0) {
                // Colour under zero alpha is dropped, for straight input as well.
                q[0] = q[1] = q[2] = q[3] = 0;
                continue;
            }
            if (alpha == AlphaMode::premultiplied) {
                // sRGB decoding is not linear, so alpha has to be divided out before it and
                // multiplied back after; the row for this alpha has both steps built in.
                const float* row = table.data() + static_cast<std::size_t>(a) * 256;
                q[0] = row[p[0]];
                q[1] = row[p[1]];
                q[2] = row[p[2]];
            } else {
                float af = static_cast<float>(a) / 255.0f;
                q[0] = toLinear[p[0]] * af;
                q[1] = toLinear[p[1]] * af;
                q[2] = toLinear[p[2]] * af;
            }
            q[3] = static_cast<float>(a) / 255.0f;
        }
    }
}

bool holdsPixels(const Bitmap& bitmap) {
    // The product is taken in size_t so that large dimensions do not overflow int. A buffer longer
    // than needed passes.
    return !bitmap.empty() &&
           bitmap.pixels.size() >= static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * 4;
}

class BitmapSource final : public ImageOp {
public:
    BitmapSource(std::shared_ptr<const Bitmap> bitmap, AlphaMode alpha)
        : ImageOp(opinfo::bitmap(), {},
                  {{"width", bitmap->width},
                   {"height", bitmap->height},
                   {"alpha", alpha == AlphaMode::premultiplied ? "premultiplied" : "straight"}}),
          bitmap_(std::move(bitmap)), alpha_(alpha) {
        // The parameter has been moved from by now, so the size comes from bitmap_; the base class
        // above was initialised before the move.
        setExtent(Rect::fromXYWH(0, 0, bitmap_->width, bitmap_->height));
    }

    void compute(InputPixels&, Tile& dst) const override { readBitmap(*bitmap_, alpha_, dst); }

    bool fillsEveryPixel() const override { return true; }

private:
    std::shared_ptr<const Bitmap> bitmap_;
    AlphaMode alpha_;
};

// A bitmap made when a render first reads it and kept as long as the node:
// a recipe can name many large pictures while only those being rendered
// hold pixels.
class DeferredBitmapSource final : public ImageOp {
public:
    DeferredBitmapSource(int width, int height, AlphaMode alpha, std::function<std::shared_ptr<const Bitmap>()> load)
        : ImageOp(opinfo::deferredBitmap(), {},
                  {{"width", width},
                   {"height", height},
                   {"alpha", alpha == AlphaMode::premultiplied ? "premultiplied" : "straight"}}),
          width_(width), height_(height), alpha_(alpha), load_(std::move(load)) {
        setExtent(Rect::fromXYWH(0, 0, width, height));
    }

    // A throwing `load` leaves the flag unset and its exception ends the
    // render (the thread pool passes it on to whoever asked for pixels).
    void compute(InputPixels&, Tile& dst) const override {
        // Threads that arrive during the load wait here. A load that returns nothing usable still
        // counts as done: bitmap_ stays null and the node is transparent from then on.
        std::call_once(loaded_, [this] {
            std::shared_ptr<const Bitmap> made = load_();
            // The extent was fixed before any pixels existed, so a picture of another size cannot
            // stand in: readBitmap would address rows by the wrong height.
            if (made && holdsPixels(*made) && made->width == width_ && made->height == height_) bitmap_ = std::move(made);
            load_ = nullptr;  // what it captured is not needed again
        });
        if (bitmap_) readBitmap(*bitmap_, alpha_, dst);
        else std::fill(dst.data.begin(), dst.data.end(), 0.0f);
    }

    // Holds for a failed load too, since compute then writes zeros.
    bool fillsEveryPixel() const override { return true; }

private:
    int width_, height_;
    AlphaMode alpha_;
    // These three are mutable because the const compute fills them inside call_once; once that has
    // completed they are only read.
    mutable std::function<std::shared_ptr<const Bitmap>()> load_;
    mutable std::once_flag loaded_;
    mutable std::shared_ptr<const Bitmap> bitmap_;
};

} // namespace

const OpInfo& opinfo::bitmap() {
    static const OpInfo info{"bitmap",
                             "8-bit sRGB pixels (rows top-down) placed at (0, 0), linearised when read",
                             {{"width", "integer", "pixels"}, {"height", "integer", "pixels"},
                              {"alpha", "enum", "premultiplied or straight"}},
                             {}};
    return info;
}

const OpInfo& opinfo::deferredBitmap() {
    static const OpInfo info{"deferredBitmap",
                             "8-bit sRGB pixels made when first read (a decode), placed at (0, 0) like bitmap; "
                             "transparent when they cannot be made",
                             {{"width", "integer", "pixels"}, {"height", "integer", "pixels"},
                              {"alpha", "enum", "premultiplied or straight"}},
                             {}};
    return info;
}

Image imageFromDeferredBitmap(int width, int height, AlphaMode alpha,
                              std::function<std::shared_ptr<const Bitmap>()> load) {
    // The loader is not run here, so only the size and its presence can be checked.
    if (width <= 0 || height <= 0 || !load) return clearImage();
    return make<DeferredBitmapSource>(width, height, alpha, std::move(load));
}

Image imageFromBitmap(std::shared_ptr<const Bitmap> bitmap, AlphaMode alpha) {
    if (!bitmap || !holdsPixels(*bitmap)) return clearImage();
    return make<BitmapSource>(std::move(bitmap), alpha);
}

Image imageFromBitmap(Bitmap bitmap, AlphaMode alpha) {
    // The pixels are moved into shared ownership and then pass the same checks as above.
    return imageFromBitmap(std::make_shared<const Bitmap>(std::move(bitmap)), alpha);
}

} // namespace corvane
