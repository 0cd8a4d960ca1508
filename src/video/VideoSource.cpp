#include "video/VideoSource.hpp"

#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"
#include "codecs/MediaInput.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>

namespace corvane {

namespace fs = std::filesystem;

namespace {

using FormatPtr = MediaInput;

std::string describeSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Opens the file with the header probe bounded: a hostile file cannot make
// the stream search read or decode without end.
FormatPtr openVideo(const fs::path& path, int& streamIndex) {
    const std::string name = path.filename().string();
    FormatPtr format = openMediaInput(path, MediaKind::video);
    if (!format) throw VideoError(name + " is not a video this server can open");
    streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) throw VideoError(name + " has no video stream");
    const AVStream* stream = format->streams[streamIndex];
    // A still picture opened as a one-frame "video" is not a video.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) throw VideoError(name + " has no video stream");
    return format;
}

} // namespace

VideoProbe probeVideo(const fs::path& path, const VideoLimits& limits) {
    requireVideoLibraries("Reading video");
    const std::string name = path.filename().string();
    int index = -1;
    FormatPtr format = openVideo(path, index);
    const AVStream* stream = format->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (!admittedDecoder(par->codec_id, MediaKind::video)) throw VideoError(name + " uses a video codec this server cannot decode");
    VideoProbe probe;
    probe.width = par->width;
    probe.height = par->height;
    if (probe.width < 2 || probe.height < 2) throw VideoError(name + " states no usable frame size");
    if (probe.width > limits.maxSide || probe.height > limits.maxSide)
        throw VideoError(name + " is " + std::to_string(probe.width) + "x" + std::to_string(probe.height) +
                         " px — over the " + std::to_string(limits.maxSide) + " px a side limit");

    // The stream's base rate: the average is computed from a duration that
    // may leave out the last frame, so it is only the fallback.
    AVRational rate = stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > limits.maxFps) rate = stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{30, 1};
    av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 20);
    probe.fpsNumerator = rate.num;
    probe.fpsDenominator = rate.den;
    if (probe.fps() > limits.maxFps || probe.fps() < 1)
        throw VideoError(name + " states " + describeSeconds(probe.fps()) + " frames per second — outside 1 to " +
                         std::to_string(static_cast<int>(limits.maxFps)));

    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        probe.duration = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        probe.duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    if (!std::isfinite(probe.duration) || probe.duration < 0) probe.duration = 0;
    if (probe.duration > limits.maxSeconds)
        throw VideoError(name + " lasts " + describeSeconds(probe.duration) + " s — over the " +
                         describeSeconds(limits.maxSeconds / 60) + " minute limit");
    probe.frameEstimate = std::max<std::int64_t>(1, std::llround(probe.duration * probe.fps()));
    probe.codec = par->codec_id == AV_CODEC_ID_HEVC ? VideoCodec::hevc : VideoCodec::h264;
    probe.audio = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    return probe;
}

struct VideoFrameReader::State {
    std::string name;
    FormatPtr format;
    CodecContextHandle codec;
    int stream = -1;
    int width = 0, height = 0;
    std::int64_t frames = 0, maxFrames = 0;
    FrameHandle frame{av_frame_alloc()};
    PacketHandle packet{av_packet_alloc()};
    ScalerHandle scaler;
    bool drained = false;  // the end of the input was sent to the decoder
    bool pending = false;  // `packet` holds one the decoder has not taken yet

    Bitmap convert() {
        if (frame->width <= 0 || frame->height <= 0) throw VideoError(name + " holds a frame without pixels");
        // A frame whose size differs from the stream's is scaled to it; the
        // even cut drops at most the last column and row.
        const int srcW = frame->width == width + 1 || frame->width == width ? width : frame->width;
        const int srcH = frame->height == height + 1 || frame->height == height ? height : frame->height;
        // The cached context is freed when it cannot be reused.
        scaler.reset(sws_getCachedContext(scaler.release(), srcW, srcH, static_cast<AVPixelFormat>(frame->format), width,
                                          height, AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler) throw VideoError(name + " holds frames this server cannot convert");
        // The frame's own matrix and range; without one, what players assume:
        // BT.709 from HD up, BT.601 below.
        // A damaged stream can carry any number in these enum fields; read
        // them as plain integers so an unknown value is just "unknown".
        static_assert(sizeof(AVColorSpace) == sizeof(int) && sizeof(AVColorRange) == sizeof(int));
        int matrix = 0, range = 0;
        std::memcpy(&matrix, &frame->colorspace, sizeof matrix);
        std::memcpy(&range, &frame->color_range, sizeof range);
        if (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB || matrix < 0 || matrix >= AVCOL_SPC_NB)
            matrix = frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        const int fullRange = range == AVCOL_RANGE_JPEG ? 1 : 0;
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(matrix), fullRange, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                                 0, 1 << 16, 1 << 16);
        Bitmap out(width, height);
        scaleIntoBitmap(scaler.get(), frame->data, frame->linesize, srcH, out);
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = out.row(y);
            for (int x = 0; x < width; ++x) row[x * 4 + 3] = 255;
        }
        return out;
    }
};

VideoFrameReader::VideoFrameReader(const fs::path& path, const VideoProbe& probe, const VideoLimits& limits)
    : state_(std::make_unique<State>()) {
    requireVideoLibraries("Reading video");
    State& s = *state_;
    s.name = path.filename().string();
    s.format = openVideo(path, s.stream);
    const AVCodecParameters* par = s.format->streams[s.stream]->codecpar;
    const AVCodec* decoder = admittedDecoder(par->codec_id, MediaKind::video);
    if (!decoder) throw VideoError(s.name + " uses a video codec this server cannot decode");
    s.codec.reset(avcodec_alloc_context3(decoder));
    if (!s.codec || avcodec_parameters_to_context(s.codec.get(), par) < 0)
        throw VideoError("could not set up the decoder for " + s.name);
    configureDecoderThreads(s.codec.get());
    if (avcodec_open2(s.codec.get(), decoder, nullptr) < 0) throw VideoError("could not open the decoder for " + s.name);
    s.width = probe.width & ~1;
    s.height = probe.height & ~1;
    // A stream that states no length is still cut off at the length limit.
    s.maxFrames = static_cast<std::int64_t>(std::ceil(limits.maxSeconds * probe.fps())) + 1;
}

VideoFrameReader::~VideoFrameReader() = default;

int VideoFrameReader::width() const { return state_->width; }
int VideoFrameReader::height() const { return state_->height; }

std::optional<Bitmap> VideoFrameReader::next() {
    State& s = *state_;
    for (;;) {
        const int got = avcodec_receive_frame(s.codec.get(), s.frame.get());
        if (got == 0) {
            if (++s.frames > s.maxFrames) throw VideoError(s.name + " runs past the length limit");
            Bitmap bitmap = s.convert();
            av_frame_unref(s.frame.get());
            return bitmap;
        }
        if (got == AVERROR_EOF) return std::nullopt;
        if (got != AVERROR(EAGAIN)) throw VideoError(s.name + " holds a frame that does not decode");
        // After the end of the input the decoder gives its held frames, then EOF.
        if (s.drained) return std::nullopt;
        if (!s.pending) {
            const int read = av_read_frame(s.format.get(), s.packet.get());
            if (read < 0) {
                s.drained = true;
                if (avcodec_send_packet(s.codec.get(), nullptr) < 0) return std::nullopt;
                continue;
            }
            if (s.packet->stream_index != s.stream) {
                av_packet_unref(s.packet.get());
                continue;
            }
            s.pending = true;
        }
        // A full decoder answers EAGAIN: the packet is kept and sent again
        // once its frames have been taken.
        const int sent = avcodec_send_packet(s.codec.get(), s.packet.get());
        if (sent == AVERROR(EAGAIN)) continue;
        // A damaged packet is skipped, as players do; the frames around it still decode.
        s.pending = false;
        av_packet_unref(s.packet.get());
    }
}

} // namespace corvane
