/*
 * Supplies two image operations: a generator that draws an antialiased rounded rectangle, and a
 * filter that tones down red inside given eye rectangles. The public functions screen out unusable
 * input first, so the operation classes can divide by sizes and compute distances without further
 * checks. Pixels are held as linear, premultiplied colour; the red-eye maths converts to straight
 * sRGB and back. The descriptions given to the registry are the same static objects the operations
 * pass to their base class.
 */
#include "render/ops/EnhanceOps.hpp"

#include "imagecore/ColorSpace.hpp"
#include "imagecore/OpRegistry.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/ops/ConvolutionOp.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane {

namespace {

OpValue rectValue(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

const OpInfo& roundedRectangleInfo() {
    static const OpInfo info{"CIRoundedRectangleGenerator", "a filled rectangle with rounded corners",
                             {{"inputExtent", "rect", "x, y, width, height (y up)"},
                              {"inputRadius", "number", "corner radius, pixels"},
                              {"inputColor", "vector", "r, g, b, a (sRGB, straight)"}},
                             {}};
    return info;
}

const OpInfo& redEyeInfo() {
    static const OpInfo info{"CIRedEyeCorrection", "pulls down the red of strongly red pixels inside the eyes",
                             {{"inputEyeRects", "data", "eye rectangles x, y, width, height (y up)"}},
                             {"inputImage"}};
    return info;
}

// The radius used for drawing is held to half the shorter side, so 50 on a 100 x 40 rectangle
// becomes 20 and gives round ends. The recorded parameter keeps the value asked for.
class RoundedRectangle final : public GeneratorOp {
public:
    RoundedRectangle(const Rect& extent, double radius, const ColorValue& c)
        : GeneratorOp(roundedRectangleInfo(),
                      {{"inputExtent", rectValue(extent)}, {"inputRadius", radius}, {"inputColor", {c.r, c.g, c.b, c.a}}},
                      extent),
          rect_(extent),
          radius_(std::clamp(radius, 0.0, std::min(extent.width(), extent.height()) / 2)) {
        // The colour is converted once here, linear and multiplied by alpha, so drawing only has
        // to scale it by coverage.
        float a = std::clamp(c.a, 0.0f, 1.0f);
        pixel_ = {srgbToLinear(c.r) * a, srgbToLinear(c.g) * a, srgbToLinear(c.b) * a, a};
    }

    void generate(Tile& dst) const override {
        const double cx = (rect_.minX + rect_.maxX) / 2, cy = (rect_.minY + rect_.maxY) / 2;
        // Half-sizes of the inner box that remains when the radius is taken off each side; the
        // outline lies one radius outside it.
        const double hx = rect_.width() / 2 - radius_, hy = rect_.height() / 2 - radius_;
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            float* q = dst.row(y);
            for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
                // Signed distance from the pixel centre to the rounded outline.
                double dx = std::abs(x + 0.5 - cx) - hx, dy = std::abs(y + 0.5 - cy) - hy;
                double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
                // For a 100 x 40 rectangle with radius 10, hx is 40 and hy is 10. A point 46
                // across and 18 up from the centre gives dx 6 and dy 8, so outside is 10 and d is
                // 0, exactly on the outline. The min term matters only inside the inner box, where
                // outside is 0.
                double d = outside + std::min(std::max(dx, dy), 0.0) - radius_;
                // Turns distance into a one-pixel ramp: 0.5 on the outline, full from half a pixel
                // inside, nothing from half a pixel outside.
                float coverage = static_cast<float>(std::clamp(0.5 - d, 0.0, 1.0));
                if (coverage <= 0) continue;
                for (int c = 0; c < 4; ++c) q[c] = pixel_[static_cast<std::size_t>(c)] * coverage;
            }
        }
    }

private:
    Rect rect_;
    double radius_;
    std::array<float, 4> pixel_{};
};

// The eye list is recorded as a parameter while the base is built, before the member takes it over
// by move; the base is initialised first, so the order holds.
class RedEyeCorrection final : public ImageOp {
public:
    RedEyeCorrection(const Image& input, std::vector<Rect> eyes)
        : ImageOp(redEyeInfo(), {input}, {{"inputEyeRects", eyesValue(eyes)}}), eyes_(std::move(eyes)) {
        setExtent(input.extent());
    }

    void compute(InputPixels& in, Tile& dst) const override {
        // The whole tile is copied first and then corrected in place, so pixels outside the eyes
        // pass through unchanged. Where eyes overlap, the later one works on already corrected
        // values.
        dst.copyFrom(in.tile(0));
        for (const Rect& eye : eyes_) {
            PixelRect area = pixelsEnclosing(eye).intersected(dst.rect);
            if (area.isEmpty()) continue;
            const double cx = (eye.minX + eye.maxX) / 2, cy = (eye.minY + eye.maxY) / 2;
            const double rx = eye.width() / 2, ry = eye.height() / 2;
            for (int y = area.y; y < area.maxY(); ++y) {
                for (int x = area.x; x < area.maxX(); ++x) {
                    double ex = (x + 0.5 - cx) / rx, ey = (y + 0.5 - cy) / ry;
                    // Squared distance in units of the ellipse inscribed in the eye rectangle: 0
                    // at the centre, 1 on its edge. The corners of the rectangle are therefore
                    // left alone.
                    double e = ex * ex + ey * ey;
                    if (e >= 1) continue;
                    // The strength is full up to e = 0.75 and then falls, for instance to 0.4 at e
                    // = 0.9.
                    correct(dst.at(x, y), static_cast<float>(std::min(1.0, 4 * (1 - e))));  // soft rim
                }
            }
        }
    }

private:
    static OpValue eyesValue(const std::vector<Rect>& eyes) {
        OpValue::List list;
        for (const Rect& r : eyes) list.push_back(rectValue(r));
        return list;
    }

    // Works on colour divided by alpha, so a translucent pixel is judged like an opaque one; fully
    // transparent pixels have no colour to recover and are skipped.
    static void correct(float* p, float falloff) {
        float a = p[3];
        if (!(a > 0)) return;
        float r = linearToSrgb(p[0] / a), g = linearToSrgb(p[1] / a), b = linearToSrgb(p[2] / a);
        float weight = redEyeWeight(r, g, b) * falloff;
        if (weight <= 0) return;
        // Only red moves, towards the mean of green and blue. With red 0.8, the others 0.3 and a
        // falloff of 0.5, the weight is 0.5 and red becomes 0.55.
        float target = (g + b) / 2;
        p[0] = srgbToLinear(r + (target - r) * weight) * a;
    }

    std::vector<Rect> eyes_;
};

bool usable(const Rect& r) {
    return std::isfinite(r.minX) && std::isfinite(r.minY) && std::isfinite(r.maxX) && std::isfinite(r.maxY) && !r.isEmpty();
}

} // namespace

// Input that is empty or not finite yields a clear image rather than an error.
Image roundedRectangleGenerator(const Rect& extent, double radius, const ColorValue& color) {
    if (!usable(extent) || !std::isfinite(radius)) return clearImage();
    for (float c : {color.r, color.g, color.b, color.a})
        if (!std::isfinite(c)) return clearImage();
    return Image(std::make_shared<const RoundedRectangle>(extent, radius, color));
}

// Gives 0 for dark reds and, through the negated test, for NaN.
float redEyeWeight(float r, float g, float b) {
    if (!(r > 0.25f)) return 0;
    // The floor keeps the ratio finite when green and blue are both near zero.
    float others = std::max((g + b) / 2, 0.02f);
    // 1.8 times the other channels starts the correction, 2.4 times is full.
    float ratio = r / others;
    // Red 0.63 over others at 0.3 is a ratio of 2.1, halfway along the ramp, so the weight is 0.5.
    return std::clamp((ratio - 1.8f) / 0.6f, 0.0f, 1.0f);
}

// Unusable rectangles are dropped one by one and the rest still apply; if none remain, the input
// image is returned without a new operation.
Image redEyeCorrection(const Image& image, const std::vector<Rect>& eyes) {
    std::vector<Rect> kept;
    for (const Rect& r : eyes)
        if (usable(r)) kept.push_back(r);
    if (kept.empty() || image.isEmpty()) return image;
    return Image(std::make_shared<const RedEyeCorrection>(image, std::move(kept)));
}

void registerEnhanceOps(OpRegistry& registry) {
    registry.add(roundedRectangleInfo());
    registry.add(redEyeInfo());
}

} // namespace corvane
