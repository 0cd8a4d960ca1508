#pragma once
// Reading a video clip's pictures in play order, for a clip shown inside an
// image slot: each frame as 8-bit RGBA (opaque), the last one held once the
// clip has ended. The clip's audio is not read.
#include "imagecore/Bitmap.hpp"

#include <filesystem>
#include <memory>

namespace corvane {

class VideoClipReader {
public:
    // Pictures larger than this on their longer side are scaled down to it
    // while decoding; a slot never shows more.
    static constexpr int kMaxSide = 2048;

    // Opens the file's first video stream and decodes its first frame.
    // Throws VideoError when the file cannot be opened, holds no video or
    // no frame decodes.
    explicit VideoClipReader(const std::filesystem::path& path);
    ~VideoClipReader();
    VideoClipReader(const VideoClipReader&) = delete;
    VideoClipReader& operator=(const VideoClipReader&) = delete;

    // The frame showing `seconds` after the clip's first frame. Reads
    // forward only: an earlier time than the last call gives the same frame.
    const Bitmap& frameAt(double seconds);
    // Counts the frames handed out so far; a caller can tell a new frame from a held one.
    std::int64_t frameNumber() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace corvane
