#include "codecs/MediaInput.hpp"

#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <string>

namespace corvane {

namespace {

// Demuxer names as FFmpeg lists them; a container matches when one of its
// names is here. Both kinds take the same containers (sound comes from video
// files too, and a sound file given as a video is told it has no picture);
// what a kind admits differs in its decoders.
constexpr const char* containers = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,avi,mp3,wav,flac,ogg,aiff,caf,aac";

constexpr AVCodecID videoCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_MPEG4, AV_CODEC_ID_PRORES,
                                     AV_CODEC_ID_MJPEG, AV_CODEC_ID_VP8,  AV_CODEC_ID_VP9,   AV_CODEC_ID_AV1};
constexpr AVCodecID audioCodecs[] = {AV_CODEC_ID_AAC,       AV_CODEC_ID_MP3,       AV_CODEC_ID_FLAC,
                                     AV_CODEC_ID_VORBIS,    AV_CODEC_ID_OPUS,      AV_CODEC_ID_ALAC,
                                     AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE, AV_CODEC_ID_PCM_S24LE,
                                     AV_CODEC_ID_PCM_S24BE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_S32BE,
                                     AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE, AV_CODEC_ID_PCM_U8,
                                     // Film and broadcast sound, re-encoded when a video's audio is kept.
                                     AV_CODEC_ID_AC3,       AV_CODEC_ID_EAC3,      AV_CODEC_ID_DTS};

template <std::size_t N>
std::string codecNames(const AVCodecID (&ids)[N]) {
    std::string names;
    for (const AVCodecID id : ids) {
        const AVCodec* decoder = avcodec_find_decoder(id);
        if (!decoder) continue;
        if (!names.empty()) names += ',';
        names += decoder->name;
    }
    return names;
}

bool admitted(int codecId, MediaKind kind) {
    const auto has = [codecId](const auto& ids) {
        return std::find(std::begin(ids), std::end(ids), static_cast<AVCodecID>(codecId)) != std::end(ids);
    };
    // A video file's sound may be re-used as is, so its audio codecs count too.
    return kind == MediaKind::video ? has(videoCodecs) || has(audioCodecs) : has(audioCodecs);
}

} // namespace

void MediaInputCloser::operator()(AVFormatContext* context) const { avformat_close_input(&context); }

MediaInput openMediaInput(const std::filesystem::path& path, MediaKind kind, int* failure) {
    silenceVideoLibraryLog();

    const auto fail = [failure](int code) {
        if (failure) *failure = code;
        return nullptr;
    };
    // Everything that may throw comes before the context is made: from there
    // to the open call nothing owns it.
    MediaOptions options;
    // "file:" keeps a name such as "http:..." from being taken as an address.
    options.set("protocol_whitelist", "file");
    options.set("format_whitelist", containers);
    const std::string decoders =
        kind == MediaKind::video ? codecNames(videoCodecs) + "," + codecNames(audioCodecs) : codecNames(audioCodecs);
    options.set("codec_whitelist", decoders.c_str());
    const std::string url = "file:" + path.string();
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return fail(AVERROR(ENOMEM));
    raw->probesize = 32 << 20;
    raw->max_analyze_duration = 10 * AV_TIME_BASE;
    const int opened = avformat_open_input(&raw, url.c_str(), nullptr, options.slot());
    if (opened < 0) return fail(opened);  // the library freed the context
    MediaInput input(raw);
    if (const int status = avformat_find_stream_info(input.get(), nullptr); status < 0) return fail(status);
    return input;
}

const AVCodec* admittedDecoder(int codecId, MediaKind kind) {
    if (!admitted(codecId, kind)) return nullptr;
    return avcodec_find_decoder(static_cast<AVCodecID>(codecId));
}

void configureDecoderThreads(AVCodecContext* context) {
    context->thread_count = 0;
    context->thread_type = FF_THREAD_SLICE;
}

int scaleIntoBitmap(SwsContext* scaler, const std::uint8_t* const source[], const int sourceStride[], int sourceRows,
                    Bitmap& out) {
    if (out.empty()) return 0;
    const std::size_t rowBytes = static_cast<std::size_t>(out.width) * 4;
    const std::size_t stride = (rowBytes + 63) & ~std::size_t{63};
    // One spare row takes what the last row's blocks write beyond it.
    const std::size_t bytes = stride * (static_cast<std::size_t>(out.height) + 1);
    std::unique_ptr<std::uint8_t, decltype(&av_free)> padded(static_cast<std::uint8_t*>(av_malloc(bytes)), &av_free);
    if (!padded) return 0;
    std::uint8_t* planes[4] = {padded.get(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(stride), 0, 0, 0};
    const int rows = sws_scale(scaler, source, sourceStride, 0, sourceRows, planes, strides);
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.row(y), padded.get() + static_cast<std::size_t>(y) * stride, rowBytes);
    return rows;
}

} // namespace corvane
