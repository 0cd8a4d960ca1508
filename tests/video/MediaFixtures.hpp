/*
 * Writes tiny media files to disk so that tests need no stored samples. The WAV is assembled byte
 * by byte in memory, while the video goes through the FFmpeg libraries: encoder and muxer are set
 * up, one grey frame is encoded, and the packets are written between the container's header and
 * trailer. Setup failures that are checked throw std::runtime_error.
 */
#pragma once
// Small media files written by the tests themselves: a WAV of silence-ish
// samples and an MP4 holding one video frame and no sound.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
}

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace corvane::test {

// Unsigned 8-bit mono PCM; `samples` at `rate` per second.
inline void writeWav(const std::filesystem::path& path, std::uint32_t samples, std::uint32_t rate = 8000) {
    std::string bytes;
    auto u32 = [&](std::uint32_t v) {
        // WAV fields are little-endian, so the bytes are taken by shifting, whatever the host's
        // own order.
        for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto u16 = [&](std::uint16_t v) {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    };
    bytes += "RIFF";
    // The RIFF size leaves out the first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
    // the data chunk's header make 36.
    u32(36 + samples);
    bytes += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(rate);
    u32(rate);  // bytes per second
    u16(1);     // block align
    u16(8);     // bits per sample
    bytes += "data";
    u32(samples);
    // 128 is the zero level of unsigned 8-bit sound; the values ramp from 128 to 143.
    for (std::uint32_t i = 0; i < samples; ++i) bytes += static_cast<char>(128 + (i % 16));
    std::ofstream(path, std::ios::binary) << bytes;
}

// One 64x64 MPEG-4 Part 2 frame in an MP4 container, whatever the file's name.
inline void writeSilentVideo(const std::filesystem::path& path) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec) throw std::runtime_error("no MPEG-4 encoder");
    AVFormatContext* format = nullptr;
    // Naming the muxer keeps FFmpeg from choosing one by the file's extension.
    if (avformat_alloc_output_context2(&format, nullptr, "mp4", path.c_str()) < 0)
        throw std::runtime_error("no mp4 muxer");
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* encoder = avcodec_alloc_context3(codec);
    encoder->width = 64;
    encoder->height = 64;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder->time_base = AVRational{1, 25};
    stream->time_base = encoder->time_base;
    // MP4 keeps the codec configuration in its header, so the encoder must be told before it is
    // opened.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(encoder, codec, nullptr) < 0) throw std::runtime_error("encoder refused");
    avcodec_parameters_from_context(stream->codecpar, encoder);
    if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) throw std::runtime_error("cannot open output");
    if (avformat_write_header(format, nullptr) < 0) throw std::runtime_error("header refused");

    AVFrame* frame = av_frame_alloc();
    frame->format = encoder->pix_fmt;
    frame->width = 64;
    frame->height = 64;
    av_frame_get_buffer(frame, 0);
    // Plane 0 is brightness at full size; planes 1 and 2 are colour at half size each way. Rows
    // are addressed by linesize, which may be wider than the picture.
    for (int plane = 0; plane < 3; ++plane)
        for (int y = 0; y < (plane ? 32 : 64); ++y)
            for (int x = 0; x < (plane ? 32 : 64); ++x) frame->data[plane][y * frame->linesize[plane] + x] = 128;
    frame->pts = 0;
    AVPacket* packet = av_packet_alloc();
    auto drain = [&] {
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // Writing the header may change the stream's time base, so timestamps are converted
            // from the encoder's.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(format, packet);
        }
    };
    avcodec_send_frame(encoder, frame);
    drain();
    // A null frame tells the encoder that the input has ended, and the second drain collects what
    // it held back.
    avcodec_send_frame(encoder, nullptr);
    drain();
    av_write_trailer(format);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avio_closep(&format->pb);
    avformat_free_context(format);
}

} // namespace corvane::test
