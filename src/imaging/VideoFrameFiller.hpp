#pragma once
// The content-aware fill of the same holes in frame after frame of a video.
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imaging/InpaintEngine.hpp"
#include "imaging/InpaintMask.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// Only the window the fill reads (the context crops around the holes) is
// taken out of a frame, filled and written back, hole pixels only; every
// other pixel of the frame is left as it came. A frame whose pixels around
// the holes match those of the frame last filled gets that fill again, so
// still footage does not flicker; any other frame is filled warm from the
// previous matches. The match is against the frame the fill was made for,
// not the previous one, so a slow drift cannot leave a stale fill behind. The fill is the one the whole frame would get: the
// engine's context crops all lie inside the window.
class VideoFrameFiller {
public:
    // `mask` has the frames' size; `seed` starts the grain, so the same video
    // is filled with the same pixels.
    VideoFrameFiller(const InpaintMask& mask, std::uint64_t seed);

    // `frame`: opaque 8-bit RGBA of the mask's size (std::invalid_argument otherwise).
    void fill(Bitmap& frame);

    std::int64_t reusedFrames() const { return reused_; }
    // The part of the frame that is read, top-left origin.
    const PixelRect& window() const { return window_; }

private:
    bool unchangedContext(const Bitmap& frame) const;

    InpaintMask mask_;
    PixelRect window_;
    InpaintMask windowMask_;
    InpaintEngine engine_;
    std::optional<InpaintEngine::State> state_;
    // Pixel offsets in the window: the known pixels of the context crops, and the holes.
    std::vector<std::size_t> context_, holes_;
    std::vector<std::uint8_t> filledWindow_;  // RGBA of the window the last fill was made for
    std::vector<std::uint8_t> previousFill_;  // RGB of the last fill, hole by hole
    std::int64_t reused_ = 0;
};

} // namespace corvane
