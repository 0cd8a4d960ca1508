/*
 * Plays a clip forward, one decoded picture ahead of the one shown. The constructor opens the
 * file, sets up the decoder and makes the first picture current. frameAt then promotes the pending
 * picture for as long as its time has come, asking decodeNext for another; decodeNext feeds
 * packets to the decoder and convert turns the result into a timed RGBA bitmap. There is no
 * seeking, so the work of a call depends on how far the time has advanced.
 */
#include "video/VideoClipReader.hpp"

#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"
#include "codecs/MediaInput.hpp"
#include "video/VideoEncoder.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

namespace corvane {

struct VideoClipReader::State {
    MediaInput format;
    CodecContextHandle codec;
    PacketHandle packet;
    FrameHandle frame;
    ScalerHandle scaler;
    int stream = -1;
    AVRational timeBase{1, 1};
    // Subtracted from later time stamps, so a clip whose stamps start at some other value still
    // begins at 0.
    std::optional<std::int64_t> firstPts;
    bool flushed = false;
    bool ended = false;

    Bitmap current;
    std::int64_t number = 0;
    // Decoded but not yet due; valid while hasPending is true.
    Bitmap pending;
    double pendingTime = 0;
    double lastTime = 0;
    bool anyFrame = false;
    double frameStep = 1.0 / 30;
    bool hasPending = false;

    // The next decoded frame into `pending`; false at the end of the clip
    // (a damaged tail ends it too: what decoded is shown).
    bool decodeNext() {
        for (;;) {
            // The decoder is emptied before it is fed, as one packet may yield several frames or
            // none. EAGAIN means it wants another packet; any other failure ends the clip.
            const int received = avcodec_receive_frame(codec.get(), frame.get());
            if (received == 0) {
                convert();
                av_frame_unref(frame.get());
                return true;
            }
            if (received != AVERROR(EAGAIN)) return false;
            if (av_read_frame(format.get(), packet.get()) < 0) {
                if (flushed) return false;
                // A null packet tells the decoder that input is over, so it gives out the frames
                // it was holding for reordering. The flag stops a second flush.
                avcodec_send_packet(codec.get(), nullptr);
                flushed = true;
                continue;
            }
            // The send result is not looked at, so a rejected packet is skipped. Packets of other
            // streams are dropped, and each one must be released before the next read.
            if (packet->stream_index == stream) avcodec_send_packet(codec.get(), packet.get());
            av_packet_unref(packet.get());
        }
    }

    void convert() {
        int width = frame->width, height = frame->height;
        const int longer = std::max(width, height);
        if (longer > kMaxSide) {
            // The longer side becomes kMaxSide and the other follows: 4096 x 2160 turns into 2048
            // x 1080. The lower bound of 1 keeps very thin pictures from vanishing.
            width = std::max(1, static_cast<int>(std::lround(static_cast<double>(width) * kMaxSide / longer)));
            height = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * kMaxSide / longer)));
        }
        // The cached context is freed when it cannot be reused.
        scaler.reset(sws_getCachedContext(scaler.release(), frame->width, frame->height,
                                          static_cast<AVPixelFormat>(frame->format), width, height, AV_PIX_FMT_RGBA,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (scaler == nullptr) throw VideoError("Could not convert the clip's pictures");
        pending = Bitmap(width, height);
        scaleIntoBitmap(scaler.get(), frame->data, frame->linesize, frame->height, pending);
        const std::int64_t pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) {
            // A frame without a time follows the one before at the stream's own rate.
            pendingTime = anyFrame ? lastTime + frameStep : 0;
        } else {
            if (!firstPts) firstPts = pts;
            // With a time base of 1/90000, a stamp 3000 past the first is about 0.033 s.
            pendingTime = static_cast<double>(pts - *firstPts) * av_q2d(timeBase);
        }
        lastTime = pendingTime;
        anyFrame = true;
        hasPending = true;
    }
};

VideoClipReader::VideoClipReader(const std::filesystem::path& path) : state_(std::make_unique<State>()) {
    requireVideoLibraries("Reading video");
    State& s = *state_;
    const std::string name = path.string();
    s.format = openMediaInput(path, MediaKind::video);
    if (s.format == nullptr) throw VideoError("Could not read clip " + name + ": not a video file this server can open.");
    s.stream = av_find_best_stream(s.format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0) throw VideoError("Clip " + name + " holds no video stream.");
    const AVStream* stream = s.format->streams[s.stream];
    const AVCodec* decoder = admittedDecoder(stream->codecpar->codec_id, MediaKind::video);
    if (decoder == nullptr) throw VideoError("Clip " + name + " uses a video codec this server cannot decode.");
    s.timeBase = stream->time_base;
    // When the average rate is unknown, frameStep stays at 1/30.
    if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0) s.frameStep = 1 / av_q2d(stream->avg_frame_rate);
    s.codec.reset(avcodec_alloc_context3(decoder));
    if (s.codec != nullptr) configureDecoderThreads(s.codec.get());
    s.packet.reset(av_packet_alloc());
    s.frame.reset(av_frame_alloc());
    // The order counts: the allocations are tested before the calls that use them.
    if (s.codec == nullptr || s.packet == nullptr || s.frame == nullptr ||
        avcodec_parameters_to_context(s.codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(s.codec.get(), decoder, nullptr) < 0)
        throw VideoError("Could not decode clip " + name + ".");
    // Decoding one picture here means frameAt has something to return from its first call on.
    if (!s.decodeNext()) throw VideoError("Clip " + name + " holds no picture that decodes.");
    s.current = std::move(s.pending);
    s.hasPending = false;
}

VideoClipReader::~VideoClipReader() = default;

// The reference points into the reader's state, so a later call may replace the picture behind it.
const Bitmap& VideoClipReader::frameAt(double seconds) {
    State& s = *state_;
    while (!s.ended) {
        // At the end of the clip the current picture stays, and later calls skip the loop.
        if (!s.hasPending && !s.decodeNext()) {
            s.ended = true;
            break;
        }
        // The pending picture waits for a later call. In a 30 fps clip, asking for 0.1 passes over
        // the pictures at 0.033 and 0.067 and stops with the one at 0.1; the tolerance absorbs
        // rounding in such sums.
        if (s.pendingTime > seconds + 1e-6) break;
        s.current = std::move(s.pending);
        s.hasPending = false;
        ++s.number;
    }
    return s.current;
}

std::int64_t VideoClipReader::frameNumber() const { return state_->number; }

} // namespace corvane
