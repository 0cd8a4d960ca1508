#pragma once
#include "imagecore/Bitmap.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/SuperResolutionModel.hpp"
#include "model/SizeLimits.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace corvane {

// Enlarges a picture 2x or 4x with the 2x network, in overlapping tiles of
// 1024 input pixels blended with a raised-cosine feather. Sizes are checked
// before any model is loaded or buffer allocated; 4x runs as two 2x passes.
class UpscaleEngine {
public:
    static constexpr std::int64_t minimumSide = 100;
    static constexpr std::int64_t maximumOutputSide = maxCanvasSide;
    static constexpr std::int64_t bytesPerOutputPixel = 24;
    static constexpr int tileSize = 1024;
    static constexpr int tileStride = 896;
    static constexpr int featherLength = 128;

    // One input tile; srcRect in input pixels with the origin at the bottom
    // left, y up.
    struct TileSpec {
        double x = 0, y = 0, width = 0, height = 0;
        std::int64_t row = 0;  // from the bottom
        std::int64_t col = 0;  // from the left
        bool operator==(const TileSpec&) const = default;
    };

    // Receives (0, n), then (i + 1, n) after each tile; finish is called
    // exactly once, when the work ends, also when it fails.
    struct ProgressSink {
        std::function<void(std::int64_t done, std::int64_t total)> yield;
        std::function<void()> finish;
    };

    explicit UpscaleEngine(MLEngine& engine) : mlEngine(engine) {}

    MLEngine& mlEngine;
    // Replaces the budget derived from the memory the process may use.
    std::optional<std::int64_t> memoryBudgetOverride;

    // `image` holds straight 8-bit sRGB RGBA, rows top-down. The result is
    // factor times as large: the network's colours, and the input's alpha
    // enlarged (an opaque input stays opaque). Throws CorvaneError
    // (inputTooSmall, imageTooLarge, modelLoadFailed, inferenceFailed).
    Bitmap upscaleWithProgress(const Bitmap& image, MLEngine::UpscaleFactor factor, const ProgressSink& progress);

    // The checks made before anything is loaded or allocated, in order:
    // sides of at least 100, output sides of at most 16384, 24 bytes per
    // output pixel within the budget.
    static void checkSize(std::int64_t width, std::int64_t height, int factor, std::int64_t budget);
    // memoryBudgetOverride, else 0.6 of the memory the process may use.
    std::int64_t memoryBudget() const;

    static std::vector<TileSpec> planTiles(std::int64_t width, std::int64_t height);
    // The tile padded to 1024 x 1024 by repeating its edge pixels, run, and
    // its own part of the output cut out. Throws inferenceFailed with the
    // tile's index: code 3 when the network gives no output, 4 when the
    // output is too small to hold the tile.
    static RgbPixels runTile(const RgbPixels& tile, SuperResolutionNetwork& model, int factor, std::int64_t tileIndex);
    // The feather weight of the pixel p (from a tile edge) of a tile side of `size`.
    static float ramp(int p, int size);
    // Output bytes (R, G, B, 255 per pixel) from the weighted colour sums
    // (4 floats per pixel) and weights. A pixel without weight throws
    // inferenceFailed (-1, code 4).
    static std::vector<std::uint8_t> assembleImage(const std::vector<float>& sums, const std::vector<float>& weights,
                                                   int outW, int outH);

private:
    RgbPixels upscale(const RgbPixels& image, MLEngine::UpscaleFactor factor,
                      const std::function<void(std::int64_t, std::int64_t)>& yield);
    RgbPixels tiledPass(const RgbPixels& image, SuperResolutionNetwork& model,
                        const std::function<void(std::int64_t, std::int64_t)>& yield);
};

} // namespace corvane
