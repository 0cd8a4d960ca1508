/*
 * Enlarges a picture two or four times by running a super-resolution network over overlapping
 * square tiles and blending the results. Colour and alpha part ways at the start: the network sees
 * only RGB, while alpha is resampled separately and joined to the finished colour at the end. Each
 * 2x pass plans its tiles, runs them one after another, adds their weighted output to shared float
 * sums and divides by the summed weights; 4x is two such passes in a row. Size and memory are
 * checked before the model is loaded.
 */
#include "imaging/UpscaleEngine.hpp"

#include "base/ProcessMemory.hpp"
#include "model/CorvaneError.hpp"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace corvane {
namespace {

// Copies the colour bytes as they are, without weighting them by alpha, and relies on rows being
// packed with no padding.
RgbPixels rgbOf(const Bitmap& image) {
    RgbPixels rgb(image.width, image.height);
    const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&rgb.bytes[i * 3], &image.pixels[i * 4], 3);
    return rgb;
}

// The input's alpha enlarged by the factor: Lanczos, clamped to bytes.
std::vector<std::uint8_t> enlargedAlpha(const Bitmap& image, int factor) {
    const std::size_t n = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const std::size_t outN = n * static_cast<std::size_t>(factor) * static_cast<std::size_t>(factor);
    bool opaque = true;
    // Stops at the first pixel that is not fully opaque; a wholly opaque picture skips the
    // resampling and gets exactly 255 everywhere.
    for (std::size_t i = 0; i < n && opaque; ++i) opaque = image.pixels[i * 4 + 3] == 255;
    if (opaque) return std::vector<std::uint8_t>(outN, 255);
    cv::Mat alpha(image.height, image.width, CV_8U);
    for (std::size_t i = 0; i < n; ++i) alpha.data[i] = image.pixels[i * 4 + 3];
    cv::Mat big;
    cv::resize(alpha, big, cv::Size(image.width * factor, image.height * factor), 0, 0, cv::INTER_LANCZOS4);
    // The whole block can be copied at once because a matrix newly allocated by resize has no gaps
    // between its rows.
    return std::vector<std::uint8_t>(big.data, big.data + outN);
}

} // namespace

// An override is taken as it stands; otherwise the budget is 60% of the usable memory at the
// moment of the call, so two calls can give different answers.
std::int64_t UpscaleEngine::memoryBudget() const {
    if (memoryBudgetOverride) return *memoryBudgetOverride;
    return static_cast<std::int64_t>(static_cast<double>(usableMemoryBytes()) * 0.6);
}

void UpscaleEngine::checkSize(std::int64_t w, std::int64_t h, int f, std::int64_t budget) {
    if (w < minimumSide || h < minimumSide) throw CorvaneError::inputTooSmall(w, h, minimumSide);
    // The products are formed in 64 bits and bounded here, before tiledPass works with the sides
    // as int.
    const std::int64_t outW = w * f, outH = h * f;
    if (outW > maximumOutputSide || outH > maximumOutputSide)
        throw CorvaneError::imageTooLarge(outW, outH, maximumOutputSide);
    const std::int64_t need = outW * outH * bytesPerOutputPixel;
    if (budget < need) {
        // The error carries the side of the largest square that fits at 24 bytes a pixel: a budget
        // of 2,400,000,000 gives sqrt(100,000,000) = 10,000. A negative budget counts as 0, and
        // the reported side is at least 1.
        const double side = std::floor(std::sqrt(static_cast<double>(std::max<std::int64_t>(budget, 0)) / 24.0));
        throw CorvaneError::imageTooLarge(outW, outH, std::max<std::int64_t>(1, static_cast<std::int64_t>(side)));
    }
}

// Starts a tile at each multiple of tileStride and clips it at the far edges, so the last row and
// column may be smaller than tileSize. Here y counts up from the bottom of the picture, which
// tiledPass has to turn round. A tile's position in the list is also the index reported when its
// inference fails.
std::vector<UpscaleEngine::TileSpec> UpscaleEngine::planTiles(std::int64_t width, std::int64_t height) {
    std::vector<TileSpec> plan;
    if (width < 1 || height < 1) return plan;
    std::int64_t row = 0;
    for (std::int64_t y = 0; y < height; y += tileStride, ++row) {
        std::int64_t col = 0;
        for (std::int64_t x = 0; x < width; x += tileStride, ++col) {
            plan.push_back({static_cast<double>(x), static_cast<double>(y),
                            static_cast<double>(std::min<std::int64_t>(width - x, tileSize)),
                            static_cast<double>(std::min<std::int64_t>(height - y, tileSize)), row, col});
        }
    }
    return plan;
}

// Pads the tile to the fixed square the network takes, then cuts the enlarged tile back out of the
// output. Neither side may exceed tileSize, as planTiles ensures, because a negative border makes
// copyMakeBorder throw.
RgbPixels UpscaleEngine::runTile(const RgbPixels& tile, SuperResolutionNetwork& model, int f, std::int64_t tileIndex) {
    const int tw = tile.width, th = tile.height;
    // The tile sits in the square's lower-left corner (the last rows of a
    // top-down bitmap); the rest repeats its border pixels.
    cv::Mat src(th, tw, CV_8UC3, const_cast<std::uint8_t*>(tile.bytes.data()));
    cv::Mat square;
    cv::copyMakeBorder(src, square, tileSize - th, 0, 0, tileSize - tw, cv::BORDER_REPLICATE);
    RgbPixels input(tileSize, tileSize);
    std::memcpy(input.bytes.data(), square.data, input.bytes.size());

    std::optional<RgbPixels> output = model.predict(input);
    if (!output) throw CorvaneError::inferenceFailed(tileIndex, {"UpscaleEngine", 3, "the model gave no output"});
    // A larger output is accepted, since only its lower-left corner is used; the byte count must
    // match its stated size or the row copies below could read past the end.
    if (output->width < f * tw || output->height < f * th ||
        output->bytes.size() != static_cast<std::size_t>(output->width) * static_cast<std::size_t>(output->height) * 3)
        throw CorvaneError::inferenceFailed(tileIndex, {"UpscaleEngine", 4, "the model's output cannot hold the tile"});

    RgbPixels cut(f * tw, f * th);
    // The padding lies above the tile, so its rows are the last ones: with an output 512 high, f =
    // 2 and th = 100, the cut starts at row 312.
    const int firstRow = output->height - f * th;
    const std::size_t rowBytes = static_cast<std::size_t>(cut.width) * 3;
    for (int j = 0; j < cut.height; ++j)
        std::memcpy(&cut.bytes[static_cast<std::size_t>(j) * rowBytes],
                    &output->bytes[(static_cast<std::size_t>(firstRow + j) * static_cast<std::size_t>(output->width)) * 3],
                    rowBytes);
    return cut;
}

// Weight of position p (0 to size - 1) along one side of a tile: a raised cosine climbs from the
// edge, passes 0.5 halfway through the feather and reaches about 1 at its end.
float UpscaleEngine::ramp(int p, int size) {
    // One float step below π, as the weights were fixed with.
    constexpr float piPrime = 3.1415925f;
    constexpr float n = static_cast<float>(featherLength);
    auto r = [&](int d) { return (1.0f - std::cos(static_cast<float>(d) * piPrime / n)) * 0.5f; };
    // Counting from p + 1 here and size - p below gives both outermost pixels r(1), not zero. At
    // the picture's border a pixel may be covered by one tile only, and a zero weight there would
    // make assembleImage throw. In a tile narrower than the feather this branch takes every
    // position.
    if (p < featherLength) return r(p + 1);
    if (p > size - featherLength) return r(size - p);
    return 1.0f;
}

// Dividing by the summed weight undoes the feathering where only one tile contributes: a byte of
// 200 at weight 0.25 is stored as 50, and 50 / 0.25 gives 200 again. The fourth float of each
// pixel in sums is not read.
std::vector<std::uint8_t> UpscaleEngine::assembleImage(const std::vector<float>& sums, const std::vector<float>& weights,
                                                        int outW, int outH) {
    const std::size_t n = static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH);
    std::vector<std::uint8_t> bytes(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        const float d = weights[i];
        // Written as a negation so that a NaN weight is refused along with zero.
        if (!(d > 0.0f))
            throw CorvaneError::inferenceFailed(
                -1, {"UpscaleEngine", 4,
                     "output pixel (" + std::to_string(i % static_cast<std::size_t>(outW)) + ", " +
                         std::to_string(i / static_cast<std::size_t>(outW)) + ") was covered by no tile"});
        for (int c = 0; c < 3; ++c) {
            float v = sums[i * 4 + c] / d;
            v = v >= 0.0f ? std::min(v, 255.0f) : 0.0f;  // NaN fails v >= 0
            bytes[i * 4 + c] = static_cast<std::uint8_t>(std::lround(v));
        }
        bytes[i * 4 + 3] = 255;
    }
    return bytes;
}

// One 2x enlargement, with the result rounded to bytes; in a 4x run the second pass therefore
// starts from rounded pixels. If yield throws, the pass ends there.
RgbPixels UpscaleEngine::tiledPass(const RgbPixels& image, SuperResolutionNetwork& model,
                                   const std::function<void(std::int64_t, std::int64_t)>& yield) {
    const int w = image.width, h = image.height;
    const int outW = 2 * w, outH = 2 * h;
    const std::vector<TileSpec> plan = planTiles(w, h);
    const auto n = static_cast<std::int64_t>(plan.size());
    yield(0, n);
    const std::size_t pixels = static_cast<std::size_t>(outW) * static_cast<std::size_t>(outH);
    // The sums take 16 bytes and the weights 4 for each output pixel, and assembleImage adds 4
    // more while both are still held.
    std::vector<float> sums(pixels * 4, 0.0f);
    std::vector<float> weights(pixels, 0.0f);

    for (std::int64_t i = 0; i < n; ++i) {
        const TileSpec& spec = plan[static_cast<std::size_t>(i)];
        const int x = static_cast<int>(spec.x), y = static_cast<int>(spec.y);
        const int tw = static_cast<int>(spec.width), th = static_cast<int>(spec.height);
        // The y-up rectangle's rows in the top-down picture.
        const int firstRow = h - y - th;
        RgbPixels tile(tw, th);
        for (int j = 0; j < th; ++j)
            std::memcpy(&tile.bytes[static_cast<std::size_t>(j) * tw * 3],
                        &image.bytes[(static_cast<std::size_t>(firstRow + j) * w + x) * 3], static_cast<std::size_t>(tw) * 3);
        const RgbPixels out = runTile(tile, model, 2, i);

        const int ox = 2 * x;
        // Same turn from y-up as firstRow, at double size: with h = 100, y = 0 and th = 30, the
        // tile is read from row 70 and written from row 140.
        const int top = outH - 2 * (y + th);
        std::vector<float> wx(static_cast<std::size_t>(out.width));
        for (int k = 0; k < out.width; ++k) wx[static_cast<std::size_t>(k)] = ramp(k, out.width);
        for (int j = 0; j < out.height; ++j) {
            const int R = top + j;
            if (R < 0 || R >= outH) continue;
            const float wy = ramp(j, out.height);
            for (int k = 0; k < out.width; ++k) {
                const int X = ox + k;
                if (X >= outW) break;
                // The horizontal and vertical ramps multiply, so a pixel halfway through both
                // feathers counts 0.5 * 0.5 = 0.25.
                const float wgt = wy * wx[static_cast<std::size_t>(k)];
                const std::size_t p = static_cast<std::size_t>(R) * outW + X;
                const std::uint8_t* b = &out.bytes[(static_cast<std::size_t>(j) * out.width + k) * 3];
                for (int c = 0; c < 3; ++c) sums[p * 4 + c] += wgt * static_cast<float>(b[c]);
                weights[p] += wgt;
            }
        }
        yield(i + 1, n);
    }
    const std::vector<std::uint8_t> bytes = assembleImage(sums, weights, outW, outH);
    RgbPixels result(outW, outH);
    for (std::size_t p = 0; p < pixels; ++p) std::memcpy(&result.bytes[p * 3], &bytes[p * 4], 3);
    return result;
}

RgbPixels UpscaleEngine::upscale(const RgbPixels& image, MLEngine::UpscaleFactor factor,
                                 const std::function<void(std::int64_t, std::int64_t)>& yield) {
    // The 2x model is loaded for either factor, and both passes of a 4x run share it.
    std::shared_ptr<SuperResolutionNetwork> model = mlEngine.loadModel(MLEngine::UpscaleFactor::x2);
    if (factor == MLEngine::UpscaleFactor::x2) return tiledPass(image, *model, yield);
    // 4x: two 2x passes; the first reports the first half of the progress.
    RgbPixels twice = tiledPass(image, *model, [&](std::int64_t d, std::int64_t t) { yield(d, 2 * t); });
    // The final size already passed at the start; what may have changed since is the memory, so
    // the budget is worked out anew before the larger pass.
    checkSize(twice.width, twice.height, 2, memoryBudget());
    // The second pass has its own tile count, so the total changes but the fraction carries on: a
    // first pass of 4 tiles ends at 4/8, and a second of 12 starts at 12/24.
    return tiledPass(twice, *model, [&](std::int64_t d, std::int64_t t) { yield(t + d, 2 * t); });
}

Bitmap UpscaleEngine::upscaleWithProgress(const Bitmap& image, MLEngine::UpscaleFactor factor,
                                          const ProgressSink& progress) {
    auto yield = [&](std::int64_t d, std::int64_t t) {
        if (progress.yield) progress.yield(d, t);
    };
    RgbPixels colour;
    try {
        // Inside the try so that a refused size also ends the progress stream before the error
        // goes on to the caller.
        checkSize(image.width, image.height, static_cast<int>(factor), memoryBudget());
        colour = upscale(rgbOf(image), factor, yield);
    } catch (...) {
        if (progress.finish) progress.finish();
        throw;
    }
    // Kept outside the try: if finish threw in there, the handler would call it a second time.
    if (progress.finish) progress.finish();
    const int f = static_cast<int>(factor);
    const std::vector<std::uint8_t> alpha = enlargedAlpha(image, f);
    Bitmap result(colour.width, colour.height);
    const std::size_t n = alpha.size();
    for (std::size_t i = 0; i < n; ++i) {
        std::memcpy(&result.pixels[i * 4], &colour.bytes[i * 3], 3);
        result.pixels[i * 4 + 3] = alpha[i];
    }
    return result;
}

} // namespace corvane
