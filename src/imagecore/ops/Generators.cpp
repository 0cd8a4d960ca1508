// The sources without pixels of their own: the empty image, constant colour,
// seeded noise and the radial gradient. (Tiny generators share this file.)
#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/ops/ConvolutionOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

namespace corvane {
namespace {

using namespace opsupport;

// generate() writes nothing, so a tile keeps what it held on entry; the result is transparent when
// the tile arrives cleared.
class EmptyImage final : public GeneratorOp {
public:
    EmptyImage() : GeneratorOp(opinfo::empty(), {}, Rect::null()) {}
    void generate(Tile&) const override {}
};

class ConstantColor final : public GeneratorOp {
public:
    // The recorded parameter keeps the colour as given, while pixel_ holds it converted: linear
    // light first, then multiplied by alpha. Red 1 at alpha 0.5 becomes 0.5 in pixel_[0].
    explicit ConstantColor(const ColorValue& c)
        : GeneratorOp(opinfo::constantColor(), {{"inputColor", vec({c.r, c.g, c.b, c.a})}}) {
        float a = c.a;
        pixel_ = {srgbToLinear(c.r) * a, srgbToLinear(c.g) * a, srgbToLinear(c.b) * a, a};
    }
    void generate(Tile& dst) const override {
        // An all-zero pixel leaves the tile untouched, as EmptyImage does, and so relies on a
        // cleared tile too.
        if (pixel_[3] == 0 && pixel_[0] == 0 && pixel_[1] == 0 && pixel_[2] == 0) return;
        for (std::size_t i = 0; i < dst.data.size(); i += 4)
            for (int c = 0; c < 4; ++c) dst.data[i + static_cast<std::size_t>(c)] = pixel_[static_cast<std::size_t>(c)];
    }

private:
    std::array<float, 4> pixel_{};
};

// Scrambles 64 bits. Each step can be undone (an addition, xor-shifts, products with odd
// constants, all modulo 2^64), so two different inputs never give the same result. Adding first
// keeps input 0 from mapping to 0.
inline std::uint64_t mix64(std::uint64_t z) {
    z += 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

class RandomGenerator final : public GeneratorOp {
public:
    explicit RandomGenerator(std::uint64_t seed) : GeneratorOp(opinfo::randomGenerator(), {{"seed", seed}}), seed_(seed) {}
    void generate(Tile& dst) const override {
        // A 24-bit integer fits a float exactly, so each channel lies in [0, 1): the largest,
        // 16777215, gives just under 1.
        constexpr float scale = 1.0f / 16777216.0f;  // 24 bits per channel
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* q = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
                // The key depends only on seed and position, so a pixel comes out the same
                // whichever tile it is drawn in. The 32-bit casts put x in the upper half and y in
                // the lower; without them a negative y would sign-extend over the bits of x.
                std::uint64_t key = mix64(seed_ ^ mix64((static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32) |
                                                        static_cast<std::uint32_t>(y)));
                // Two hashes serve four channels: each gives bits 40 to 63 and bits 16 to 39, and
                // its low 16 bits go unused.
                std::uint64_t h1 = mix64(key), h2 = mix64(key + 1);
                q[0] = static_cast<float>(h1 >> 40) * scale;
                q[1] = static_cast<float>((h1 >> 16) & 0xFFFFFF) * scale;
                q[2] = static_cast<float>(h2 >> 40) * scale;
                q[3] = static_cast<float>((h2 >> 16) & 0xFFFFFF) * scale;
            }
        }
    }

private:
    std::uint64_t seed_;
};

// Same conversion as in ConstantColor, done once per end colour so that generate() blends linear,
// premultiplied values.
std::array<float, 4> workingPixel(const ColorValue& c) {
    return {srgbToLinear(c.r) * c.a, srgbToLinear(c.g) * c.a, srgbToLinear(c.b) * c.a, c.a};
}

class RadialGradient final : public GeneratorOp {
public:
    RadialGradient(Point center, double radius0, double radius1, const ColorValue& c0, const ColorValue& c1)
        : GeneratorOp(opinfo::radialGradient(), {{"inputCenter", point(center)},
                                                 {"inputRadius0", radius0},
                                                 {"inputRadius1", radius1},
                                                 {"inputColor0", vec({c0.r, c0.g, c0.b, c0.a})},
                                                 {"inputColor1", vec({c1.r, c1.g, c1.b, c1.a})}}),
          center_(center), radius0_(radius0), radius1_(radius1), color0_(workingPixel(c0)), color1_(workingPixel(c1)) {}

    void generate(Tile& dst) const override {
        // Negative when radius1 is the smaller, which the division below handles: with radii 10
        // and 4, distance 7 gives -3 / -6 = 0.5, and distance 2 clamps to 1, so color1 fills the
        // inside.
        const double span = radius1_ - radius0_;
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* q = dst.row(y);
            const double dy = y + 0.5 - center_.y;
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
                // Adding 0.5 measures from the pixel's centre, as for dy.
                const double dx = x + 0.5 - center_.x;
                const double distance = std::sqrt(dx * dx + dy * dy);
                // Equal radii make a hard edge: color0 up to the radius.
                double t = span == 0 ? (distance <= radius0_ ? 0.0 : 1.0) : (distance - radius0_) / span;
                // The clamp holds the end colours flat outside the ramp. With radii 10 and 30,
                // distance 15 gives 0.25 and distance 50 gives 1.
                const float w = static_cast<float>(std::clamp(t, 0.0, 1.0));
                // Blending premultiplied values keeps a fully transparent end from tinting the
                // ramp with its hidden colour.
                for (std::size_t c = 0; c < 4; ++c) q[c] = color0_[c] + (color1_[c] - color0_[c]) * w;
            }
        }
    }

private:
    Point center_;
    double radius0_, radius1_;
    std::array<float, 4> color0_, color1_;
};

} // namespace

const OpInfo& opinfo::radialGradient() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; the other opinfo functions here work the same way.
    static const OpInfo info{"CIRadialGradient",
                             "colour0 within radius0 of the centre, colour1 beyond radius1, linear in between",
                             {{"inputCenter", "vector", "x, y"},
                              {"inputRadius0", "number", "pixels"},
                              {"inputRadius1", "number", "pixels"},
                              {"inputColor0", "vector", "r, g, b, a"},
                              {"inputColor1", "vector", "r, g, b, a"}},
                             {}};
    return info;
}

const OpInfo& opinfo::empty() {
    static const OpInfo info{"empty", "transparent everywhere, empty extent", {}, {}};
    return info;
}
const OpInfo& opinfo::constantColor() {
    static const OpInfo info{"CIConstantColorGenerator",
                             "one colour everywhere (sRGB components, straight alpha), infinite extent",
                             {{"inputColor", "vector", "r, g, b, a"}},
                             {}};
    return info;
}
const OpInfo& opinfo::randomGenerator() {
    static const OpInfo info{"CIRandomGenerator",
                             "uniform noise in every channel, a function of seed and position, infinite extent",
                             {{"seed", "integer", "selects the noise field"}},
                             {}};
    return info;
}

Image clearImage() {
    static const Image empty(std::make_shared<const EmptyImage>());
    return empty;
}

Image constantColor(const ColorValue& color) {
    if (!finite(std::array<float, 4>{color.r, color.g, color.b, color.a})) return clearImage();
    return make<ConstantColor>(color);
}

Image randomNoise(std::uint64_t seed) { return make<RandomGenerator>(seed); }

Image radialGradient(Point center, double radius0, double radius1, const ColorValue& color0,
                     const ColorValue& color1) {
    // Only finiteness is checked. Equal or reversed radii go through, since generate() handles
    // both.
    if (!finite(center.x) || !finite(center.y) || !finite(radius0) || !finite(radius1) ||
        !finite(std::array<float, 4>{color0.r, color0.g, color0.b, color0.a}) ||
        !finite(std::array<float, 4>{color1.r, color1.g, color1.b, color1.a}))
        return clearImage();
    return make<RadialGradient>(center, radius0, radius1, color0, color1);
}

} // namespace corvane
