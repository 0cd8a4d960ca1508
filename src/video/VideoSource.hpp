#pragma once
// Reading a source video for restoration: a bounded probe of what the file
// holds, made before any frame is decoded, and its frames one after another.
#include "imagecore/Bitmap.hpp"
#include "video/VideoEncoder.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace corvane {

struct VideoProbe {
    int width = 0;   // the stored frame size
    int height = 0;
    int fpsNumerator = 30;
    int fpsDenominator = 1;
    double duration = 0;  // seconds; 0 when the file states none
    VideoCodec codec = VideoCodec::h264;  // hevc when the source is HEVC
    bool audio = false;
    // Frames expected from the duration and rate (at least 1).
    std::int64_t frameEstimate = 1;
    double fps() const { return static_cast<double>(fpsNumerator) / fpsDenominator; }
    bool operator==(const VideoProbe&) const = default;
};

struct VideoLimits {
    int maxSide = 4096;
    double maxSeconds = 600;
    double maxFps = 240;
};

// Opens the file and reads its stream headers only. Throws VideoError naming
// the file when it is not a video this program can open, holds no video
// stream, or is larger or longer than `limits`.
VideoProbe probeVideo(const std::filesystem::path& path, const VideoLimits& limits = {});

// The frames of the first video stream in decoding order, as opaque 8-bit
// RGBA of the probe's size cut to even sides (the encoder's need). Stops
// with VideoError when the stream runs past the probe's length limit.
class VideoFrameReader {
public:
    VideoFrameReader(const std::filesystem::path& path, const VideoProbe& probe, const VideoLimits& limits = {});
    ~VideoFrameReader();
    VideoFrameReader(const VideoFrameReader&) = delete;
    VideoFrameReader& operator=(const VideoFrameReader&) = delete;

    int width() const;   // even
    int height() const;  // even
    // The next frame; nothing at the end of the stream.
    std::optional<Bitmap> next();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvane
