/*
 * Opens a media file, walks its streams once for audio and picks a length in seconds; a failed
 * open becomes a MediaProbeError carrying FFmpeg's own text for the error code.
 */
#include "video/MediaProbe.hpp"

#include "codecs/MediaInput.hpp"
#include "codecs/FfmpegLibrary.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}


namespace corvane {

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace

MediaProbeResult probeMedia(const std::filesystem::path& path) {
    requireVideoLibraries("Reading media files");
    int failure = 0;
    const MediaInput context = openMediaInput(path, MediaKind::audio, &failure);
    if (!context) throw MediaProbeError(errorText(failure));

    MediaProbeResult result;
    std::optional<double> longestAudio;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        result.hasAudio = true;
        // A stream's duration counts ticks of its own time_base: 441000 ticks at 1/44100 make 10
        // s. Unknown and zero lengths are passed over.
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            if (!longestAudio || seconds > *longestAudio) longestAudio = seconds;
        }
    }
    // The container's length is in microseconds, so 2500000 gives 2.5. Without it the audio length
    // stands in, which may be empty too.
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        result.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    else
        result.durationSeconds = longestAudio;
    return result;
}

} // namespace corvane
