/*
 * Maps each blend mode to the name of its compositing filter. The returned views point at string
 * literals, so they stay valid for the whole run.
 */
#include "model/BlendMode.hpp"

namespace corvane {

std::string_view ciFilterName(BlendMode mode) {
    switch (mode) {
    case BlendMode::normal: return "CISourceOverCompositing";
    case BlendMode::multiply: return "CIMultiplyBlendMode";
    case BlendMode::screen: return "CIScreenBlendMode";
    case BlendMode::overlay: return "CIOverlayBlendMode";
    case BlendMode::darken: return "CIDarkenBlendMode";
    case BlendMode::lighten: return "CILightenBlendMode";
    case BlendMode::colorDodge: return "CIColorDodgeBlendMode";
    case BlendMode::colorBurn: return "CIColorBurnBlendMode";
    case BlendMode::softLight: return "CISoftLightBlendMode";
    case BlendMode::hardLight: return "CIHardLightBlendMode";
    case BlendMode::difference: return "CIDifferenceBlendMode";
    case BlendMode::exclusion: return "CIExclusionBlendMode";
    case BlendMode::hue: return "CIHueBlendMode";
    case BlendMode::saturation: return "CISaturationBlendMode";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; it then
    // counts as normal.
    return "CISourceOverCompositing";
}

} // namespace corvane
