// Dot screen: a monochrome halftone.
//
// In the screen's frame (the pixel centre relative to `center`, turned by
// -angle), the screen value is
//
//   P = 1/2 + 1/4 (cos(2 pi u / width) + cos(2 pi v / width))
//
// 1 at the dot centres (a square grid `width` apart through the centre) and 0
// between them. With L the sRGB-encoded luma of the straight colour and
// e = (1 - sharpness) / 2 the softness of the dot edge,
//
//   out = smoothstep(P - e, P + e, L)
//
// as an encoded grey: dark tones grow large black dots, light tones shrink
// them to nothing. Alpha is kept.
#include "render/ops/PhotoOpSupport.hpp"
#include "render/ops/PhotoOps.hpp"

#include <numbers>

namespace corvane {
namespace {

using namespace photosupport;

class DotScreen final : public ImageOp {
public:
    DotScreen(Image in, double width, double angle, double sharpness, Point center)
        : ImageOp(photoops::dotScreenInfo(), {in},
                  {{"inputCenter", point(center)}, {"inputAngle", angle}, {"inputWidth", width}, {"inputSharpness", sharpness}}),
          center_(center), cos_(std::cos(-angle)), sin_(std::sin(-angle)), frequency_(2 * std::numbers::pi / width),
          edge_(std::max(0.0005f, (1 - clamp01(static_cast<float>(sharpness))) / 2)) {
        setExtent(in.extent());
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const float* p = src.at(dst.rect.x, y);
            float* o = dst.row(y);
            const double dy = y + 0.5 - center_.y;
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, p += 4, o += 4) {
                const float a = p[3];
                if (!(a > 0)) continue;
                const double dx = x + 0.5 - center_.x;
                const double u = dx * cos_ - dy * sin_, v = dx * sin_ + dy * cos_;
                const float screen = static_cast<float>(0.5 + 0.25 * (std::cos(u * frequency_) + std::cos(v * frequency_)));
                const float l = linearToSrgb(clamp01(luma(p) / a));
                const float grey = srgbToLinear(smoothstep(screen - edge_, screen + edge_, l));
                o[0] = o[1] = o[2] = grey * a;
                o[3] = a;
            }
        }
    }

private:
    Point center_;
    double cos_, sin_, frequency_;
    float edge_;
};

} // namespace

const OpInfo& photoops::dotScreenInfo() {
    static const OpInfo info{"CIDotScreen",
                             "monochrome halftone of round dots on a square screen",
                             {{"inputCenter", "vector", "x, y; default the centre of the extent"},
                              {"inputAngle", "number", "screen angle, radians"},
                              {"inputWidth", "number", "dot spacing, pixels"},
                              {"inputSharpness", "number", "0...1, edge hardness of the dots"}},
                             {"inputImage"}};
    return info;
}

Image dotScreen(const Image& image, double width, double angle, double sharpness, std::optional<Point> center) {
    if (!finite(width) || !finite(angle) || !finite(sharpness) || width <= 0) return image;
    const Point c = center.value_or(centreOf(image.extent()));
    if (!finite(c)) return image;
    return make<DotScreen>(image, width, angle, sharpness, c);
}

} // namespace corvane
