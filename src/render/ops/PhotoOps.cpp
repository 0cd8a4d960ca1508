/*
 * Enters the descriptors of the photo ops in the shared op registry. Only the info functions are
 * used here, so no image is needed.
 */
#include "render/ops/PhotoOps.hpp"

#include "imagecore/OpRegistry.hpp"

#include <mutex>

namespace corvane {

// The once_flag makes later or concurrent calls add nothing more. The list is written by hand, so
// a new op appears in the registry only once its info function is added here.
void registerPhotoOps() {
    static std::once_flag once;
    std::call_once(once, [] {
        OpRegistry& registry = OpRegistry::shared();
        for (const OpInfo* info : {&photoops::temperatureAndTintInfo(), &photoops::highlightShadowAdjustInfo(),
                                   &photoops::vibranceInfo(), &photoops::toneCurveInfo(), &photoops::noiseReductionInfo(),
                                   &photoops::sharpenLuminanceInfo(), &photoops::motionBlurInfo(), &photoops::zoomBlurInfo(),
                                   &photoops::vignetteInfo(), &photoops::bloomInfo(), &photoops::colorPosterizeInfo(),
                                   &photoops::pixellateInfo(), &photoops::dotScreenInfo(), &photoops::sepiaToneInfo()})
            registry.add(*info);
    });
}

} // namespace corvane
