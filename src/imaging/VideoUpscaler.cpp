/*
 * Doubles the size of video frames with a super-resolution network, in horizontal bands when a
 * frame is too large for one run. The bands are planned once for a fixed frame size; upscale then
 * sends the same band of all given frames through the network together and copies the useful rows
 * into the results. Each band is read with extra rows above and below, which are cut off again, so
 * the network sees real neighbours at the seams.
 */
#include "imaging/VideoUpscaler.hpp"

#include "model/CorvaneError.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvane {

std::vector<VideoUpscaler::Band> VideoUpscaler::planBands(int width, int height, std::int64_t maxPixels) {
    std::vector<Band> bands;
    if (width <= 0 || height <= 0) return bands;
    // A width of 1920 and a limit of 1000000 pixels give 520 rows, so a height of 1080 needs 3
    // bands of 360. The floor of 16 rows avoids a division by zero below and can exceed the limit
    // for very wide frames, as can the halo.
    const std::int64_t rows = std::max<std::int64_t>(16, maxPixels / width);
    const int count = static_cast<int>((height + rows - 1) / rows);
    // Even bands: the last one is not a sliver that costs its halo for nothing.
    for (int i = 0; i < count; ++i) {
        Band b;
        // Each band ends where the next begins, so no row is missed or doubled: 1000 rows in 3
        // bands split at 333 and 666. The product is 64-bit to avoid overflow.
        b.top = static_cast<int>(static_cast<std::int64_t>(height) * i / count);
        const int bottom = static_cast<int>(static_cast<std::int64_t>(height) * (i + 1) / count);
        b.height = bottom - b.top;
        b.readTop = std::max(0, b.top - halo);
        b.readHeight = std::min(height, bottom + halo) - b.readTop;
        bands.push_back(b);
    }
    return bands;
}

VideoUpscaler::VideoUpscaler(MLEngine& engine, int width, int height)
    : VideoUpscaler(engine.loadModel(MLEngine::UpscaleFactor::x2), MLEngine::resourceName(MLEngine::UpscaleFactor::x2),
                    width, height) {}

VideoUpscaler::VideoUpscaler(std::shared_ptr<SuperResolutionNetwork> network, std::string name, int width, int height,
                             std::int64_t maxPixels)
    : network_(std::move(network)), name_(std::move(name)), width_(width), height_(height),
      bands_(planBands(width, height, maxPixels)) {
    if (bands_.size() == 1) {
        const std::int64_t pixels = std::max<std::int64_t>(1, static_cast<std::int64_t>(width) * height);
        // Small frames share a run: a limit of 1000000 and frames of 640 x 360 allow 2000000 /
        // 230400, rounded down to 8, unless maxBatch is lower.
        batch_ = static_cast<std::size_t>(std::clamp<std::int64_t>(2 * maxPixels / pixels, 1, maxBatch));
    }
}

Bitmap VideoUpscaler::upscale(const Bitmap& frame) { return std::move(upscale(std::vector<Bitmap>{frame}).front()); }

std::vector<Bitmap> VideoUpscaler::upscale(const std::vector<Bitmap>& frames) {
    // All sizes are checked before the network runs, as the copy loops below rely on width_ and
    // the planned bands.
    for (const Bitmap& frame : frames)
        if (frame.width != width_ || frame.height != height_)
            throw CorvaneError::inferenceFailed(-1, {"VideoUpscaler", 1, "the frame's size differs from the video's"});
    std::vector<Bitmap> out;
    for (std::size_t i = 0; i < frames.size(); ++i) out.emplace_back(2 * width_, 2 * height_);
    for (std::size_t index = 0; index < bands_.size(); ++index) {
        const Band& band = bands_[index];
        std::vector<RgbPixels> inputs;
        for (const Bitmap& frame : frames) {
            RgbPixels input(width_, band.readHeight);
            std::uint8_t* to = input.bytes.data();
            for (int y = band.readTop; y < band.readTop + band.readHeight; ++y) {
                const std::uint8_t* from = frame.row(y);
                for (int x = 0; x < width_; ++x, from += 4, to += 3) std::memcpy(to, from, 3);
            }
            inputs.push_back(std::move(input));
        }
        // The inputs of one call have equal size because they come from the same band. The number
        // of frames is not held to batch_ here.
        const std::optional<std::vector<RgbPixels>> results = network_->predictBatch(inputs);
        if (!results || results->size() != frames.size())
            throw CorvaneError::inferenceFailed(static_cast<std::int64_t>(index),
                                                {"VideoUpscaler", 3, "the model gave no output"});
        for (std::size_t f = 0; f < frames.size(); ++f) {
            const RgbPixels& result = (*results)[f];
            if (result.width != 2 * width_ || result.height != 2 * band.readHeight)
                throw CorvaneError::inferenceFailed(static_cast<std::int64_t>(index),
                                                    {"VideoUpscaler", 4, "the model's output is not twice the band"});
            // Skips the enlarged halo above the band: a band at row 360 read from row 344 drops 32
            // output rows. At the top of the frame there is no halo and nothing is skipped.
            const int skip = 2 * (band.top - band.readTop);
            for (int j = 0; j < 2 * band.height; ++j) {
                const std::uint8_t* from = &result.bytes[static_cast<std::size_t>(skip + j) * out[f].width * 3];
                std::uint8_t* row = out[f].row(2 * band.top + j);
                for (int x = 0; x < out[f].width; ++x, from += 3, row += 4) {
                    std::memcpy(row, from, 3);
                    // The network carries no alpha, so the result is opaque whatever the input's
                    // alpha was.
                    row[3] = 255;
                }
            }
        }
    }
    return out;
}

} // namespace corvane
