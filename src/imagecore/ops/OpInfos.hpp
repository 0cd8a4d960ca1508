/*
 * Declares the accessors through which op files publish their descriptions, so that registration
 * and the op constructors can share them without seeing the op classes. The accessors defined
 * beside their ops return a function-local static, built on the first call and alive from then on,
 * so the reference can be kept.
 */
#pragma once
// Op descriptions, one per op file, for the explicit registration.
#include "imagecore/ImageOp.hpp"

#include <vector>

namespace corvane::opinfo {

const OpInfo& bitmap();
const OpInfo& deferredBitmap();
const OpInfo& tile();
const OpInfo& constantColor();
const OpInfo& empty();
const OpInfo& randomGenerator();
const OpInfo& radialGradient();
const OpInfo& crop();
const OpInfo& clampToExtent();
const OpInfo& affineTransform();
const OpInfo& lanczosScale();
const OpInfo& lanczosResample();
const OpInfo& perspectiveTransform();
const OpInfo& perspectiveCorrection();
const OpInfo& sourceOver();
const OpInfo& sourceIn();
const OpInfo& layerStack();
// Returns a list of pointers where its neighbours return one reference, so a caller has to walk
// it.
std::vector<const OpInfo*> blendModes();
const OpInfo& blendWithMask();
const OpInfo& colorMatrix();
const OpInfo& colorInvert();
const OpInfo& colorClamp();
const OpInfo& exposureAdjust();
const OpInfo& colorControls();
const OpInfo& hueAdjust();
const OpInfo& colorCube();
const OpInfo& srgbToLinear();
const OpInfo& linearToSrgb();
const OpInfo& gaussianBlur();
const OpInfo& blurredSilhouette();
const OpInfo& morphologyMinimum();
const OpInfo& morphologyMaximum();
const OpInfo& areaAverage();
const OpInfo& areaHistogram();

} // namespace corvane::opinfo
