#pragma once
// Still frames of a video file, for the fixed-text search and the video
// restoration: the length, and the frame shown at a time, upright at the
// size it is displayed at.
#include "imaging/TextRegionDetector.hpp"

#include <filesystem>
#include <memory>
#include <optional>

namespace corvane {

class VideoFrameSampler final : public VideoFrameSource {
public:
    // Opens the file's first video stream. Throws CorvaneError importFailed
    // when the file cannot be opened or holds no video stream.
    explicit VideoFrameSampler(const std::filesystem::path& path);
    ~VideoFrameSampler() override;
    VideoFrameSampler(const VideoFrameSampler&) = delete;
    VideoFrameSampler& operator=(const VideoFrameSampler&) = delete;

    // Seconds; throws CorvaneError importFailed when the file states none.
    double duration() override;
    // The decoded frame whose time is nearest `seconds` among those up to
    // `seconds + tolerance` (the frame on screen at that time, or one just
    // after it), rotated as the file's display matrix says and stretched by
    // its sample aspect ratio; straight 8-bit RGBA. Nothing when no frame
    // there decodes, or when a frame is over 16384 px a side.
    std::optional<Bitmap> frameAt(double seconds, double tolerance) override;

private:
    struct Reader;
    std::unique_ptr<Reader> reader_;
};

} // namespace corvane
