#pragma once
// The photo pipelines of image layers: adjustments and effects turned into
// image-core recipes, and the cached colour cube of the four tone curves.
#include "imagecore/Image.hpp"
#include "model/Adjustments.hpp"
#include "model/ColorCube.hpp"
#include "model/ImageContent.hpp"
#include "model/ToneCurve.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ImageEngine {
public:
    // Registers the photo ops with the image core's registry.
    ImageEngine();
    ImageEngine(const ImageEngine&) = delete;
    ImageEngine& operator=(const ImageEngine&) = delete;

    // The adjustment pipeline: one step per non-neutral group of fields, in a
    // fixed order; the result is cropped back to the input's extent. Neutral
    // adjustments give back the input itself. A step that cannot be built is
    // left out and noted (takeFailedSteps); only std::bad_alloc is thrown.
    //
    // `pixelScale` is the image's pixels per picture pixel the settings were
    // made for (below 1 for a picture reduced before its pipeline): blur
    // radii are sizes in the picture and are scaled with it.
    Image applyAdjustments(const Image& image, const Adjustments& adjustments, double pixelScale = 1);

    // "CIColorCube" with the cube of the four curves (see toneCurveCube); the
    // input itself when no cube can be built.
    Image applyToneCurves(const Image& image, const ToneCurves& curves, std::int64_t dimension);

    // The cube of the curves: entry (r, g, b) = (R[r], G[g], B[b], 1) with
    // R[k] = rgb(red(k / (N - 1))) and likewise for green and blue. The last
    // cube is kept and handed out again while curves and dimension match.
    // Null for a dimension outside 2...128.
    std::shared_ptr<const ColorCube> toneCurveCube(const ToneCurves& curves, std::int64_t dimension);

    // The effect pipeline; reads no state of the engine. Neutral effects give
    // back the input itself. Failures as in applyAdjustments. Bloom radius,
    // cell and dot sizes are scaled by `pixelScale` as in applyAdjustments.
    Image applyEffects(const Image& image, const ImageEffects& effects, double pixelScale = 1) const;

    // The steps left out since the last call, each "name (reason)", so that a
    // render's reply can say which effect is missing.
    std::vector<std::string> takeFailedSteps();

    // One pipeline step: build()'s image, or `current` when it fails, with
    // "name (reason)" added to `failed`. Running out of memory is no failure
    // of the step: std::bad_alloc ends the whole call.
    static Image buildStep(const Image& current, const char* name, std::vector<std::string>& failed,
                           const std::function<Image()>& build);

    // Tone-curve cubes built so far.
    std::int64_t cubeBuildCount() const;

    // The five points of the blacks/whites curve ("CIToneCurve").
    static std::array<Point, 5> blackWhitePoints(double blacks, double whites);

    static constexpr int kCubeDimension = 32;

private:
    struct CachedCube {
        ToneCurves curves;
        std::int64_t size = 0;
        std::shared_ptr<const ColorCube> data;
    };

    void noteFailedSteps(const std::vector<std::string>& failed) const;

    mutable std::mutex mutex_;
    mutable std::vector<std::string> failedSteps_;
    std::int64_t cubeBuildCount_ = 0;
    std::optional<CachedCube> cachedCube_;
};

} // namespace corvane
