#pragma once
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"

namespace corvane {

// Family base for per-pixel colour ops (colour matrix, exposure, controls,
// cubes ...): one input, the same extent, and a kernel that sees straight
// (unpremultiplied) linear RGBA. Transparent input pixels reach the kernel as
// (0, 0, 0, 0); the result is premultiplied by the alpha the kernel returns.
//
//   class Posterize final : public PointOp {
//   public:
//       Posterize(Image in, float levels) : PointOp(info(), std::move(in), {{"inputLevels", levels}}), levels_(levels) {}
//       static const OpInfo& info();
//       void kernel(float* rgba, int count) const override { ... }
//   };
class PointOp : public ImageOp {
public:
    PointOp(const OpInfo& info, Image input, const OpParameters& parameters);

    // `count` pixels of straight RGBA, changed in place.
    virtual void kernel(float* rgba, int count) const = 0;
    void compute(InputPixels& in, Tile& dst) const final;
    bool fillsEveryPixel() const final { return true; }
};

} // namespace corvane
