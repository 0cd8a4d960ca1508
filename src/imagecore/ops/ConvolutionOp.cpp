/*
 * Connects the base class's compute to the hook a subclass supplies: convolve gets the single
 * input's tile, generate just the output.
 */
#include "imagecore/ops/ConvolutionOp.hpp"

namespace corvane {

ConvolutionOp::ConvolutionOp(const OpInfo& info, Image input, const OpParameters& parameters, int reachX, int reachY)
    : ImageOp(info, {input}, parameters), reachX_(reachX < 0 ? 0 : reachX), reachY_(reachY < 0 ? 0 : reachY) {
    // A negative inset grows the rectangle: 0 to 100 with reach 3 becomes -3 to 103. Negative
    // reaches were stored as 0, so it cannot shrink.
    setExtent(input.extent().insetBy(-reachX_, -reachY_));
}

void ConvolutionOp::keepInputExtent() { setExtent(input(0).extent()); }

PixelRect ConvolutionOp::regionOfInterest(std::size_t, const PixelRect& out) const { return out.grownBy(reachX_, reachY_); }

void ConvolutionOp::compute(InputPixels& in, Tile& dst) const { convolve(in.tile(0), dst); }

GeneratorOp::GeneratorOp(const OpInfo& info, const OpParameters& parameters, Rect extent)
    : ImageOp(info, {}, parameters) {
    setExtent(extent);
}

void GeneratorOp::compute(InputPixels&, Tile& dst) const { generate(dst); }

} // namespace corvane
