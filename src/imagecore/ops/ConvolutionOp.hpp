#pragma once
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"

namespace corvane {

// Family base for neighbourhood ops (blurs, morphology, sharpening): one
// input whose region of interest is the output region grown by the kernel's
// reach on each side, and an extent grown by the same amount (transparent
// input beyond the edge fades in). Subclasses compute from the grown tile.
class ConvolutionOp : public ImageOp {
public:
    ConvolutionOp(const OpInfo& info, Image input, const OpParameters& parameters, int reachX, int reachY);

    int reachX() const { return reachX_; }
    int reachY() const { return reachY_; }
    PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const override;
    void compute(InputPixels& in, Tile& dst) const final;
    // `source` covers dst.rect grown by the reach.
    virtual void convolve(const Tile& source, Tile& dst) const = 0;

protected:
    // For ops whose extent must not grow (e.g. a minimum filter), call after construction.
    void keepInputExtent();

private:
    int reachX_;
    int reachY_;
};

// Family base for sources without inputs (constant colour, noise, gradients):
// the extent is infinite unless the subclass narrows it.
class GeneratorOp : public ImageOp {
public:
    GeneratorOp(const OpInfo& info, const OpParameters& parameters, Rect extent = Rect::infinite());
    void compute(InputPixels& in, Tile& dst) const final;
    // Fill dst.rect with premultiplied working-space pixels.
    virtual void generate(Tile& dst) const = 0;
};

} // namespace corvane
