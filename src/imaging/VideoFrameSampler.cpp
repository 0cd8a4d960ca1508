/*
 * Opens a video, reports its length and decodes the picture nearest a requested time. The
 * constructor prepares the demuxer and decoder in a Reader that later calls share. frameAt seeks
 * back to a key frame, feeds packets to the decoder, keeps the best candidate and converts only
 * that one to RGBA, stretched and turned upright. Each call moves the read position and clears the
 * decoder, so times may be asked for in any order, but two calls must not run at once on one
 * object.
 */
#include "imaging/VideoFrameSampler.hpp"

#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"
#include "codecs/MediaInput.hpp"
#include "model/CorvaneError.hpp"
#include "model/SizeLimits.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// Quarter turns clockwise that make the stored picture upright.
int clockwiseQuarterTurns(const AVStream* stream) {
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit integers; a shorter block would be read past its end, so it counts
    // as no rotation.
    if (!matrix || size < 9 * sizeof(std::int32_t)) return 0;
    const double counterClockwise = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
    if (!std::isfinite(counterClockwise)) return 0;
    // The library gives the angle counterclockwise, hence the minus. An angle of 90 gives -1,
    // which the next line wraps to 3 clockwise turns; -90 gives 1.
    const long turns = std::lround(-counterClockwise / 90.0);
    return static_cast<int>(((turns % 4) + 4) % 4);
}

Bitmap rotated(const Bitmap& in, int quarterTurns) {
    if (quarterTurns == 0) return in;
    const bool swap = quarterTurns % 2 == 1;
    Bitmap out(swap ? in.height : in.width, swap ? in.width : in.height);
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) {
            int ox = x, oy = y;
            // One clockwise turn of a picture 4 wide and 3 high sends its top left pixel (0, 0) to
            // (2, 0), the top right of the 3 by 4 result.
            if (quarterTurns == 1) ox = in.height - 1 - y, oy = x;
            else if (quarterTurns == 2) ox = in.width - 1 - x, oy = in.height - 1 - y;
            else ox = y, oy = in.width - 1 - x;
            const std::uint8_t* s = in.row(y) + static_cast<std::size_t>(x) * 4;
            std::uint8_t* d = out.row(oy) + static_cast<std::size_t>(ox) * 4;
            for (int c = 0; c < 4; ++c) d[c] = s[c];
        }
    return out;
}

} // namespace

struct VideoFrameSampler::Reader {
    MediaInput format;
    CodecContextHandle codec;
    // Points into the context that format owns, so it is valid only as long as format is.
    AVStream* stream = nullptr;
    int streamIndex = -1;

    double seconds(std::int64_t pts) const { return static_cast<double>(pts) * av_q2d(stream->time_base); }

    // The frame at display size, straight RGBA; nothing when it cannot be converted.
    std::optional<Bitmap> convert(const AVFrame* frame) const {
        if (frame->width <= 0 || frame->height <= 0 || frame->width > maxCanvasSide || frame->height > maxCanvasSide) return std::nullopt;
        // The frame's own pixel aspect goes first, then the stream's; with neither, pixels count
        // as square. Only the width is stretched: 720 x 576 at 16:15 becomes 768 x 576.
        AVRational aspect = frame->sample_aspect_ratio;
        if (aspect.num <= 0 || aspect.den <= 0) aspect = stream->sample_aspect_ratio;
        double width = frame->width;
        if (aspect.num > 0 && aspect.den > 0) width = std::round(frame->width * av_q2d(aspect));
        // Checked again because the stretch can push an accepted width over the limit, and before
        // the bitmap is allocated.
        if (!(width >= 1 && width <= maxCanvasSide)) return std::nullopt;
        Bitmap out(static_cast<int>(width), frame->height);
        ScalerHandle scaler(
            sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), out.width, out.height,
                           AV_PIX_FMT_RGBA, SWS_BICUBIC, nullptr, nullptr, nullptr));
        if (!scaler) return std::nullopt;
        if (scaleIntoBitmap(scaler.get(), frame->data, frame->linesize, frame->height, out) != out.height)
            return std::nullopt;
        // Turned last, since the pixel aspect refers to the axes of the stored picture.
        return rotated(out, clockwiseQuarterTurns(stream));
    }
};

VideoFrameSampler::VideoFrameSampler(const std::filesystem::path& path) : reader_(std::make_unique<Reader>()) {
    requireVideoLibraries("Reading video");
    reader_->format = openMediaInput(path, MediaKind::video);
    if (!reader_->format) throw CorvaneError::importFailed("cannot open the video " + path.filename().string());
    AVFormatContext* raw = reader_->format.get();
    reader_->streamIndex = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (reader_->streamIndex < 0)
        throw CorvaneError::importFailed(path.filename().string() + " holds no video stream");
    reader_->stream = raw->streams[reader_->streamIndex];
    const AVCodec* decoder = admittedDecoder(reader_->stream->codecpar->codec_id, MediaKind::video);
    if (!decoder) throw CorvaneError::importFailed(path.filename().string() + " uses a video codec this server cannot decode");
    reader_->codec.reset(avcodec_alloc_context3(decoder));
    if (reader_->codec) configureDecoderThreads(reader_->codec.get());
    if (!reader_->codec || avcodec_parameters_to_context(reader_->codec.get(), reader_->stream->codecpar) < 0 ||
        avcodec_open2(reader_->codec.get(), decoder, nullptr) < 0)
        throw CorvaneError::importFailed("cannot decode the video of " + path.filename().string());
}

VideoFrameSampler::~VideoFrameSampler() = default;

double VideoFrameSampler::duration() {
    const AVStream* stream = reader_->stream;
    // The stream's length counts in its own time base, the container's in AV_TIME_BASE units:
    // 900000 ticks of 1/90000 s and 10000000 microseconds both give 10 seconds.
    if (stream->duration > 0 && stream->duration != AV_NOPTS_VALUE) return reader_->seconds(stream->duration);
    const std::int64_t whole = reader_->format->duration;
    if (whole > 0 && whole != AV_NOPTS_VALUE) return static_cast<double>(whole) / AV_TIME_BASE;
    throw CorvaneError::importFailed("the video states no duration");
}

std::optional<Bitmap> VideoFrameSampler::frameAt(double seconds, double tolerance) {
    if (!std::isfinite(seconds) || !std::isfinite(tolerance)) return std::nullopt;
    Reader& r = *reader_;
    const double base = av_q2d(r.stream->time_base);
    if (!(base > 0)) return std::nullopt;
    const double startTime = r.stream->start_time != AV_NOPTS_VALUE ? r.seconds(r.stream->start_time) : 0.0;
    // Requests count from the start of the stream: with a start time of 1.5, asking for 2 seconds
    // looks for the timestamp 3.5.
    const double target = startTime + seconds;
    // The clamp keeps the value within what the 64-bit cast below can hold. A target of 2 s with
    // tolerance 0.5 and ticks of 1/90000 s seeks to 135000.
    const double seekTo = std::clamp((target - tolerance) / base, 0.0, 9e15);
    // Back to the key frame before the window; frames are decoded from there on.
    if (av_seek_frame(r.format.get(), r.streamIndex, static_cast<std::int64_t>(seekTo), AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(r.format.get(), r.streamIndex, 0, AVSEEK_FLAG_BACKWARD);
    // Drops frames left from the previous position and ends the drained state an earlier call may
    // have left, in which the decoder takes no more packets.
    avcodec_flush_buffers(r.codec.get());

    PacketHandle packet(av_packet_alloc());
    FrameHandle frame(av_frame_alloc());
    FrameHandle best(av_frame_alloc());
    if (!packet || !frame || !best) return std::nullopt;
    double bestDistance = std::numeric_limits<double>::infinity();
    bool done = false, draining = false;
    // Takes every decoded frame; false once past the window.
    auto collect = [&]() {
        while (avcodec_receive_frame(r.codec.get(), frame.get()) == 0) {
            const std::int64_t pts = frame->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) {
                av_frame_unref(frame.get());
                continue;
            }
            const double at = r.seconds(pts);
            if (at > target + tolerance) {
                av_frame_unref(frame.get());
                return false;
            }
            const double distance = std::fabs(at - target);
            // There is no lower bound, so a picture shown long before the target still qualifies.
            // On a tie the later frame wins: for target 1.0 and tolerance 0.25, frames at 0.75 and
            // 1.25 yield the latter.
            if (distance <= bestDistance) {
                bestDistance = distance;
                av_frame_unref(best.get());
                // The move expects an empty destination, hence the unref before it, and leaves
                // frame blank for the next receive.
                av_frame_move_ref(best.get(), frame.get());
            } else {
                av_frame_unref(frame.get());
            }
        }
        return true;
    };
    while (!done) {
        if (!draining) {
            const int read = av_read_frame(r.format.get(), packet.get());
            if (read < 0) {
                draining = true;
                // A null packet marks the end of input and makes the decoder release the frames it
                // still holds back.
                avcodec_send_packet(r.codec.get(), nullptr);
            } else {
                if (packet->stream_index == r.streamIndex) avcodec_send_packet(r.codec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        if (!collect()) done = true;
        // One pass is enough after the end of input, because collect loops until the decoder has
        // nothing left.
        if (draining) done = true;
    }
    // Still infinite when no frame was accepted, in which case best holds no picture to convert.
    if (!std::isfinite(bestDistance)) return std::nullopt;
    return r.convert(best.get());
}

} // namespace corvane
