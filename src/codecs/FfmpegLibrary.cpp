/*
 * Defines the FFmpeg functions the program calls under their own C names, so that code written
 * against FFmpeg's headers reaches these forwarders instead of linking the libraries. A forwarder
 * looks its function up on the first call, keeps the pointer and passes its arguments on; without
 * the function it returns a failure value or does nothing. Callers go through
 * requireVideoLibraries first, which checks the six libraries and then redirects their log. From
 * then on error lines land in one shared string, which takeLibraryError hands out and clears.
 */
#include "codecs/FfmpegLibrary.hpp"

#include "base/SharedLibrary.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/macros.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace corvane {
namespace {

// The sonames of the major versions the headers describe: a library of
// another major version has another ABI and is not opened.
#define CORVANE_FFMPEG_SONAME(lib, major) "lib" #lib ".so." AV_STRINGIFY(major)

// The local static is constructed on the first call, once even when threads race, and later calls
// share it. The soname follows the headers at build time: were LIBAVUTIL_VERSION_MAJOR 58, the
// macro would give "libavutil.so.58". The other five accessors work the same way.
const SharedLibrary& avutil() {
    static const SharedLibrary library(CORVANE_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR));
    return library;
}
// An entry has to name the library that exports its function, and the prefix does not tell which:
// av_packet_alloc comes from libavcodec, av_frame_alloc from libavutil and av_read_frame from
// libavformat.
const SharedLibrary& avcodec() {
    static const SharedLibrary library(CORVANE_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR));
    return library;
}
// The avio_ functions, which open and close the files behind a container, are exported from here
// as well.
const SharedLibrary& avformat() {
    static const SharedLibrary library(CORVANE_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR));
    return library;
}
// The buffer source and sink calls, which push frames into a graph and pull them out, belong to
// this library despite their av_ prefix.
const SharedLibrary& avfilter() {
    static const SharedLibrary library(CORVANE_FFMPEG_SONAME(avfilter, LIBAVFILTER_VERSION_MAJOR));
    return library;
}
const SharedLibrary& swscale() {
    static const SharedLibrary library(CORVANE_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR));
    return library;
}
const SharedLibrary& swresample() {
    static const SharedLibrary library(CORVANE_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR));
    return library;
}

// Turns a looked-up address into a typed function pointer; a null address stays null, which is
// what the forwarders test for. Nothing can check at run time that Fn matches the real function,
// so it has to be the exact signature from the headers.
template <typename Fn>
Fn resolve(const SharedLibrary& library, const char* name) {
    return reinterpret_cast<Fn>(library.symbol(name));
}

// AVERROR negates the errno value, so the usual `< 0` test sees a failure. It also differs from
// AVERROR(EAGAIN) and AVERROR_EOF, which decode and encode loops take as normal progress: a
// missing library ends such a loop as an error instead of looking like a request for more input.
constexpr int kUnavailable = AVERROR(ENOSYS);

// Guards lastError. FFmpeg may log from its own worker threads while another thread is in
// takeLibraryError.
std::mutex logMutex;
// One slot for the whole process, not one for each context: a newer error replaces the older,
// whichever thread or stream it came from. It is empty when nothing has been logged since the last
// take.
std::string lastError;

// The libraries (and the encoders they wrap) would print their banners,
// statistics and warnings on stderr, which carries only the server's own
// lines. Nothing is printed; the last error is kept so that a failed call
// can name it to the agent.
void keepLastError(void* context, int level, const char* format, va_list arguments) {
    // Lower numbers are more severe: fatal (8) and error (16) pass, a warning (24) is dropped. The
    // test is needed here because av_log hands a custom callback messages of all levels; the level
    // set with av_log_set_level is applied by FFmpeg's default callback.
    if (level > AV_LOG_ERROR || format == nullptr) return;
    char text[512];
    // A longer message is cut to 511 characters plus the terminator, which vsnprintf writes in
    // either case.
    std::vsnprintf(text, sizeof text, format, arguments);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    // A message of nothing but newlines and spaces must not wipe out the error kept before it.
    if (line.empty()) return;
    if (context != nullptr) {
        // By av_log's convention a context is a struct whose first member is a pointer to its
        // AVClass, so the context is read as a pointer to that pointer.
        const AVClass* type = *static_cast<const AVClass* const*>(context);
        // The class can name the object that logged. With the name "h264" and the text "no frame!"
        // the line kept is "h264: no frame!"; without a class, a name function or a non-empty name
        // the text stands alone.
        if (type != nullptr && type->item_name != nullptr)
            if (const char* name = type->item_name(context); name != nullptr && *name) line = std::string(name) + ": " + line;
    }
    // Locked only now, so that the formatting and the call to item_name run outside the lock and
    // just the move is inside it.
    std::lock_guard<std::mutex> lock(logMutex);
    lastError = std::move(line);
}

} // namespace

// The step to take before other FFmpeg calls. The forwarders themselves report a missing library
// only as a null or an error code, whereas here the check is made up front, with `what` naming the
// feature that needs it.
void requireVideoLibraries(std::string_view what) {
    for (const SharedLibrary* library : {&avutil(), &avcodec(), &avformat(), &avfilter(), &swscale(), &swresample()})
        library->require(what);
    // Comes after the checks because the log setters are forwarders too: without libavutil they
    // would do nothing.
    silenceVideoLibraryLog();
}

void silenceVideoLibraryLog() {
    // The flag is used up by the first call that completes, whether or not the setters reached the
    // library, so libavutil has to be available by then. Later calls cost only a test of the flag,
    // which lets requireVideoLibraries call this each time.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        av_log_set_level(AV_LOG_ERROR);
        // Takes the place of the default callback, the one that prints to stderr. The setting
        // belongs to libavutil as a whole, so it covers the other FFmpeg libraries, which log
        // through it.
        av_log_set_callback(keepLastError);
    });
}

// Reading also clears, so that an error already reported is not blamed for a later failure. An
// empty result means nothing was logged, and the caller then has only the return code to go by.
std::string takeLibraryError() {
    std::lock_guard<std::mutex> lock(logMutex);
    // The old text is moved out and an empty string put in its place under one lock, so an error
    // logged at the same moment is either returned now or kept for the next call.
    return std::exchange(lastError, std::string());
}

} // namespace corvane

// Each definition resolves its function once; a missing one gives `fallback`.
#define CORVANE_FFMPEG_ENTRY(lib, ret, name, params, args, fallback)          \
    extern "C" ret name params {                                              \
        using Fn = ret(*) params;                                             \
        static const Fn fn = corvane::resolve<Fn>(corvane::lib(), #name);     \
        if (!fn) return fallback;                                             \
        return fn args;                                                       \
    }
// The same for functions without a result: a missing one makes the call a no-op. For the free
// functions that fits, since the matching allocators return null without the library. `params` is
// the typed list and `args` the same names in the same order; `name` serves as both the C function
// defined here and the symbol looked up. Because of the C linkage, parameters that differ from the
// header's declaration do not compile, which keeps the pointer type in step with the headers.
#define CORVANE_FFMPEG_VOID_ENTRY(lib, name, params, args)                    \
    extern "C" void name params {                                             \
        using Fn = void(*) params;                                            \
        static const Fn fn = corvane::resolve<Fn>(corvane::lib(), #name);     \
        if (fn) fn args;                                                      \
    }

using corvane::kUnavailable;

// libavcodec
CORVANE_FFMPEG_ENTRY(avcodec, AVPacket*, av_packet_alloc, (void), (), nullptr)
CORVANE_FFMPEG_VOID_ENTRY(avcodec, av_packet_free, (AVPacket** pkt), (pkt))
CORVANE_FFMPEG_VOID_ENTRY(avcodec, av_packet_rescale_ts, (AVPacket* pkt, AVRational src, AVRational dst), (pkt, src, dst))
CORVANE_FFMPEG_VOID_ENTRY(avcodec, av_packet_unref, (AVPacket* pkt), (pkt))
CORVANE_FFMPEG_ENTRY(avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec), nullptr)
CORVANE_FFMPEG_ENTRY(avcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id), nullptr)
CORVANE_FFMPEG_ENTRY(avcodec, const AVCodec*, avcodec_find_encoder, (enum AVCodecID id), (id), nullptr)
CORVANE_FFMPEG_ENTRY(avcodec, const AVCodec*, avcodec_find_encoder_by_name, (const char* name), (name), nullptr)
CORVANE_FFMPEG_VOID_ENTRY(avcodec, avcodec_flush_buffers, (AVCodecContext* context), (context))
CORVANE_FFMPEG_VOID_ENTRY(avcodec, avcodec_free_context, (AVCodecContext** context), (context))
CORVANE_FFMPEG_ENTRY(avcodec, const char*, avcodec_get_name, (enum AVCodecID id), (id), "unknown")
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_open2, (AVCodecContext* context, const AVCodec* codec, AVDictionary** options),
                     (context, codec, options), kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_parameters_copy, (AVCodecParameters* dst, const AVCodecParameters* src),
                     (dst, src), kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_parameters_from_context,
                     (AVCodecParameters* parameters, const AVCodecContext* context), (parameters, context), kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_parameters_to_context,
                     (AVCodecContext* context, const AVCodecParameters* parameters), (context, parameters), kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_receive_frame, (AVCodecContext* context, AVFrame* frame), (context, frame),
                     kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_receive_packet, (AVCodecContext* context, AVPacket* packet),
                     (context, packet), kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_send_frame, (AVCodecContext* context, const AVFrame* frame), (context, frame),
                     kUnavailable)
CORVANE_FFMPEG_ENTRY(avcodec, int, avcodec_send_packet, (AVCodecContext* context, const AVPacket* packet),
                     (context, packet), kUnavailable)

// libavformat
CORVANE_FFMPEG_ENTRY(avformat, int, av_find_best_stream,
                     (AVFormatContext* context, enum AVMediaType type, int wanted, int related, const AVCodec** decoder,
                      int flags),
                     (context, type, wanted, related, decoder, flags), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, av_interleaved_write_frame, (AVFormatContext* context, AVPacket* packet),
                     (context, packet), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, av_read_frame, (AVFormatContext* context, AVPacket* packet), (context, packet),
                     kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, av_seek_frame, (AVFormatContext* context, int stream, int64_t timestamp, int flags),
                     (context, stream, timestamp, flags), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, uint8_t*, av_stream_get_side_data,
                     (const AVStream* stream, enum AVPacketSideDataType type, size_t* size), (stream, type, size),
                     nullptr)
CORVANE_FFMPEG_ENTRY(avformat, int, av_write_trailer, (AVFormatContext* context), (context), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, AVFormatContext*, avformat_alloc_context, (void), (), nullptr)
CORVANE_FFMPEG_ENTRY(avformat, int, avformat_alloc_output_context2,
                     (AVFormatContext** context, const AVOutputFormat* format, const char* formatName,
                      const char* fileName),
                     (context, format, formatName, fileName), kUnavailable)
CORVANE_FFMPEG_VOID_ENTRY(avformat, avformat_close_input, (AVFormatContext** context), (context))
CORVANE_FFMPEG_ENTRY(avformat, int, avformat_find_stream_info, (AVFormatContext* context, AVDictionary** options),
                     (context, options), kUnavailable)
CORVANE_FFMPEG_VOID_ENTRY(avformat, avformat_free_context, (AVFormatContext* context), (context))
CORVANE_FFMPEG_ENTRY(avformat, AVStream*, avformat_new_stream, (AVFormatContext* context, const AVCodec* codec),
                     (context, codec), nullptr)
CORVANE_FFMPEG_ENTRY(avformat, int, avformat_open_input,
                     (AVFormatContext** context, const char* url, const AVInputFormat* format, AVDictionary** options),
                     (context, url, format, options), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, avformat_query_codec,
                     (const AVOutputFormat* format, enum AVCodecID codec, int compliance), (format, codec, compliance),
                     kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, avformat_write_header, (AVFormatContext* context, AVDictionary** options),
                     (context, options), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, avio_closep, (AVIOContext** context), (context), kUnavailable)
CORVANE_FFMPEG_ENTRY(avformat, int, avio_open, (AVIOContext** context, const char* url, int flags), (context, url, flags),
                     kUnavailable)

// libavutil
CORVANE_FFMPEG_ENTRY(avutil, int, av_channel_layout_copy, (AVChannelLayout* dst, const AVChannelLayout* src), (dst, src),
                     kUnavailable)
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_channel_layout_default, (AVChannelLayout* layout, int channels), (layout, channels))
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_dict_free, (AVDictionary** dictionary), (dictionary))
CORVANE_FFMPEG_ENTRY(avutil, void*, av_malloc, (size_t size), (size), nullptr)
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_free, (void* pointer), (pointer))
CORVANE_FFMPEG_ENTRY(avutil, int, av_dict_set, (AVDictionary** dictionary, const char* key, const char* value, int flags),
                     (dictionary, key, value, flags), kUnavailable)
CORVANE_FFMPEG_ENTRY(avutil, double, av_display_rotation_get, (const int32_t matrix[9]), (matrix), 0.0)
CORVANE_FFMPEG_ENTRY(avutil, AVFrame*, av_frame_alloc, (void), (), nullptr)
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_frame_free, (AVFrame** frame), (frame))
CORVANE_FFMPEG_ENTRY(avutil, int, av_frame_get_buffer, (AVFrame* frame, int align), (frame, align), kUnavailable)
CORVANE_FFMPEG_ENTRY(avutil, int, av_frame_make_writable, (AVFrame* frame), (frame), kUnavailable)
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_frame_move_ref, (AVFrame* dst, AVFrame* src), (dst, src))
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_frame_unref, (AVFrame* frame), (frame))
CORVANE_FFMPEG_ENTRY(avutil, unsigned, av_int_list_length_for_size, (unsigned size, const void* list, uint64_t term),
                     (size, list, term), 0)
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_log_set_level, (int level), (level))
CORVANE_FFMPEG_VOID_ENTRY(avutil, av_log_set_callback, (void (*callback)(void*, int, const char*, va_list)), (callback))
CORVANE_FFMPEG_ENTRY(avutil, int, av_opt_set_bin,
                     (void* object, const char* name, const uint8_t* value, int size, int flags),
                     (object, name, value, size, flags), kUnavailable)
CORVANE_FFMPEG_ENTRY(avutil, char*, av_strdup, (const char* text), (text), nullptr)

// Without the library its outputs are still written, so no caller reads an
// unset value.
extern "C" int av_reduce(int* num, int* den, int64_t n, int64_t d, int64_t max) {
    using Fn = int (*)(int*, int*, int64_t, int64_t, int64_t);
    // The lookup happens once and its outcome is kept, a null included, so a function that was
    // missing on the first call stays missing until the program ends.
    static const Fn fn = corvane::resolve<Fn>(corvane::avutil(), "av_reduce");
    if (fn) return fn(num, den, n, d, max);
    *num = 0;
    *den = 1;
    // FFmpeg returns 1 for an exact reduction and 0 otherwise. The 0/1 written above has a
    // denominator that is not zero, so turning it into a number gives 0 and not a division by
    // zero.
    return 0;
}
extern "C" int av_strerror(int code, char* buffer, size_t size) {
    using Fn = int (*)(int, char*, size_t);
    // Written out by hand because the fallback has to fill the caller's buffer, which the macro's
    // plain return value cannot do.
    static const Fn fn = corvane::resolve<Fn>(corvane::avutil(), "av_strerror");
    if (fn) return fn(code, buffer, size);
    // Callers print the buffer without looking at the result, so it must hold text. The code plays
    // no part: without libavutil the cause worth naming is the library itself. snprintf cuts the
    // text to `size` and terminates it; a size of 0 leaves no room even for the terminator, so
    // nothing is written.
    if (size > 0) std::snprintf(buffer, size, "%s could not be loaded", corvane::avutil().soname().c_str());
    // Negative, as FFmpeg's own function answers when it has no description for a code.
    return -1;
}

// libswscale
CORVANE_FFMPEG_VOID_ENTRY(swscale, sws_freeContext, (SwsContext* context), (context))
CORVANE_FFMPEG_ENTRY(swscale, SwsContext*, sws_getCachedContext,
                     (SwsContext* context, int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH,
                      enum AVPixelFormat dstFormat, int flags, SwsFilter* srcFilter, SwsFilter* dstFilter,
                      const double* param),
                     (context, srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param), nullptr)
CORVANE_FFMPEG_ENTRY(swscale, const int*, sws_getCoefficients, (int colorspace), (colorspace), nullptr)
CORVANE_FFMPEG_ENTRY(swscale, SwsContext*, sws_getContext,
                     (int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat,
                      int flags, SwsFilter* srcFilter, SwsFilter* dstFilter, const double* param),
                     (srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param), nullptr)
CORVANE_FFMPEG_ENTRY(swscale, int, sws_scale,
                     (SwsContext* context, const uint8_t* const source[], const int sourceStride[], int sliceY,
                      int sliceH, uint8_t* const target[], const int targetStride[]),
                     (context, source, sourceStride, sliceY, sliceH, target, targetStride), kUnavailable)
CORVANE_FFMPEG_ENTRY(swscale, int, sws_setColorspaceDetails,
                     (SwsContext* context, const int inverse[4], int sourceRange, const int table[4], int targetRange,
                      int brightness, int contrast, int saturation),
                     (context, inverse, sourceRange, table, targetRange, brightness, contrast, saturation), -1)

// libswresample
CORVANE_FFMPEG_ENTRY(swresample, int, swr_alloc_set_opts2,
                     (SwrContext** context, AVChannelLayout* outLayout, enum AVSampleFormat outFormat, int outRate,
                      AVChannelLayout* inLayout, enum AVSampleFormat inFormat, int inRate, int logOffset, void* log),
                     (context, outLayout, outFormat, outRate, inLayout, inFormat, inRate, logOffset, log), kUnavailable)
CORVANE_FFMPEG_ENTRY(swresample, int, swr_convert,
                     (SwrContext* context, uint8_t** out, int outCount, const uint8_t** in, int inCount),
                     (context, out, outCount, in, inCount), kUnavailable)
CORVANE_FFMPEG_VOID_ENTRY(swresample, swr_free, (SwrContext** context), (context))
CORVANE_FFMPEG_ENTRY(swresample, int, swr_get_out_samples, (SwrContext* context, int samples), (context, samples),
                     kUnavailable)
CORVANE_FFMPEG_ENTRY(swresample, int, swr_init, (SwrContext* context), (context), kUnavailable)

// libavfilter
CORVANE_FFMPEG_ENTRY(avfilter, int, av_buffersink_get_frame, (AVFilterContext* context, AVFrame* frame),
                     (context, frame), kUnavailable)
CORVANE_FFMPEG_ENTRY(avfilter, int, av_buffersrc_add_frame_flags, (AVFilterContext* context, AVFrame* frame, int flags),
                     (context, frame, flags), kUnavailable)
CORVANE_FFMPEG_ENTRY(avfilter, const AVFilter*, avfilter_get_by_name, (const char* name), (name), nullptr)
CORVANE_FFMPEG_ENTRY(avfilter, AVFilterGraph*, avfilter_graph_alloc, (void), (), nullptr)
CORVANE_FFMPEG_ENTRY(avfilter, int, avfilter_graph_config, (AVFilterGraph* graph, void* log), (graph, log), kUnavailable)
CORVANE_FFMPEG_ENTRY(avfilter, int, avfilter_graph_create_filter,
                     (AVFilterContext** context, const AVFilter* filter, const char* name, const char* args,
                      void* opaque, AVFilterGraph* graph),
                     (context, filter, name, args, opaque, graph), kUnavailable)
CORVANE_FFMPEG_VOID_ENTRY(avfilter, avfilter_graph_free, (AVFilterGraph** graph), (graph))
CORVANE_FFMPEG_ENTRY(avfilter, int, avfilter_graph_parse_ptr,
                     (AVFilterGraph* graph, const char* filters, AVFilterInOut** inputs, AVFilterInOut** outputs,
                      void* log),
                     (graph, filters, inputs, outputs, log), kUnavailable)
CORVANE_FFMPEG_ENTRY(avfilter, AVFilterInOut*, avfilter_inout_alloc, (void), (), nullptr)
CORVANE_FFMPEG_VOID_ENTRY(avfilter, avfilter_inout_free, (AVFilterInOut** inout), (inout))

#undef CORVANE_FFMPEG_ENTRY
#undef CORVANE_FFMPEG_VOID_ENTRY
