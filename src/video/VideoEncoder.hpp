#pragma once
// MP4 writing: frames of 8-bit RGBA pixels in, an H.264 or HEVC file at a
// constant frame rate out, optionally with a music track under it.
#include "imagecore/Bitmap.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane {

enum class VideoCodec { h264, hevc };

// A failure of the encoder or of the music file, in words for the agent.
struct VideoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct VideoSettings {
    int width = 0;   // even
    int height = 0;  // even
    int fps = 30;
    int fpsDenominator = 1;  // the rate is fps / fpsDenominator frames a second
    VideoCodec codec = VideoCodec::h264;
    std::int64_t totalFrames = 0;  // the music is cut to this length
    // Read with any demuxer libavformat has; resampled to 48 kHz stereo AAC,
    // cut to the video's length with a short fade-out.
    std::optional<std::filesystem::path> music;
    // A video whose first audio stream is copied in as it is, packet by
    // packet, without re-encoding (not together with music); sound that
    // MP4 players handle poorly (AC3, DTS) or that MP4 cannot hold is
    // re-encoded to AAC instead.
    std::optional<std::filesystem::path> audioFrom;
};

// What a finished file holds.
struct VideoSummary {
    std::int64_t frames = 0;
    double duration = 0;
    bool audio = false;
    std::uintmax_t bytes = 0;
    // The codec name of source audio that was re-encoded to AAC ("ac3");
    // empty when it was copied or there was none.
    std::string audioConvertedFrom;
};

// Writes `target` through a temporary file beside it, renamed into place by
// finish(); a writer destroyed before finish() removes its temporary file,
// so a failed encode leaves nothing behind.
class VideoEncoder {
public:
    VideoEncoder(const std::filesystem::path& target, const VideoSettings& settings);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder&) = delete;
    VideoEncoder& operator=(const VideoEncoder&) = delete;

    // Frames in display order, each settings.width x settings.height, rows
    // top-down, premultiplied (opaque frames read the same either way).
    void addFrame(const Bitmap& frame);
    VideoSummary finish();

    // Throws VideoError when the file cannot be opened or holds no audio stream.
    static void checkMusic(const std::filesystem::path& music);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvane
