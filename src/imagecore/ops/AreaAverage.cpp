/*
 * Reduces an area of the input to one pixel that holds its mean. areaAverage settles the covered
 * pixels and returns a clear image when there is nothing finite to average; compute then fetches
 * those pixels in stripes and sums them per channel.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

constexpr int kStripeRows = 128;

class AreaAverage final : public ImageOp {
public:
    AreaAverage(const Image& in, const Rect& area, const PixelRect& pixels)
        : ImageOp(opinfo::areaAverage(), {in}, {{"inputExtent", rect(area)}}), pixels_(pixels) {
        setExtent(Rect::fromXYWH(0, 0, 1, 1));
    }
    // Empty because compute fetches its stripes itself.
    PixelRect regionOfInterest(std::size_t, const PixelRect&) const override { return {}; }
    void compute(InputPixels& in, Tile& dst) const override {
        // Doubles keep small pixel values from being lost against a large running sum.
        double sum[4] = {0, 0, 0, 0};
        // The input is walked in stripes so that a large area never needs its
        // float pixels whole.
        for (int y = pixels_.y; y < pixels_.maxY(); y += kStripeRows) {
            // The last stripe may be shorter: 300 rows give 128, 128 and 44.
            PixelRect stripe{pixels_.x, y, pixels_.width, std::min(kStripeRows, pixels_.maxY() - y)};
            Tile t = in.fetch(0, stripe);
            for (std::size_t i = 0; i < t.data.size(); i += 4)
                for (std::size_t c = 0; c < 4; ++c) sum[c] += t.data[i + c];
        }
        const double n = static_cast<double>(pixels_.area());
        float* q = dst.at(0, 0);
        for (int c = 0; c < 4; ++c) q[c] = n > 0 ? static_cast<float>(sum[c] / n) : 0.0f;
    }

private:
    PixelRect pixels_;
};

} // namespace

const OpInfo& opinfo::areaAverage() {
    static const OpInfo info{"CIAreaAverage", "a 1 x 1 image at (0, 0): the mean premultiplied pixel of the area",
                             {{"inputExtent", "rect", "x, y, width, height"}}, {"inputImage"}};
    return info;
}

Image areaAverage(const Image& image, const Rect& area) {
    // An infinite area is cut to the image's extent. A finite one stays as it is, so its pixels
    // outside the image still count in the divisor.
    Rect a = area.intersected(area.isInfinite() ? image.extent() : area);
    PixelRect pixels = pixelsCovered(a);
    if (a.isInfinite() || pixels.isEmpty()) return clearImage();
    return make<AreaAverage>(image, area, pixels);
}

} // namespace corvane
