#pragma once
// What a media file holds, read through libavformat: whether any stream is
// audio, and how long the file lasts.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace corvane {

struct MediaProbeResult {
    bool hasAudio = false;
    std::optional<double> durationSeconds;  // the container's, else the longest audio stream's
};

// Opens the file and reads its stream information. Throws MediaProbeError
// with the library's error text when the file cannot be opened or read.
MediaProbeResult probeMedia(const std::filesystem::path& path);

class MediaProbeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvane
