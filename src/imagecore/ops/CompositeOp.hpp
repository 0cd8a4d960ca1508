#pragma once
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"
#include "model/BlendMode.hpp"

namespace corvane {

// Family base for two-input compositing: input 0 is the image laid on top
// ("inputImage"), input 1 the background ("inputBackgroundImage"). The extent
// is the union of both (source-in narrows it in its own constructor); the
// kernel combines premultiplied working-space rows.
class CompositeOp : public ImageOp {
public:
    CompositeOp(const OpInfo& info, Image source, Image background, const OpParameters& parameters = {});

    // out[i] = f(src[i], dst[i]) for `count` premultiplied RGBA pixels. `out`
    // may alias neither input.
    virtual void combine(const float* source, const float* background, float* out, int count) const = 0;
    // Whether combine(transparent, b) is exactly b, so that where the source
    // is clear the background is copied instead of computed (a small layer
    // over a large canvas).
    virtual bool keepsBackgroundUnderClearSource() const { return true; }
    void compute(InputPixels& in, Tile& dst) const final;
    bool fillsEveryPixel() const final { return true; }
};

// The kernels of source-over and of the blend modes (normal is source-over)
// on `count` premultiplied pixels; `out` may alias neither input. The layer
// stack applies the same arithmetic as the two-input ops.
void sourceOverPixels(const float* source, const float* background, float* out, int count);
void blendModePixels(BlendMode mode, const float* source, const float* background, float* out, int count);

} // namespace corvane
