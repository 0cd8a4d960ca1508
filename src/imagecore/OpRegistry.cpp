/*
 * Keeps op descriptions in registration order and finds them by a linear search on the name. The
 * first call of shared() fills the list through registerImageCoreOps(); a name already present is
 * skipped, so the first registration wins.
 */
#include "imagecore/OpRegistry.hpp"

#include "imagecore/ops/OpInfos.hpp"

#include <mutex>

namespace corvane {

// Stores the address, not a copy, so info must live as long as the registry.
void OpRegistry::add(const OpInfo& info) {
    if (!find(info.name)) ops_.push_back(&info);
}

const OpInfo* OpRegistry::find(std::string_view name) const {
    for (const OpInfo* op : ops_)
        if (op->name == name) return op;
    return nullptr;
}

OpRegistry& OpRegistry::shared() {
    // Runs once even if several threads arrive together. Registration works on the local r because
    // calling shared() from inside would re-enter this initialisation.
    static OpRegistry registry = [] {
        OpRegistry r;
        registerImageCoreOps(r);
        return r;
    }();
    return registry;
}

void registerImageCoreOps(OpRegistry& r) {
    using namespace opinfo;
    for (const OpInfo* info : {&bitmap(), &deferredBitmap(), &tile(), &constantColor(), &empty(), &randomGenerator(), &radialGradient(), &crop(), &clampToExtent(), &affineTransform(),
                               &lanczosScale(), &lanczosResample(), &perspectiveTransform(), &perspectiveCorrection(), &sourceOver(), &sourceIn(), &layerStack()})
        r.add(*info);
    for (const OpInfo* info : blendModes()) r.add(*info);
    for (const OpInfo* info : {&blendWithMask(), &colorMatrix(), &colorInvert(), &colorClamp(), &exposureAdjust(), &colorControls(),
                               &hueAdjust(), &colorCube(), &srgbToLinear(), &linearToSrgb(), &gaussianBlur(), &blurredSilhouette(), &morphologyMinimum(),
                               &morphologyMaximum(), &areaAverage(), &areaHistogram()})
        r.add(*info);
}

} // namespace corvane
