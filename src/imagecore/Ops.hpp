#pragma once
// The operations of the image core. Each is one class in imagecore/ops/
// declaring its name and parameters (OpRegistry lists them); these factories
// build the nodes. Names are the compositing and filter names the rest of the
// system speaks of ("CIGaussianBlur", "inputRadius"), so pipelines and their
// tests read like the recipes they implement.
//
// Factories never throw: a parameter that cannot be used (not finite, out of
// range) gives back the input unchanged, and operations on the empty image
// give the empty image where that is the answer.
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imagecore/Tile.hpp"
#include "model/BlendMode.hpp"
#include "model/ColorValue.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corvane {

enum class AlphaMode;

// ---- sources ----------------------------------------------------------------

// "bitmap": an 8-bit sRGB bitmap (rows top-down) with extent (0, 0, w, h); its
// top row becomes the row at y = h - 1. Values are linearised when read.
Image imageFromBitmap(std::shared_ptr<const Bitmap> bitmap, AlphaMode alpha);
Image imageFromBitmap(Bitmap bitmap, AlphaMode alpha);
// "deferredBitmap": a width x height bitmap placed like "bitmap", whose pixels
// `load` makes when a render first reads them (once, whichever thread asks
// first); kept while the node lives. Transparent when `load` gives nothing
// or another size; when it throws, the render that asked throws the same.
Image imageFromDeferredBitmap(int width, int height, AlphaMode alpha,
                              std::function<std::shared_ptr<const Bitmap>()> load);
// "tile": working-space pixels (premultiplied linear float, rows bottom-up)
// at their own rectangle, e.g. a part of a recipe rendered once to be read
// several times (RenderContext::renderWorking).
Image imageFromTile(Tile tile);
// "CIConstantColorGenerator": infinite extent; the colour's components are
// sRGB with straight alpha, like ColorValue.
Image constantColor(const ColorValue& color);
// "CIRadialGradient": infinite extent; color0 out to radius0 from the centre,
// color1 from radius1 on, mixed linearly by distance in between (the colours'
// premultiplied working-space values). Colours as for constantColor.
Image radialGradient(Point center, double radius0, double radius1, const ColorValue& color0,
                     const ColorValue& color1);
// Transparent everywhere (the empty image).
Image clearImage();
// "CIRandomGenerator": infinite extent, every channel (alpha too) uniform in
// [0, 1), a pure function of (seed, x, y, channel).
Image randomNoise(std::uint64_t seed = 0);

// ---- geometry ---------------------------------------------------------------

// "crop": keeps the pixels whose centres lie inside `rect`.
Image crop(const Image& image, const Rect& rect);
// "clampToExtent": infinite extent; every pixel outside the image's pixels
// repeats the nearest edge pixel (clamp to extent). An image with an infinite
// or empty extent comes back unchanged.
Image clampToExtent(const Image& image);
// "affineTransform": bilinear sampling of the input through the inverse map.
// An integral translation copies pixels exactly.
Image affineTransform(const Image& image, const AffineTransform& transform);
// "CILanczosScaleTransform": scales by (scale * aspectRatio, scale) with a
// Lanczos-3 kernel widened when reducing; the extent is rounded to whole pixels.
Image lanczosScale(const Image& image, double scale, double aspectRatio = 1.0);
// "lanczosResample": the rectangle `source` of the image resampled with the
// same kernel onto width x height pixels at (0, 0), the input's edge pixels
// repeated beyond it: a picture's box mapped onto whole frame pixels, its
// edges opaque wherever the box falls between pixels. Empty for an empty
// size or source.
Image lanczosResample(const Image& image, const Rect& source, int width, int height);
// "CIPerspectiveTransform": warps the input so that its extent's corners land
// on the four points (y-up working space).
Image perspectiveTransform(const Image& image, Point topLeft, Point topRight, Point bottomRight, Point bottomLeft);
// "CIPerspectiveCorrection": rectifies the quadrilateral into an upright
// rectangle whose sides are the longer of each pair of opposite edges, placed
// at the quadrilateral's lower-left bounding corner.
Image perspectiveCorrection(const Image& image, Point topLeft, Point topRight, Point bottomRight, Point bottomLeft);

// ---- compositing (premultiplied, linear light) -------------------------------

// "CISourceOverCompositing".
Image sourceOver(const Image& source, const Image& background);
// "CISourceInCompositing": source inside the background's alpha.
Image sourceIn(const Image& source, const Image& background);
// One of the blend modes by its filter name (ciFilterName(mode)); normal is
// source-over. Separable and non-separable formulas of the W3C compositing
// spec, composited source-over: result = (1 - ab) s + (1 - as) b + as ab B(cb, cs).
Image blend(BlendMode mode, const Image& source, const Image& background);
// "layerStack": the layers blended one after another over the background,
// bottom first, each by its mode as blend() would: the same pixels as the
// nested blends, computed in one tile. The background itself when no layer
// has pixels.
struct StackedLayer {
    BlendMode mode = BlendMode::normal;
    Image image;
};
Image stackLayers(const Image& background, const std::vector<StackedLayer>& layers);
// "CIBlendWithMask": background + (image - background) * m per channel, where
// m is the mask's green value (premultiplied, working space): 1 shows the
// image, 0 the background. A white-on-transparent mask therefore selects the
// image where it is drawn.
Image blendWithMask(const Image& image, const Image& background, const Image& mask);

// ---- colour (straight colour in linear light) -------------------------------

struct ColorMatrix {
    std::array<float, 4> r{1, 0, 0, 0};
    std::array<float, 4> g{0, 1, 0, 0};
    std::array<float, 4> b{0, 0, 1, 0};
    std::array<float, 4> a{0, 0, 0, 1};
    std::array<float, 4> bias{0, 0, 0, 0};
    bool operator==(const ColorMatrix&) const = default;
};
// "CIColorMatrix": out.r = dot(in, r) + bias.r, ... on straight RGBA.
Image colorMatrix(const Image& image, const ColorMatrix& matrix);
// "CIColorInvert": rgb -> 1 - rgb, alpha kept.
Image colorInvert(const Image& image);
// "CIColorClamp": each straight channel clamped to [min, max].
Image colorClamp(const Image& image, std::array<float, 4> minComponents, std::array<float, 4> maxComponents);
// "CIExposureAdjust": rgb * 2^ev.
Image exposureAdjust(const Image& image, double ev);
// "CIColorControls": saturation (luma mix), then brightness (added), then
// contrast about 0.5.
Image colorControls(const Image& image, double saturation, double brightness, double contrast);
// "CIHueAdjust": rotation of the colour about the grey axis by `angle` radians.
Image hueAdjust(const Image& image, double angle);
// "CIColorCube": trilinear lookup of straight colour clamped to [0, 1]; the
// cube's alpha multiplies the input alpha. `data` holds 4 * dimension^3
// floats, red fastest. A dimension below 2 or data of the wrong size gives the
// input unchanged.
Image colorCube(const Image& image, int dimension, std::shared_ptr<const std::vector<float>> data);
// "CISRGBToneCurveToLinear" and "CILinearToSRGBToneCurve": the sRGB curves
// applied to straight colour, for steps that must work on encoded values.
Image srgbToneCurveToLinear(const Image& image);
Image linearToSrgbToneCurve(const Image& image);

// ---- neighbourhood ------------------------------------------------------------

// "CIGaussianBlur": standard deviation = radius, kernel cut at 3 sigma; the
// extent grows by that reach and the edges fade into transparency.
Image gaussianBlur(const Image& image, double radius);
// "blurredSilhouette": the image's alpha times linearColor's alpha, blurred
// as by gaussianBlur, in the colour (linear RGB): a drop shadow's blurred
// silhouette in one pass over the alpha. A radius not above 0 gives the
// silhouette unblurred.
Image blurredSilhouette(const Image& image, std::array<float, 4> linearColor, double radius);
// The same silhouette where it will be asked for inside `area`, with its
// input read now, once and at reduced size, when the radius is wide enough
// for the cell grid (otherwise blurredSilhouette itself): a whole layer need
// not be held or recomputed for its shadow. Gives blurredSilhouette's pixels.
Image blurredSilhouetteGathered(const Image& image, std::array<float, 4> linearColor, double radius,
                                const PixelRect& area);
// "CIMorphologyMinimum" / "CIMorphologyMaximum": per-channel minimum or
// maximum over a disc of `radius` pixels.
Image morphologyMinimum(const Image& image, double radius);
Image morphologyMaximum(const Image& image, double radius);

// ---- reductions ---------------------------------------------------------------

// "CIAreaAverage": a 1x1 image at (0, 0) holding the mean premultiplied pixel
// of `area` (pixel centres inside it).
Image areaAverage(const Image& image, const Rect& area);
// "CIAreaHistogram": a count x 1 image at (0, 0); bin i of each channel holds
// scale x the fraction of pixels of `area` whose straight channel value,
// clamped to [0, 1], falls in bin i (bins of width 1 / count).
Image areaHistogram(const Image& image, const Rect& area, int count, double scale);

} // namespace corvane
