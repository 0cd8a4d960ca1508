/*
 * Runs RGBA bitmaps through a libavfilter chain given as text and copies the results into new
 * bitmaps. The constructor builds a graph with a buffer source at one end, a buffersink at the
 * other and the parsed chain between them. push() sends in one picture and flush() the end of the
 * stream; both then empty the sink through drain(). As filters may hold frames back, flush()
 * belongs after the last push. The free functions write filter text for such a chain.
 */
#include "video/VideoFilterGraph.hpp"

#include "codecs/FfmpegHandles.hpp"
#include "codecs/FfmpegLibrary.hpp"
#include "video/VideoEncoder.hpp"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cstdio>
#include <cstring>

namespace corvane {

struct VideoFilterGraph::State {
    FilterGraphHandle graph{avfilter_graph_alloc()};
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    FrameHandle output{av_frame_alloc()};
    int width = 0, height = 0;
    // Counts pushed frames; one tick of the source's time base is one frame, so it serves directly
    // as the timestamp.
    std::int64_t pts = 0;

    std::vector<Bitmap> drain() {
        std::vector<Bitmap> out;
        AVFrame* frame = output.get();
        for (;;) {
            const int got = av_buffersink_get_frame(sink, frame);
            // Both are normal ends: EAGAIN means the chain needs more input, EOF that it has given
            // everything after a flush.
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return out;
            if (got < 0) throw VideoError("the filter chain failed on a frame");
            if (frame->format != AV_PIX_FMT_RGBA) {
                av_frame_unref(frame);
                throw VideoError("the filter chain gave frames of another pixel format");
            }
            Bitmap bitmap(frame->width, frame->height);
            // Copied row by row because linesize may include padding beyond width * 4 bytes.
            for (int y = 0; y < frame->height; ++y)
                std::memcpy(bitmap.row(y), frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                            static_cast<std::size_t>(frame->width) * 4);
            av_frame_unref(frame);
            out.push_back(std::move(bitmap));
        }
    }
};

VideoFilterGraph::VideoFilterGraph(const std::string& filters, int width, int height, int fps, int fpsDenominator)
    : state_(std::make_unique<State>()) {
    requireVideoLibraries("Filtering video");
    State& s = *state_;
    s.width = width;
    s.height = height;
    if (!s.graph) throw VideoError("could not make a filter graph");
    char arguments[160];
    // The time base is the inverse of the rate: 30000/1001 frames a second gives ticks of
    // 1001/30000 s.
    std::snprintf(arguments, sizeof arguments, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=1/1", width,
                  height, static_cast<int>(AV_PIX_FMT_RGBA), fpsDenominator, fps);
    if (avfilter_graph_create_filter(&s.source, avfilter_get_by_name("buffer"), "in", arguments, nullptr, s.graph.get()) < 0 ||
        avfilter_graph_create_filter(&s.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, s.graph.get()) < 0)
        throw VideoError("could not make the filter graph's ends");
    // With only RGBA accepted at the sink, libavfilter adds a conversion when the chain's filters
    // work in another format.
    const enum AVPixelFormat formats[] = {AV_PIX_FMT_RGBA, AV_PIX_FMT_NONE};
    if (av_opt_set_int_list(s.sink, "pix_fmts", formats, AV_PIX_FMT_NONE, AV_OPT_SEARCH_CHILDREN) < 0)
        throw VideoError("could not set the filter graph's output format");

    AVFilterInOut* outputs = avfilter_inout_alloc();
    AVFilterInOut* inputs = avfilter_inout_alloc();
    // Named from the graph's side: the source's open output feeds the chain's input, and the
    // chain's output feeds the sink.
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s.source;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s.sink;
    const int parsed = avfilter_graph_parse_ptr(s.graph.get(), filters.c_str(), &inputs, &outputs, nullptr);
    // Parsing leaves any unlinked ends in these lists, so they are freed before the result is
    // checked.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (parsed < 0) throw VideoError("the filter chain \"" + filters + "\" cannot be built");
    if (avfilter_graph_config(s.graph.get(), nullptr) < 0) throw VideoError("the filter chain \"" + filters + "\" cannot be set up");
}

VideoFilterGraph::~VideoFilterGraph() = default;

std::vector<Bitmap> VideoFilterGraph::push(const Bitmap& input) {
    State& s = *state_;
    if (input.width != s.width || input.height != s.height) throw VideoError("frame size does not match the filter chain");
    const FrameHandle picture(av_frame_alloc());
    AVFrame* f = picture.get();
    f->format = AV_PIX_FMT_RGBA;
    f->width = input.width;
    f->height = input.height;
    f->pts = s.pts++;
    if (av_frame_get_buffer(f, 0) < 0) throw VideoError("could not allocate a frame for the filter chain");
    for (int y = 0; y < input.height; ++y)
        std::memcpy(f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0], input.row(y),
                    static_cast<std::size_t>(input.width) * 4);
    // Without a keep-reference flag the source takes over the frame's buffer, leaving `picture` an
    // empty shell to free.
    const int added = av_buffersrc_add_frame_flags(s.source, f, 0);
    if (added < 0) throw VideoError("the filter chain refused a frame");
    return s.drain();
}

std::vector<Bitmap> VideoFilterGraph::flush() {
    State& s = *state_;
    // A null frame marks the end of the stream.
    if (av_buffersrc_add_frame_flags(s.source, nullptr, 0) < 0) throw VideoError("the filter chain could not be flushed");
    return s.drain();
}

std::string denoiseFilter(double strength) {
    // Written as a negation so that NaN also gives an empty string.
    if (!(strength > 0)) return {};
    char text[96];
    // A strength of 0.5 gives 4:3:6:4.5.
    std::snprintf(text, sizeof text, "hqdn3d=%.3f:%.3f:%.3f:%.3f", 8 * strength, 6 * strength, 12 * strength,
                  9 * strength);
    return text;
}

std::string sharpenFilter(double amount) {
    if (!(amount > 0)) return {};
    char text[96];
    // An amount of 0.4 gives a luma amount of 1.000; the final 0 leaves chroma unsharpened.
    std::snprintf(text, sizeof text, "unsharp=5:5:%.3f:5:5:0", 2.5 * amount);
    return text;
}

} // namespace corvane
