/*
 * Turns Adjustments and ImageEffects into a chain of image operations, each fed the result of the
 * one before and skipped while its setting is neutral. Every operation is built through buildStep,
 * so one that throws is passed over and its name noted, except that running out of memory still
 * reaches the caller. Names are gathered per call, merged into a shared list and handed out by
 * takeFailedSteps. Tone curves are baked into a colour cube that the engine keeps for reuse. One
 * mutex guards that cube, its build counter and the failure list.
 */
#include "render/ImageEngine.hpp"

#include "imagecore/Ops.hpp"
#include "model/HSLEngine.hpp"
#include "render/ops/PhotoOps.hpp"

#include <algorithm>
#include <functional>
#include <cmath>
#include <new>
#include <numbers>
#include <utility>

namespace corvane {

namespace {

// The single-precision value of pi the hue and HSL steps are defined with.
constexpr float kSinglePi = 3.1415925f;

// The closure runs before this returns, so callers may capture their running image by reference
// and assign the result to that same variable.
template <typename Build>
Image step(const Image& current, const char* name, std::vector<std::string>& failed, Build&& build) {
    return ImageEngine::buildStep(current, name, failed, std::function<Image()>(std::forward<Build>(build)));
}

// An infinite extent on either side leaves the image uncropped.
Image cropTo(const Image& image, const Rect& extent) {
    const Rect e = image.extent();
    if (e == extent || e.isInfinite() || extent.isInfinite()) return image;
    return crop(image, extent);
}

// Returns a pointer to the cube's samples that shares ownership of the whole cube, so nothing is
// copied and the samples outlive a replaced cache entry. The data address is taken before the cube
// pointer is moved away.
std::shared_ptr<const std::vector<float>> cubeFloats(std::shared_ptr<const ColorCube> cube) {
    if (!cube) return nullptr;
    const std::vector<float>* data = &cube->data;
    return std::shared_ptr<const std::vector<float>>(std::move(cube), data);
}

bool isIdentity(const ToneCurves& curves) {
    const ToneCurve& identity = ToneCurve::identity();
    return curves.rgb == identity && curves.red == identity && curves.green == identity && curves.blue == identity;
}

} // namespace

ImageEngine::ImageEngine() { registerPhotoOps(); }

// Counts cubes actually computed by toneCurveCube; a cache hit leaves it unchanged.
std::int64_t ImageEngine::cubeBuildCount() const {
    std::lock_guard lock(mutex_);
    return cubeBuildCount_;
}

// Places five evenly spaced points on the line between a black end and a white end. Negative b
// moves the black end right, positive b lifts it; positive w moves the white end left, negative w
// lowers it. With b = -0.4 and w = 0.4 the ends are (0.1, 0) and (0.9, 1), and the second point is
// (0.3, 0.25).
std::array<Point, 5> ImageEngine::blackWhitePoints(double b, double w) {
    const double x0 = b <= 0 ? -0.25 * b : 0, y0 = b >= 0 ? 0.5 * b : 0;
    const double x4 = w >= 0 ? 1 - 0.25 * w : 1, y4 = w <= 0 ? 1 + 0.5 * w : 1;
    std::array<Point, 5> points;
    const double ks[5] = {0, 0.25, 0.5, 0.75, 1};
    for (int i = 0; i < 5; ++i) points[static_cast<std::size_t>(i)] = {x0 + ks[i] * (x4 - x0), y0 + ks[i] * (y4 - y0)};
    // The ends are set again exactly, since the interpolation above may round them slightly off.
    points[0] = {x0, y0};
    points[4] = {x4, y4};
    return points;
}

std::shared_ptr<const ColorCube> ImageEngine::toneCurveCube(const ToneCurves& curves, std::int64_t dimension) {
    // One sample per axis would divide by zero below, and the upper limit caps the table at 128 *
    // 128 * 128 * 4 floats, which is 32 MiB.
    if (dimension < 2 || dimension > 128) return nullptr;
    // Held through the whole build, so a second thread asking for the same curves waits and then
    // finds the finished cube.
    std::lock_guard lock(mutex_);
    // Only the latest cube is kept; other curves or another dimension replace it, while earlier
    // holders keep theirs alive.
    if (cachedCube_ && cachedCube_->size == dimension && cachedCube_->curves == curves) return cachedCube_->data;

    const std::size_t n = static_cast<std::size_t>(dimension);
    std::vector<float> r(n), g(n), b(n);
    for (std::size_t k = 0; k < n; ++k) {
        const float x = static_cast<float>(k) / static_cast<float>(n - 1);
        // The channel's own curve comes first and the shared rgb curve acts on its result. Each
        // output depends on one input channel, so three short tables are enough to fill the cube.
        r[k] = curves.rgb.evaluate(curves.red.evaluate(x));
        g[k] = curves.rgb.evaluate(curves.green.evaluate(x));
        b[k] = curves.rgb.evaluate(curves.blue.evaluate(x));
    }
    auto cube = std::make_shared<ColorCube>();
    cube->dimension = dimension;
    cube->data.resize(n * n * n * 4);
    float* out = cube->data.data();
    // Red varies fastest, then green, then blue: a sample starts at 4 * (ri + n * (gi + n * bi)).
    // With n = 33, ri = 1, gi = 2 and bi = 0 that is float 268.
    for (std::size_t bi = 0; bi < n; ++bi)
        for (std::size_t gi = 0; gi < n; ++gi)
            for (std::size_t ri = 0; ri < n; ++ri, out += 4) {
                out[0] = r[ri];
                out[1] = g[gi];
                out[2] = b[bi];
                out[3] = 1;
            }
    cachedCube_ = CachedCube{curves, dimension, cube};
    ++cubeBuildCount_;
    return cube;
}

Image ImageEngine::applyToneCurves(const Image& image, const ToneCurves& curves, std::int64_t dimension) {
    auto cube = toneCurveCube(curves, dimension);
    if (!cube) return image;
    return colorCube(image, static_cast<int>(dimension), cubeFloats(std::move(cube)));
}

namespace {
// Zero, negative, NaN and infinite scales all count as 1.
double usableScale(double pixelScale) { return std::isfinite(pixelScale) && pixelScale > 0 ? pixelScale : 1; }
} // namespace

Image ImageEngine::applyAdjustments(const Image& input, const Adjustments& a, double pixelScale) {
    const double scale = usableScale(pixelScale);
    std::vector<std::string> failed;
    Image out = input;
    if (a.exposure != 0) out = step(out, "exposure", failed, [&] { return exposureAdjust(out, a.exposure); });
    // Saturation and contrast are stored as offsets from 0 but applied as factors around 1, so
    // -0.2 becomes 0.8.
    if (a.brightness != 0 || a.contrast != 0 || a.saturation != 0)
        out = step(out, "brightness/contrast/saturation", failed, [&] {
            return colorControls(out, 1.0 + static_cast<double>(a.saturation), a.brightness, 1.0 + static_cast<double>(a.contrast));
        });
    if (a.hue != 0) out = step(out, "hue", failed, [&] { return hueAdjust(out, a.hue * kSinglePi / 180.0f); });
    if (a.temperature != 6500 || a.tint != 0)
        out = step(out, "temperature/tint", failed, [&] { return temperatureAndTint(out, Point{a.temperature, a.tint}, Point{6500, 0}); });
    if (a.highlights != 0 || a.shadows != 0)
        out = step(out, "highlights/shadows", failed, [&] {
            // The highlight setting is turned round: 0.3 passes 0.7, and 0 passes the neutral 1.
            const double highlightAmount = std::clamp(1.0 - static_cast<double>(a.highlights), 0.0, 1.0);
            const double shadowAmount = std::clamp(static_cast<double>(a.shadows), -1.0, 1.0);
            return highlightShadowAdjust(out, highlightAmount, shadowAmount);
        });
    if (a.vibrance != 0) out = step(out, "vibrance", failed, [&] { return vibrance(out, a.vibrance); });
    if (a.blacks != 0 || a.whites != 0) out = step(out, "blacks/whites", failed, [&] { return toneCurve(out, blackWhitePoints(a.blacks, a.whites)); });
    if (!a.hslGrading.isNeutral())
        out = step(out, "HSL grading", failed, [&] {
            ColorCube cube = HSLEngine().hslColorCube(a.hslGrading, kCubeDimension);
            // The operation below is told kCubeDimension, so a cube of another size is not used
            // and the image passes through.
            if (cube.dimension != kCubeDimension) return out;
            return colorCube(out, kCubeDimension, std::make_shared<const std::vector<float>>(std::move(cube.data)));
        });
    if (!isIdentity(a.toneCurves)) out = step(out, "tone curves", failed, [&] { return applyToneCurves(out, a.toneCurves, kCubeDimension); });
    if (a.noiseReduction > 0)
        out = step(out, "noise reduction", failed, [&] { return noiseReduction(out, 0.05 * static_cast<double>(a.noiseReduction), a.noiseReductionSharpness); });
    if (a.sharpness > 0) out = step(out, "sharpness", failed, [&] { return sharpenLuminance(out, 2.0 * static_cast<double>(a.sharpness)); });
    if (a.blurRadius > 0)
        out = step(out, "blur", failed, [&] {
            // The radius is scaled to the image's pixels: 3 at a scale of 2 blurs by 6.
            const double radius = a.blurRadius * scale;
            switch (a.blurType) {
            case BlurType::gaussian:
                return gaussianBlur(out, radius);
            case BlurType::motion:
                return motionBlur(out, radius, static_cast<double>(a.blurAngle) * std::numbers::pi / 180.0);
            case BlurType::radial:
                return zoomBlur(out, radius);
            }
            // Reached only by a blurType value outside the three cases.
            return out;
        });
    // Steps such as blur can change the extent, so one crop at the end restores the input's; with
    // no step applied there is nothing to crop.
    if (!out.isSameAs(input)) out = step(out, "crop to the picture", failed, [&] { return cropTo(out, input.extent()); });
    noteFailedSteps(failed);
    return out;
}

Image ImageEngine::applyEffects(const Image& input, const ImageEffects& e, double pixelScale) const {
    const double scale = usableScale(pixelScale);
    // Taken before any step, so later crops return to the input's own bounds.
    const Rect extent = input.extent();
    std::vector<std::string> failed;
    Image out = input;
    if (e.sepia > 0) out = step(out, "sepia", failed, [&] { return sepiaTone(out, e.sepia); });
    if (e.vignette > 0) out = step(out, "vignette", failed, [&] { return vignette(out, e.vignette, e.vignetteRadius); });
    if (e.bloom > 0) out = step(out, "bloom", failed, [&] { return cropTo(bloom(out, e.bloom, e.bloomRadius * scale), extent); });
    if (e.posterizeLevels >= 2) out = step(out, "posterize", failed, [&] { return colorPosterize(out, e.posterizeLevels); });
    // The setting is tested unscaled, then kept at 1 pixel or more: 4 at a scale of 0.1 would be
    // 0.4 and becomes 1.
    if (e.pixelateScale >= 1) out = step(out, "pixelate", failed, [&] { return cropTo(pixellate(out, std::max(1.0, e.pixelateScale * scale)), extent); });
    if (e.halftoneWidth >= 1) out = step(out, "halftone", failed, [&] { return cropTo(dotScreen(out, std::max(1.0, e.halftoneWidth * scale), 0, 0.7), extent); });
    if (e.grain > 0 && !extent.isEmpty() && !extent.isInfinite())
        out = step(out, "grain", failed, [&] {
            const float g = e.grain;
            ColorMatrix m;
            // The zero rows drop the noise's colour, leaving the constant grey from the bias; only
            // opacity varies from pixel to pixel. At grain 0.4 the grey is 0.2 and alpha is 0.12
            // times the noise's alpha.
            m.r = m.g = m.b = {0, 0, 0, 0};
            m.a = {0, 0, 0, 0.3f * g};
            m.bias = {0.5f * g, 0.5f * g, 0.5f * g, 0};
            Image grain = colorMatrix(crop(randomNoise(), extent), m);
            return sourceOver(grain, out);
        });
    noteFailedSteps(failed);
    return out;
}

Image ImageEngine::buildStep(const Image& current, const char* name, std::vector<std::string>& failed,
                             const std::function<Image()>& build) {
    try {
        return build();
    } catch (const std::bad_alloc&) {
        // This handler must precede the std::exception one, which would otherwise catch bad_alloc
        // and treat it as a skipped step.
        throw;
    } catch (const std::exception& error) {
        failed.push_back(std::string(name) + " (" + error.what() + ")");
    } catch (...) {
        failed.push_back(name);
    }
    // After a failure the step's input is returned, so the chain carries on without it.
    return current;
}

void ImageEngine::noteFailedSteps(const std::vector<std::string>& failed) const {
    if (failed.empty()) return;
    std::lock_guard lock(mutex_);
    // Names pile up across calls, in the order the calls finish, until takeFailedSteps collects
    // them.
    failedSteps_.insert(failedSteps_.end(), failed.begin(), failed.end());
}

std::vector<std::string> ImageEngine::takeFailedSteps() {
    std::lock_guard lock(mutex_);
    // Reads and empties the list under one lock, so each failure is handed out once.
    return std::exchange(failedSteps_, {});
}

} // namespace corvane
