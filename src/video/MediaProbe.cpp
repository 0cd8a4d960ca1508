#include "video/MediaProbe.hpp"

#include "video/FfmpegLibrary.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
}

#include <memory>
#include <mutex>

namespace corvane {

namespace {

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};

} // namespace

MediaProbeResult probeMedia(const std::filesystem::path& path) {
    requireVideoLibraries("Reading media files");
    // The library's log goes to stderr, which carries the server's progress lines.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });

    // The path is a file: the "file:" prefix keeps a name such as "http:..."
    // from being taken as a network address, and the whitelist keeps a
    // playlist inside the file from opening anything but local files.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    AVFormatContext* raw = nullptr;
    const std::string url = "file:" + path.string();
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0) throw MediaProbeError(errorText(opened));
    std::unique_ptr<AVFormatContext, InputCloser> context(raw);
    if (const int status = avformat_find_stream_info(context.get(), nullptr); status < 0)
        throw MediaProbeError(errorText(status));

    MediaProbeResult result;
    std::optional<double> longestAudio;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
        const AVStream* stream = context->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        result.hasAudio = true;
        if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
            const double seconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
            if (!longestAudio || seconds > *longestAudio) longestAudio = seconds;
        }
    }
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        result.durationSeconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    else
        result.durationSeconds = longestAudio;
    return result;
}

} // namespace corvane
