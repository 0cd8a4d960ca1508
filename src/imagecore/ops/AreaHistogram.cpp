/*
 * Counts how the pixel values of an area spread over a number of bins and writes one output pixel
 * per bin. areaHistogram checks the arguments and settles the area; compute fetches the pixels in
 * stripes, counts each channel on its own and scales the counts at the end. Colours are binned as
 * straight linear-light values, alpha as it is.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

using namespace opsupport;

constexpr int kStripeRows = 128;

class AreaHistogram final : public ImageOp {
public:
    AreaHistogram(const Image& in, const Rect& area, const PixelRect& pixels, int count, double scale)
        : ImageOp(opinfo::areaHistogram(), {in}, {{"inputExtent", rect(area)}, {"inputCount", count}, {"inputScale", scale}}),
          pixels_(pixels), count_(count), scale_(scale) {
        setExtent(Rect::fromXYWH(0, 0, count, 1));
    }
    PixelRect regionOfInterest(std::size_t, const PixelRect&) const override { return {}; }
    void compute(InputPixels& in, Tile& dst) const override {
        // Each call counts the whole area again, whatever part of the output row dst covers.
        std::vector<std::uint64_t> bins(static_cast<std::size_t>(count_) * 4, 0);
        const float n = static_cast<float>(count_);
        auto bin = [&](float v) {
            v = std::clamp(v, 0.0f, 1.0f);
            // A value of 1 would fall one past the end: with 4 bins, 0.5 gives bin 2, while 1.0
            // gives 4, cut to 3.
            return std::min(count_ - 1, static_cast<int>(v * n));
        };
        for (int y = pixels_.y; y < pixels_.maxY(); y += kStripeRows) {
            PixelRect stripe{pixels_.x, y, pixels_.width, std::min(kStripeRows, pixels_.maxY() - y)};
            Tile t = in.fetch(0, stripe);
            for (std::size_t i = 0; i < t.data.size(); i += 4) {
                const float a = t.data[i + 3];
                for (std::size_t c = 0; c < 3; ++c) {
                    // A transparent pixel has no colour to recover; it counts in bin 0 for r, g
                    // and b, so each channel's bins add up to the full pixel count.
                    float v = a > 0 ? t.data[i + c] / a : 0.0f;
                    ++bins[static_cast<std::size_t>(bin(v)) * 4 + c];
                }
                ++bins[static_cast<std::size_t>(bin(a)) * 4 + 3];
            }
        }
        const double total = static_cast<double>(pixels_.area());
        // x is the bin number itself because the extent starts at 0. With scale 10, a bin that
        // holds 25 of 100 pixels gives 2.5.
        for (int x = dst.rect.x; x < dst.rect.maxX(); ++x) {
            float* q = dst.at(x, 0);
            for (std::size_t c = 0; c < 4; ++c)
                q[c] = static_cast<float>(scale_ * static_cast<double>(bins[static_cast<std::size_t>(x) * 4 + c]) / total);
        }
    }

private:
    PixelRect pixels_;
    int count_;
    double scale_;
};

} // namespace

const OpInfo& opinfo::areaHistogram() {
    static const OpInfo info{"CIAreaHistogram", "a count x 1 image at (0, 0): per channel, scale x the fraction of pixels in each bin",
                             {{"inputExtent", "rect", "x, y, width, height"}, {"inputCount", "integer", "bins, 1...2048"},
                              {"inputScale", "number", "multiplies every bin"}},
                             {"inputImage"}};
    return info;
}

Image areaHistogram(const Image& image, const Rect& area, int count, double scale) {
    if (count < 1 || count > 2048 || !finite(scale)) return clearImage();
    Rect a = area.isInfinite() ? area.intersected(image.extent()) : area;
    PixelRect pixels = pixelsCovered(a);
    // An area without pixels must stop here, as compute divides by the pixel count.
    if (a.isInfinite() || pixels.isEmpty()) return clearImage();
    return make<AreaHistogram>(image, area, pixels, count, scale);
}

} // namespace corvane
