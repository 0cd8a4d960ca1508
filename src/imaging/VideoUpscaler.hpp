#pragma once
// 2x super-resolution of the frames of one video.
#include "imagecore/Bitmap.hpp"
#include "imaging/MLEngine.hpp"
#include "imaging/SuperResolutionModel.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane {

// One network, loaded once, runs every frame. A frame goes through it at
// its own size in full-width bands, not padded out to the still-image
// engine's square tiles (which spends most of its work on padding for a
// video frame): each band is run with `halo` rows of its neighbours above
// and below, at least the network's reach, and only its own rows are kept,
// so the bands join without a seam and give what the whole frame would.
// Bands bound the network's working memory, which grows with the pixels
// it is given at once. Frames small enough to be one band run a few at a
// time as one batch, which the network gets through faster than one by one.
class VideoUpscaler {
public:
    // The rows around a band that the network reads: the ESRGAN network's
    // stacked 3x3 and 5x5 convolutions see 10 input pixels away.
    static constexpr int halo = 12;
    // Input pixels per band, about 0.4 GB of the network's working memory.
    static constexpr std::int64_t bandPixels = 256 * 1024;
    // Input pixels of the frames in one batch, and the most frames in one.
    static constexpr std::int64_t batchPixels = 2 * bandPixels;
    static constexpr std::size_t maxBatch = 4;

    struct Band {
        int top = 0, height = 0;        // the rows kept, top-down
        int readTop = 0, readHeight = 0;  // the rows run, with the halo
        bool operator==(const Band&) const = default;
    };
    // Bands of at most `maxPixels` kept pixels (at least 16 rows), top to
    // bottom, covering every row once.
    static std::vector<Band> planBands(int width, int height, std::int64_t maxPixels = bandPixels);

    // Loads the 2x network (CorvaneError modelLoadFailed when it cannot).
    VideoUpscaler(MLEngine& engine, int width, int height);
    // A test network instead of the installed one.
    VideoUpscaler(std::shared_ptr<SuperResolutionNetwork> network, std::string name, int width, int height,
                  std::int64_t maxPixels = bandPixels);

    // `frame`: opaque RGBA of the size given; the result is twice as large
    // and opaque. Throws CorvaneError inferenceFailed when the network fails.
    Bitmap upscale(const Bitmap& frame);
    // Up to batchFrames() frames together, in order, each as upscale gives it.
    std::vector<Bitmap> upscale(const std::vector<Bitmap>& frames);
    // How many frames to hand over at once: more than one only for frames
    // that are a single band.
    std::size_t batchFrames() const { return batch_; }

    // The resource name of the network that runs ("RealESRGAN_x2").
    const std::string& networkName() const { return name_; }
    std::size_t bandCount() const { return bands_.size(); }

private:
    std::shared_ptr<SuperResolutionNetwork> network_;
    std::string name_;
    int width_, height_;
    std::vector<Band> bands_;
    std::size_t batch_ = 1;
};

} // namespace corvane
