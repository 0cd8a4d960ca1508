/*
 * Writes an H.264 or HEVC MP4 from RGBA bitmaps, with sound that is encoded to AAC or copied from
 * another video. The constructor prepares encoders, streams and sound and writes the header;
 * addFrame then encodes one picture and brings the sound up to the same moment, and finish flushes
 * everything, writes the trailer and renames the file. Work goes to a temporary file beside the
 * target, which State removes unless finish succeeded. Streams must be added before the header,
 * and the trailer must come after the last packet.
 */
#include "video/VideoEncoder.hpp"

#include "base/Uuid.hpp"
#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"
#include "codecs/MediaInput.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Decoding, the AAC encoder and its time stamps share this rate, so a sample index is also a time
// in 1/48000 s.
constexpr int kSampleRate = 48000;
constexpr double kFadeOutSeconds = 1.0;
// The longest source audio decoded for re-encoding: the longest video read.
constexpr double kMaxCopiedSeconds = 600;

// Sound copied into the MP4 as it is: AAC and MP3 play everywhere. Film and
// broadcast formats (AC3, E-AC3, DTS) are valid in MP4 but many phones play
// them silent; those, and codecs the container cannot hold, are re-encoded.
bool playsWellInMp4(AVCodecID codec, const AVOutputFormat* container) {
    if (codec == AV_CODEC_ID_AC3 || codec == AV_CODEC_ID_EAC3 || codec == AV_CODEC_ID_DTS) return false;
    // Just a clear yes counts; a negative answer, meaning the container cannot tell, also leads to
    // re-encoding.
    return avformat_query_codec(container, codec, FF_COMPLIANCE_NORMAL) == 1;
}

std::string averror(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Turns a negative FFmpeg code into a VideoError and lets zero and positive results pass. The
// library's last logged detail is added when there is one.
void check(int code, const std::string& what) {
    if (code >= 0) return;
    const std::string detail = takeLibraryError();
    throw VideoError(what + " failed: " + averror(code) + (detail.empty() ? "" : " (" + detail + ")"));
}


// The first audio stream of a music file (kind audio) or of a video (kind
// video) decoded, resampled to 48 kHz stereo planar floats, at most
// `maxSamples` per channel.
std::vector<std::vector<float>> decodeAudio(const fs::path& path, MediaKind kind, std::int64_t maxSamples) {
    // The kind also selects the error wording: music is named by its full path, a video by its
    // file name alone.
    const bool music = kind == MediaKind::audio;
    const MediaInput in = openMediaInput(path, kind);
    if (!in)
        throw VideoError(music ? "Could not read music file " + path.string() + ": not an audio file this server can open."
                               : "could not read the audio of " + path.filename().string());
    const int stream = av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A missing stream and a codec that is not admitted both end as a null decoder, so one test
    // covers them.
    const AVCodec* decoder = stream < 0 ? nullptr : admittedDecoder(in->streams[stream]->codecpar->codec_id, kind);
    if (!decoder)
        throw VideoError(music ? "Music file " + path.string() + " has no audio stream. Pass an mp3, m4a, wav or flac file."
                               : "the audio of " + path.filename().string() + " cannot be decoded");
    const CodecContextHandle dec(avcodec_alloc_context3(decoder));
    check(avcodec_parameters_to_context(dec.get(), in->streams[stream]->codecpar), "reading the audio codec");
    check(avcodec_open2(dec.get(), decoder, nullptr), "opening the audio decoder");

    SwrContext* swr = nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout source = dec->ch_layout;
    // When the decoder does not know its channels, stereo is assumed, as the resampler needs a
    // layout to start from.
    if (source.nb_channels <= 0) av_channel_layout_default(&source, 2);
    check(swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_FLTP, kSampleRate, &source, dec->sample_fmt,
                              dec->sample_rate > 0 ? dec->sample_rate : kSampleRate, 0, nullptr),
          "setting up the resampler");
    // Takes ownership straight after the allocation, so the resampler is freed if a later step
    // throws.
    const ResamplerHandle resampler(swr);
    check(swr_init(swr), "setting up the resampler");

    std::vector<std::vector<float>> out(2);
    const PacketHandle packet(av_packet_alloc());
    const FrameHandle frame(av_frame_alloc());
    std::vector<float> left, right;
    // Resamples one decoded frame and appends it to both channels. A null frame instead draws out
    // what the resampler still holds back.
    auto drain = [&](AVFrame* decoded) {
        // The size must allow for samples left from earlier calls, not just this frame's, since a
        // change of rate does not come out even.
        const int capacity = swr_get_out_samples(swr, decoded ? decoded->nb_samples : 0) + 32;
        if (capacity <= 0) return;
        left.resize(static_cast<std::size_t>(capacity));
        right.resize(static_cast<std::size_t>(capacity));
        std::uint8_t* planes[2] = {reinterpret_cast<std::uint8_t*>(left.data()), reinterpret_cast<std::uint8_t*>(right.data())};
        const int got = swr_convert(swr, planes, capacity, decoded ? const_cast<const std::uint8_t**>(decoded->extended_data) : nullptr,
                                    decoded ? decoded->nb_samples : 0);
        if (got <= 0) return;
        // The scratch buffers are larger than the result, so just the first `got` samples are
        // taken.
        out[0].insert(out[0].end(), left.begin(), left.begin() + got);
        out[1].insert(out[1].end(), right.begin(), right.begin() + got);
    };
    auto receive = [&] {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            drain(frame.get());
            av_frame_unref(frame.get());
        }
    };
    // Stops once enough is decoded, so a long song is not read to its end for a short video. The
    // last packet may overshoot; the excess is cut below.
    while (static_cast<std::int64_t>(out[0].size()) < maxSamples && av_read_frame(in.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(dec.get(), packet.get()) >= 0) receive();
        av_packet_unref(packet.get());
    }
    // The order matters: the decoder gives up its delayed frames first, and the resampler is
    // emptied after them, or its tail would land before the last frames.
    avcodec_send_packet(dec.get(), nullptr);
    receive();
    drain(nullptr);
    for (auto& channel : out)
        if (static_cast<std::int64_t>(channel.size()) > maxSamples) channel.resize(static_cast<std::size_t>(maxSamples));
    return out;
}

} // namespace

// What one output file needs, from its paths to its encoders. Sound takes one of two routes:
// `samples` encoded through `audio`, or packets copied from `copySource`. The constructor sets up
// one at most, and the other's method returns at once.
struct VideoEncoder::State {
    fs::path target;
    fs::path temporary;
    VideoSettings settings;
    OutputContainerHandle format;
    CodecContextHandle video;
    AVStream* videoStream = nullptr;
    ScalerHandle scaler;
    FrameHandle yuv{av_frame_alloc()};
    PacketHandle packet{av_packet_alloc()};
    // Frames taken so far, which is also the next picture's time stamp.
    std::int64_t frames = 0;
    // Set after the rename; until then the destructor deletes the temporary file.
    bool finished = false;
    // Music: decoded whole (cut to the video's length), encoded as the video goes.
    CodecContextHandle audio;
    AVStream* audioStream = nullptr;
    std::vector<std::vector<float>> samples;
    // Samples per channel handed to the encoder, and the time stamp of the next chunk.
    std::int64_t audioWritten = 0;
    FrameHandle audioFrame{av_frame_alloc()};
    // Audio copied from a source video.
    MediaInput copySource;
    // Negative when nothing is copied: no source, no sound in it, or sound that is re-encoded.
    int copyStream = -1;
    std::int64_t copyOffset = 0;  // the source's first time stamp, in its stream's time base
    bool copyDone = false;
    bool copyHeld = false;  // copyPacket holds a packet read but not yet written
    PacketHandle copyPacket{av_packet_alloc()};
    std::string convertedFrom;  // the source audio's codec when re-encoded

    // Copies source audio packets that start before `seconds` (all when negative).
    void copyAudio(double seconds) {
        if (copyStream < 0 || copyDone) return;
        const AVStream* in = copySource->streams[copyStream];
        AVPacket* p = copyPacket.get();
        for (;;) {
            // A packet that came too early in the last call is taken up again before anything new
            // is read; reading over it would lose its sound.
            if (!copyHeld) {
                if (av_read_frame(copySource.get(), p) < 0) {
                    copyDone = true;
                    return;
                }
                if (p->stream_index != copyStream) {
                    av_packet_unref(p);
                    continue;
                }
                copyHeld = true;
            }
            // Decode time stands in for a missing presentation time. A packet with neither is
            // written without waiting.
            const std::int64_t stamp = p->pts != AV_NOPTS_VALUE ? p->pts : p->dts;
            // With an offset of 1024 and a time base of 1/48000, stamp 49024 lies at 1.0 s, so a
            // call with seconds = 1.0 holds it back.
            if (seconds >= 0 && stamp != AV_NOPTS_VALUE &&
                static_cast<double>(stamp - copyOffset) * av_q2d(in->time_base) >= seconds)
                return;  // kept for a later call
            // The shift is made after the packet has passed the test, so a held packet keeps its
            // source times and is not shifted twice.
            if (p->pts != AV_NOPTS_VALUE) p->pts -= copyOffset;
            if (p->dts != AV_NOPTS_VALUE) p->dts -= copyOffset;
            // The muxer may choose its own time base when the header is written, so the output
            // stream's current one is used.
            av_packet_rescale_ts(p, in->time_base, audioStream->time_base);
            p->stream_index = audioStream->index;
            // The byte position belonged to the source file; -1 marks it as unknown.
            p->pos = -1;
            copyHeld = false;
            check(av_interleaved_write_frame(format.get(), p), "writing the audio");
            av_packet_unref(p);
        }
    }

    // Encodes music up to `until` samples (the whole track when negative).
    void writeAudio(std::int64_t until) {
        if (!audio.get()) return;
        const std::int64_t total = static_cast<std::int64_t>(samples[0].size());
        const std::int64_t end = until < 0 ? total : std::min(until, total);
        // AAC takes a fixed number of samples per frame; 1024 is used when the encoder names none.
        const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
        // While the video runs, just full chunks go out, as a short one is accepted at the end
        // alone. At 30 fps the first call has until = 1600: 1024 samples are written and 576 wait.
        // The next, with 3200, writes two more chunks.
        while (audioWritten < end && (until < 0 || audioWritten + chunk <= end)) {
            const int n = static_cast<int>(std::min<std::int64_t>(chunk, total - audioWritten));
            AVFrame* f = audioFrame.get();
            // The encoder may still refer to the last chunk's data, so the frame gets a new buffer
            // instead of being overwritten. Releasing it also clears the fields, which is why they
            // are set again.
            av_frame_unref(f);
            f->format = audio->sample_fmt;
            f->sample_rate = kSampleRate;
            check(av_channel_layout_copy(&f->ch_layout, &audio->ch_layout), "preparing audio");
            f->nb_samples = n;
            check(av_frame_get_buffer(f, 0), "allocating audio");
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(f->data[ch], samples[static_cast<std::size_t>(ch)].data() + audioWritten,
                            static_cast<std::size_t>(n) * sizeof(float));
            f->pts = audioWritten;
            audioWritten += n;
            write(audio.get(), audioStream, f);
        }
    }

    // The AAC encoder and its stream, for `samples`.
    void openAac() {
        // Needs the container to exist and its header to be unwritten, since a stream is added
        // here.
        const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!aac) throw VideoError("the AAC encoder is not available in this FFmpeg build");
        audio.reset(avcodec_alloc_context3(aac));
        AVCodecContext* a = audio.get();
        // Planar floats match the layout of `samples`, so writeAudio can copy one channel at a
        // time without converting.
        a->sample_fmt = AV_SAMPLE_FMT_FLTP;
        a->sample_rate = kSampleRate;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        check(av_channel_layout_copy(&a->ch_layout, &stereo), "setting up audio");
        a->bit_rate = 192000;
        a->time_base = AVRational{1, kSampleRate};
        // The container wants the codec's setup data in its header, not repeated in the packets.
        // The flag has to be set before the encoder opens.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(a, aac, nullptr), "opening the AAC encoder");
        audioStream = avformat_new_stream(format.get(), nullptr);
        if (!audioStream) throw VideoError("making the audio stream failed");
        // Copied after opening, because the encoder fills in its setup data then.
        check(avcodec_parameters_from_context(audioStream->codecpar, a), "describing the audio stream");
        audioStream->time_base = a->time_base;
    }

    ~State() {
        // The file is closed before an unfinished one is removed.
        format.reset();
        if (!finished) {
            // The error code form keeps the destructor from throwing when there is no file to
            // remove.
            std::error_code ec;
            fs::remove(temporary, ec);
        }
    }

    // Sends one frame and writes whatever packets come out, which may be none. A null frame
    // flushes the encoder, after which it takes no more. Video and AAC share this method and
    // `packet`.
    void write(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
        check(avcodec_send_frame(codec, frame), "encoding");
        for (;;) {
            const int rc = avcodec_receive_packet(codec, packet.get());
            // EAGAIN means the encoder wants another frame first, EOF that a flush is complete;
            // neither is an error.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            check(rc, "encoding");
            // Each frame lasts one tick, so the file's duration counts the last frame too.
            if (packet->duration == 0 && codec->codec_type == AVMEDIA_TYPE_VIDEO) packet->duration = 1;
            // Encoder ticks become stream ticks: if the muxer settled on 1/15360, frame 1 at 30
            // fps is written as 512.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            check(av_interleaved_write_frame(format.get(), packet.get()), "writing the video");
        }
    }
};

VideoEncoder::VideoEncoder(const fs::path& target, const VideoSettings& settings) : state_(std::make_unique<State>()) {
    requireVideoLibraries("Writing video");
    State& s = *state_;
    // Even sides are needed because 4:2:0 video stores colour at half the width and half the
    // height.
    if (settings.width <= 0 || settings.height <= 0 || settings.width % 2 || settings.height % 2 || settings.fps <= 0 ||
        settings.fpsDenominator <= 0)
        throw VideoError("video frame size must be positive and even");
    s.target = target;
    s.settings = settings;
    std::string staging = ".";  // appended: GCC 12 warns falsely about "." + std::string
    staging += target.filename().string();
    staging += '.';
    staging += makeUuid().substr(0, 8);
    staging += ".tmp";
    // Staying in the target's folder lets finish move the file by a plain rename. For out.mp4 the
    // name looks like .out.mp4.1a2b3c4d.tmp, and the random part keeps two encoders for one target
    // apart.
    s.temporary = target.parent_path() / staging;
    AVFormatContext* container = nullptr;
    // The format is named outright, as it cannot be derived from a name ending in .tmp.
    const int made = avformat_alloc_output_context2(&container, nullptr, "mp4", s.temporary.c_str());
    s.format.reset(container);
    check(made, "making the MP4 container");

    const char* encoderName = settings.codec == VideoCodec::hevc ? "libx265" : "libx264";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName);
    if (!encoder) throw VideoError(std::string("the ") + encoderName + " encoder is not available in this FFmpeg build");
    s.video.reset(avcodec_alloc_context3(encoder));
    AVCodecContext* c = s.video.get();
    c->width = settings.width;
    c->height = settings.height;
    // One tick is one frame, so time stamps are plain frame numbers. A rate of 30000 over 1001
    // gives ticks of 1001/30000 s.
    c->time_base = AVRational{settings.fpsDenominator, settings.fps};
    c->framerate = AVRational{settings.fps, settings.fpsDenominator};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    // A key frame at least about every two seconds: 30000 over 1001 gives 59 frames.
    c->gop_size = std::max(1, settings.fps * 2 / settings.fpsDenominator);
    // These tags describe the pixels to players and must agree with the BT.709, limited range
    // conversion set up for the scaler below.
    c->color_primaries = AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    c->color_range = AVCOL_RANGE_MPEG;
    // Zero lets the encoder choose its number of threads.
    c->thread_count = 0;
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    MediaOptions options;
    options.set("preset", settings.codec == VideoCodec::hevc ? "fast" : "veryfast");
    options.set("crf", settings.codec == VideoCodec::hevc ? "24" : "20");
    if (settings.codec == VideoCodec::hevc) options.set("x265-params", "log-level=none");
    const int opened = avcodec_open2(c, encoder, options.slot());
    check(opened, std::string("opening the ") + encoderName + " encoder");

    s.videoStream = avformat_new_stream(s.format.get(), nullptr);
    if (!s.videoStream) throw VideoError("making the video stream failed");
    check(avcodec_parameters_from_context(s.videoStream->codecpar, c), "describing the video stream");
    s.videoStream->time_base = c->time_base;
    // Players that follow the MP4 rules for HEVC only open "hvc1"-tagged tracks.
    if (settings.codec == VideoCodec::hevc) s.videoStream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    if (settings.music) {
        // The video's length in samples: 90 frames at 30 fps make 144000, or 3 s. Music beyond
        // that is not kept.
        const std::int64_t samples = settings.totalFrames * kSampleRate * settings.fpsDenominator / settings.fps;
        s.samples = decodeAudio(*settings.music, MediaKind::audio, samples);
        if (s.samples[0].empty()) throw VideoError("Music file " + settings.music->string() + " holds no sound.");
        // Fade out over the last second so a cut song does not stop with a click.
        const std::int64_t count = static_cast<std::int64_t>(s.samples[0].size());
        // A track shorter than a second fades over its whole length.
        const std::int64_t fade = std::min<std::int64_t>(count, static_cast<std::int64_t>(kFadeOutSeconds * kSampleRate));
        for (std::int64_t i = count - fade; i < count; ++i) {
            // Falls in a straight line from 1 at the first faded sample to 1/48000 at the last,
            // for a full second. Both channels get the same gain.
            const float gain = static_cast<float>(count - i) / static_cast<float>(fade);
            for (auto& channel : s.samples) channel[static_cast<std::size_t>(i)] *= gain;
        }
        s.openAac();
    }

    // Music wins when both are given; the source video is then not opened at all.
    if (settings.audioFrom && !settings.music) {
        const std::string name = settings.audioFrom->filename().string();
        s.copySource = openMediaInput(*settings.audioFrom, MediaKind::video);
        if (!s.copySource)
            throw VideoError("could not read the audio of " + name);
        s.copyStream = av_find_best_stream(s.copySource.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        // A source without sound is no error: `in` stays null and the video is silent.
        const AVStream* in = s.copyStream >= 0 ? s.copySource->streams[s.copyStream] : nullptr;
        if (in && !playsWellInMp4(in->codecpar->codec_id, s.format->oformat)) {
            // Re-encoded whole, its own length kept.
            s.convertedFrom = avcodec_get_name(in->codecpar->codec_id);
            // Turns copyAudio off for this file, since the sound now travels through `samples`.
            // decodeAudio opens the source again for itself.
            s.copyStream = -1;
            s.samples = decodeAudio(*settings.audioFrom, MediaKind::video,
                                    static_cast<std::int64_t>(kMaxCopiedSeconds * kSampleRate));
            if (s.samples[0].empty()) throw VideoError("the audio of " + name + " holds no sound");
            s.openAac();
        } else if (in) {
            s.audioStream = avformat_new_stream(s.format.get(), nullptr);
            if (!s.audioStream) throw VideoError("making the audio stream failed");
            check(avcodec_parameters_copy(s.audioStream->codecpar, in->codecpar), "describing the audio stream");
            // The tag comes from the source's container and may not suit MP4; zero lets the muxer
            // pick one.
            s.audioStream->codecpar->codec_tag = 0;
            s.audioStream->time_base = in->time_base;
            // Sound that starts at a later stamp in the source is moved to begin at 0 with the
            // pictures.
            s.copyOffset = in->start_time != AV_NOPTS_VALUE ? in->start_time : 0;
        }
    }

    // The file is created this late so that bad settings or unreadable sound fail before anything
    // is on disk.
    check(avio_open(&s.format->pb, s.temporary.c_str(), AVIO_FLAG_WRITE), "creating " + s.temporary.string());
    MediaOptions muxing;
    // The index goes to the front, so players can start before the whole file is read.
    muxing.set("movflags", "+faststart");
    const int header = avformat_write_header(s.format.get(), muxing.slot());
    check(header, "starting the MP4 file");

    // Input and output have the same size; the scaler just changes RGBA to planar YUV.
    s.scaler.reset(sws_getContext(settings.width, settings.height, AV_PIX_FMT_RGBA, settings.width, settings.height,
                              AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!s.scaler) throw VideoError("setting up the colour conversion failed");
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full range in, limited range out, with neutral brightness, contrast and saturation: 1 << 16
    // is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(s.scaler.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    s.yuv->format = AV_PIX_FMT_YUV420P;
    s.yuv->width = settings.width;
    s.yuv->height = settings.height;
    check(av_frame_get_buffer(s.yuv.get(), 0), "allocating a frame");
}

VideoEncoder::~VideoEncoder() = default;

// Converts and encodes the next picture, then lets the sound catch up to the picture's end.
// Advancing both together keeps their packets close, so the muxer has little to hold back while
// interleaving.
void VideoEncoder::addFrame(const Bitmap& frame) {
    State& s = *state_;
    if (frame.width != s.settings.width || frame.height != s.settings.height)
        throw VideoError("frame size does not match the video");
    // The encoder may still refer to the last picture's buffer; this makes a separate one when it
    // does, so earlier frames are not painted over.
    check(av_frame_make_writable(s.yuv.get()), "preparing a frame");
    const std::uint8_t* source[1] = {frame.pixels.data()};
    // The bitmap's rows are taken as packed, four bytes per pixel.
    const int stride[1] = {frame.width * 4};
    sws_scale(s.scaler.get(), source, stride, 0, frame.height, s.yuv->data, s.yuv->linesize);
    // Numbered from 0. After the increment `frames` marks the end of this picture, which is the
    // limit given to the sound below.
    s.yuv->pts = s.frames++;
    s.write(s.video.get(), s.videoStream, s.yuv.get());
    // At 30 fps the first frame allows 1600 samples, the second 3200.
    s.writeAudio(s.frames * kSampleRate * s.settings.fpsDenominator / s.settings.fps);
    s.copyAudio(static_cast<double>(s.frames) * s.settings.fpsDenominator / s.settings.fps);
}

// Call it once, after the last frame: the flushed encoders accept nothing more. Without it the
// destructor discards the temporary file.
VideoSummary VideoEncoder::finish() {
    State& s = *state_;
    // Brings out the pictures the encoder was holding back.
    s.write(s.video.get(), s.videoStream, nullptr);
    if (s.audio.get()) {
        // Sends the rest, including a short last chunk, before the flush that ends the AAC stream.
        s.writeAudio(-1);
        s.write(s.audio.get(), s.audioStream, nullptr);
    }
    // Copies the remaining source sound, even where it runs on past the last picture.
    s.copyAudio(-1);
    VideoSummary summary;
    summary.audio = s.audio.get() != nullptr || s.copyStream >= 0;
    summary.audioConvertedFrom = s.convertedFrom;
    summary.frames = s.frames;
    summary.duration = static_cast<double>(s.frames) * s.settings.fpsDenominator / s.settings.fps;
    check(av_write_trailer(s.format.get()), "finishing the MP4 file");
    // Closed before the rename, so buffered data is written out while the file still has its
    // temporary name.
    avio_closep(&s.format->pb);
    std::error_code ec;
    // The target's name appears once the file is complete. If the move fails, `finished` stays
    // false and the temporary file is removed.
    fs::rename(s.temporary, s.target, ec);
    if (ec) throw VideoError("could not move the finished video into place: " + ec.message());
    s.finished = true;
    summary.bytes = fs::file_size(s.target, ec);
    return summary;
}

// Lets a caller turn down bad music before an encoder is made. It checks that the file opens and
// has an audio stream but decodes nothing, so a codec that is not admitted or an empty track still
// fails in the constructor.
void VideoEncoder::checkMusic(const fs::path& music) {
    requireVideoLibraries("Reading music");
    const MediaInput in = openMediaInput(music, MediaKind::audio);
    if (!in)
        throw VideoError("Could not read music file " + music.string() + ": not an audio file this server can open.");
    if (av_find_best_stream(in.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) < 0)
        throw VideoError("Music file " + music.string() + " has no audio stream. Pass an mp3, m4a, wav or flac file.");
}

} // namespace corvane
