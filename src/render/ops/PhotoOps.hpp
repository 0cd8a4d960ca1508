#pragma once
// The photo filters of the adjustment and effect pipelines that the image core
// does not provide itself, one op per file beside this header. Like the core's
// factories, these never throw: a parameter that cannot be used (not finite)
// gives back the input unchanged.
//
// Filters whose look is known but whose exact formula is not published are
// implemented with the standard technique for that look; each op file states
// its formula. All of them work on the core's working space (premultiplied
// linear-light RGBA, y up) and leave alpha as it was unless stated.
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/ImageOp.hpp"

#include <array>
#include <optional>

namespace corvane {

// "CITemperatureAndTint": white balance. The image is adapted (Bradford) from
// the white of `neutral` (temperature in kelvin, tint) to the white of
// `targetNeutral`; a neutral warmer (higher) than the target warms the image.
Image temperatureAndTint(const Image& image, Point neutral, Point targetNeutral);

// "CIHighlightShadowAdjust": highlightAmount 1 leaves the highlights, lower
// values darken them (0 the most); shadowAmount 0 leaves the shadows, positive
// values lift them, negative ones deepen them (range -1...1).
Image highlightShadowAdjust(const Image& image, double highlightAmount, double shadowAmount);

// "CIVibrance": saturation change weighted towards the less saturated colours
// (amount -1...1).
Image vibrance(const Image& image, double amount);

// "CIToneCurve": a spline through five points applied to each colour channel
// in a perceptual (gamma 2) version of the working space; flat outside the
// first and last point.
Image toneCurve(const Image& image, const std::array<Point, 5>& points);

// "CINoiseReduction": luminance changes below `noiseLevel` are smoothed,
// larger ones (edges) are sharpened by `sharpness`.
Image noiseReduction(const Image& image, double noiseLevel, double sharpness);

// "CISharpenLuminance": unsharp mask of the luminance only.
Image sharpenLuminance(const Image& image, double sharpness, double radius = 1.69);

// "CIMotionBlur": a streak of 2 x radius pixels along `angle` (radians,
// counter-clockwise from the x axis). The extent grows by the streak.
Image motionBlur(const Image& image, double radius, double angle);

// "CIZoomBlur": streaks towards `center`; without one, the centre of the
// image's extent.
Image zoomBlur(const Image& image, double amount, std::optional<Point> center = std::nullopt);

// "CIVignette": darkens towards the corners of the image's extent.
Image vignette(const Image& image, double intensity, double radius);

// "CIBloom": a soft glow of the blurred image screened over it. The extent
// grows by the blur's reach.
Image bloom(const Image& image, double intensity, double radius);

// "CIColorPosterize": each colour channel reduced to `levels` evenly spaced
// values of the encoded (sRGB) scale.
Image colorPosterize(const Image& image, double levels);

// "CIPixellate": square cells of `scale` pixels, one centred on `center`
// (default: the centre of the extent), each filled with the mean of its pixels.
Image pixellate(const Image& image, double scale, std::optional<Point> center = std::nullopt);

// "CIDotScreen": a monochrome halftone screen of dots `width` pixels apart,
// turned by `angle` radians about `center` (default: the centre of the extent).
Image dotScreen(const Image& image, double width, double angle, double sharpness,
                std::optional<Point> center = std::nullopt);

// "CISepiaTone": the sepia colour matrix mixed in by `intensity` (0...1).
Image sepiaTone(const Image& image, double intensity);

// Adds the ops above to OpRegistry::shared(); safe to call more than once.
void registerPhotoOps();

namespace photoops {
const OpInfo& temperatureAndTintInfo();
const OpInfo& highlightShadowAdjustInfo();
const OpInfo& vibranceInfo();
const OpInfo& toneCurveInfo();
const OpInfo& noiseReductionInfo();
const OpInfo& sharpenLuminanceInfo();
const OpInfo& motionBlurInfo();
const OpInfo& zoomBlurInfo();
const OpInfo& vignetteInfo();
const OpInfo& bloomInfo();
const OpInfo& colorPosterizeInfo();
const OpInfo& pixellateInfo();
const OpInfo& dotScreenInfo();
const OpInfo& sepiaToneInfo();
} // namespace photoops

} // namespace corvane
