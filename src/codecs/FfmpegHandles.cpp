/*
 * Hands each kind of FFmpeg object back to the function that frees it, for the unique_ptr aliases
 * and MediaOptions.
 */
#include "codecs/FfmpegHandles.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace corvane {

// FFmpeg's free functions take the pointer's address and null it; here that clears only the
// parameter, which unique_ptr has already given up.
void AVFrameRelease::operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
void AVPacketRelease::operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
void AVCodecContextRelease::operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
void SwsContextRelease::operator()(SwsContext* scaler) const noexcept { sws_freeContext(scaler); }
void SwrContextRelease::operator()(SwrContext* resampler) const noexcept { swr_free(&resampler); }
void AVFilterGraphRelease::operator()(AVFilterGraph* graph) const noexcept { avfilter_graph_free(&graph); }

void OutputContainerRelease::operator()(AVFormatContext* container) const noexcept {
    // Freeing the context does not close its file, and pb is out of reach afterwards, so closing
    // comes first.
    if (container->pb) avio_closep(&container->pb);
    avformat_free_context(container);
}

MediaOptions::~MediaOptions() { av_dict_free(&dictionary_); }

// With flags 0 a repeated key replaces the earlier value; FFmpeg keeps its own copies of both
// strings.
void MediaOptions::set(const char* key, const char* value) { av_dict_set(&dictionary_, key, value, 0); }

} // namespace corvane
