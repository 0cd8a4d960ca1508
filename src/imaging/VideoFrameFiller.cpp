/*
 * Fills the same holes in each frame of a video and repeats an earlier fill while the surroundings
 * hold still. The constructor turns the mask once into a window and two lists of pixel offsets,
 * the holes and the known pixels around them. fill copies the window out of a frame, compares or
 * refills it, and writes the hole pixels back. The last fill, the window it was made for and the
 * engine's state carry over between calls, so the order of the frames matters.
 */
#include "imaging/VideoFrameFiller.hpp"

#include "base/SplitMix64.hpp"
#include "imaging/InpaintImage.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace corvane {

namespace {

// The mean difference of the pixels around the holes, per channel, under
// which a frame counts as unchanged there: above the noise of a re-encoded
// still picture, below any visible motion.
constexpr double kStillContext = 1.0;

// front() needs at least one cluster; the constructor returns before this call when there is none.
PixelRect windowOf(const std::vector<InpaintEngine::Cluster>& clusters) {
    int x0 = clusters.front().crop.x, y0 = clusters.front().crop.y;
    int x1 = clusters.front().crop.maxX(), y1 = clusters.front().crop.maxY();
    for (const InpaintEngine::Cluster& c : clusters) {
        x0 = std::min(x0, c.crop.x);
        y0 = std::min(y0, c.crop.y);
        x1 = std::max(x1, c.crop.maxX());
        y1 = std::max(y1, c.crop.maxY());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace

VideoFrameFiller::VideoFrameFiller(const InpaintMask& mask, std::uint64_t seed)
    : mask_(mask), engine_(3, true, GrainMatcher{SplitMix64{seed}}) {
    const std::vector<InpaintEngine::Cluster> clusters = InpaintEngine::clusterHoles(mask.width, mask.height, mask.hole);
    if (clusters.empty()) {
        window_ = {0, 0, 0, 0};
        return;
    }
    window_ = windowOf(clusters);
    windowMask_ = mask.crop(window_);
    const auto w = static_cast<std::size_t>(window_.width);
    std::vector<bool> inContext(w * static_cast<std::size_t>(window_.height), false);
    for (const InpaintEngine::Cluster& c : clusters)
        for (int y = c.crop.y; y < c.crop.maxY(); ++y)
            for (int x = c.crop.x; x < c.crop.maxX(); ++x)
                inContext[static_cast<std::size_t>(y - window_.y) * w + static_cast<std::size_t>(x - window_.x)] = true;
    // Crops may overlap, and the flags make a shared pixel count once. A known pixel between the
    // crops lands in neither list, so a change there does not force a new fill.
    for (std::size_t i = 0; i < inContext.size(); ++i) {
        if (windowMask_.hole[i]) holes_.push_back(i);
        else if (inContext[i]) context_.push_back(i);
    }
}

bool VideoFrameFiller::unchangedContext(const Bitmap& window) const {
    if (context_.empty()) return true;
    std::int64_t sum = 0;
    for (std::size_t i : context_)
        for (std::size_t c = 0; c < 3; ++c)
            sum += std::abs(int(window.pixels[i * 4 + c]) - int(filledWindow_[i * 4 + c]));
    // The limit is inclusive: with 1000 context pixels a sum of 3000 gives 1.0 and keeps the fill,
    // while 3001 does not.
    return static_cast<double>(sum) / (static_cast<double>(context_.size()) * 3) <= kStillContext;
}

void VideoFrameFiller::fill(Bitmap& frame) {
    if (frame.width != mask_.width || frame.height != mask_.height ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
        throw std::invalid_argument("frame size differs from the mask size");
    if (holes_.empty()) return;

    const auto rowBytes = static_cast<std::size_t>(window_.width) * 4;
    Bitmap window(window_.width, window_.height);
    for (int y = 0; y < window_.height; ++y)
        std::memcpy(window.row(y), frame.at(window_.x, window_.y + y), rowBytes);

    // The first frame has no fill to repeat, and the empty check keeps the comparison from
    // indexing an empty buffer.
    if (!filledWindow_.empty() && unchangedContext(window)) {
        ++reused_;
    } else {
        const std::optional<InpaintImage> image = InpaintImage::fromBitmap(window, AlphaMode::straight);
        const std::optional<Bitmap> filled = engine_.inpaint(*image, windowMask_, state_).makeBitmap();
        if (!filled) throw std::runtime_error("a filled frame could not be converted");
        // Both buffers change only after the conversion has succeeded, so a throw above leaves the
        // last fill and its window paired.
        previousFill_.resize(holes_.size() * 3);
        for (std::size_t k = 0; k < holes_.size(); ++k)
            std::memcpy(&previousFill_[k * 3], &filled->pixels[holes_[k] * 4], 3);
        filledWindow_ = std::move(window.pixels);
    }

    const auto w = static_cast<std::size_t>(window_.width);
    for (std::size_t k = 0; k < holes_.size(); ++k) {
        // Offsets run through the window row by row: in a window 100 wide, offset 250 is column 50
        // of row 2.
        const std::size_t i = holes_[k];
        std::uint8_t* p = frame.at(window_.x + static_cast<int>(i % w), window_.y + static_cast<int>(i / w));
        std::memcpy(p, &previousFill_[k * 3], 3);
    }
}

} // namespace corvane
