// Motion blur: the mean of evenly spaced bilinear samples along a segment of
// length 2 x radius through the pixel, at `angle` radians from the x axis
// (counter-clockwise, y up). One sample per pixel of length, at least three.
// Transparent surroundings are sampled like any pixel, so the edges fade and
// the extent grows by the streak's reach. Samples the source tile lacks
// count as transparent, so the tile may be cut to the input's pixels.
#include "imagecore/ops/ConvolutionOp.hpp"
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <vector>

namespace corvane {
namespace {

using namespace photosupport;

// Longer streaks are drawn at this radius: beyond it every pixel is a wash and
// the neighbourhood each tile reads would grow without bound.
constexpr double kMaxRadius = 1024;

class MotionBlur final : public ConvolutionOp {
public:
    MotionBlur(Image in, double radius, double angle, int reachX, int reachY)
        : ConvolutionOp(photoops::motionBlurInfo(), std::move(in), {{"inputRadius", radius}, {"inputAngle", angle}}, reachX,
                        reachY) {
        const double r = std::min(radius, kMaxRadius);
        const int n = std::max(3, 2 * static_cast<int>(std::ceil(r)) + 1);
        for (int k = 0; k < n; ++k) {
            double t = -r + 2 * r * k / (n - 1);
            offsets_.push_back({t * std::cos(angle), t * std::sin(angle)});
        }
    }

    // Only the pixels the input has: long streaks over a small image must not
    // ask for a large transparent neighbourhood.
    PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const override {
        return withinInput(input(0), ConvolutionOp::regionOfInterest(index, out));
    }

    void convolve(const Tile& src, Tile& dst) const override {
        const float scale = 1.0f / static_cast<float>(offsets_.size());
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* o = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, o += 4) {
                float acc[4] = {0, 0, 0, 0}, s[4];
                for (const Point& d : offsets_) {
                    sampleBilinear(src, x + 0.5 + d.x, y + 0.5 + d.y, s);
                    for (int c = 0; c < 4; ++c) acc[c] += s[c];
                }
                for (int c = 0; c < 4; ++c) o[c] = acc[c] * scale;
            }
        }
    }

private:
    std::vector<Point> offsets_;
};

} // namespace

const OpInfo& photoops::motionBlurInfo() {
    static const OpInfo info{"CIMotionBlur",
                             "mean along a segment of 2 x radius pixels at the given angle",
                             {{"inputRadius", "number", "half the streak length, pixels"},
                              {"inputAngle", "number", "radians, counter-clockwise from the x axis"}},
                             {"inputImage"}};
    return info;
}

Image motionBlur(const Image& image, double radius, double angle) {
    if (!finite(radius) || !finite(angle) || radius <= 0) return image;
    const double r = std::min(radius, kMaxRadius);
    int rx = static_cast<int>(std::ceil(r * std::fabs(std::cos(angle)))) + 1;
    int ry = static_cast<int>(std::ceil(r * std::fabs(std::sin(angle)))) + 1;
    return make<MotionBlur>(image, radius, angle, rx, ry);
}

} // namespace corvane
