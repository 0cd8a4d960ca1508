#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

using namespace opsupport;

// premultipliedTable[a * 256 + c]: the working-space value of an 8-bit
// premultiplied sRGB channel c at alpha a (colour decoded from c / a).
const std::vector<float>& premultipliedTable() {
    static const std::vector<float> table = [] {
        std::vector<float> t(256 * 256, 0.0f);
        for (int a = 1; a < 256; ++a)
            for (int c = 0; c < 256; ++c) {
                int cc = std::min(c, a);
                float straight = static_cast<float>(cc) / static_cast<float>(a);
                t[static_cast<std::size_t>(a * 256 + c)] = srgbToLinear(straight) * (static_cast<float>(a) / 255.0f);
            }
        return t;
    }();
    return table;
}

class BitmapSource final : public ImageOp {
public:
    BitmapSource(std::shared_ptr<const Bitmap> bitmap, AlphaMode alpha)
        : ImageOp(opinfo::bitmap(), {},
                  {{"width", bitmap->width},
                   {"height", bitmap->height},
                   {"alpha", alpha == AlphaMode::premultiplied ? "premultiplied" : "straight"}}),
          bitmap_(std::move(bitmap)), alpha_(alpha) {
        setExtent(Rect::fromXYWH(0, 0, bitmap_->width, bitmap_->height));
    }

    void compute(InputPixels&, Tile& dst) const override {
        const auto& table = premultipliedTable();
        const auto& toLinear = srgb8ToLinearTable();
        const int h = bitmap_->height;
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const std::uint8_t* p = bitmap_->at(dst.rect.x, h - 1 - y);
            float* q = dst.row(y);
            for (int i = 0; i < dst.rect.width; ++i, p += 4, q += 4) {
                const std::uint8_t a = p[3];
                if (a == 0) {
                    q[0] = q[1] = q[2] = q[3] = 0;
                    continue;
                }
                if (alpha_ == AlphaMode::premultiplied) {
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

    bool fillsEveryPixel() const override { return true; }

private:
    std::shared_ptr<const Bitmap> bitmap_;
    AlphaMode alpha_;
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

Image imageFromBitmap(std::shared_ptr<const Bitmap> bitmap, AlphaMode alpha) {
    if (!bitmap || bitmap->empty() ||
        bitmap->pixels.size() < static_cast<std::size_t>(bitmap->width) * static_cast<std::size_t>(bitmap->height) * 4)
        return clearImage();
    return make<BitmapSource>(std::move(bitmap), alpha);
}

Image imageFromBitmap(Bitmap bitmap, AlphaMode alpha) {
    return imageFromBitmap(std::make_shared<const Bitmap>(std::move(bitmap)), alpha);
}

} // namespace corvane
