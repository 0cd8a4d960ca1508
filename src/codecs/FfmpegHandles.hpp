#pragma once
// Owning handles for the FFmpeg objects the media readers, writers and
// filters make, so that a throw between making one and the end of its use
// releases it. The release functions are the libraries' own (forwarded
// through FfmpegLibrary.cpp); an opened input is MediaInput.
#include <memory>

extern "C" {
struct AVCodecContext;
struct AVDictionary;
struct AVFilterGraph;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;
struct SwsContext;
}

namespace corvane {

struct AVFrameRelease {
    void operator()(AVFrame* frame) const noexcept;
};
struct AVPacketRelease {
    void operator()(AVPacket* packet) const noexcept;
};
struct AVCodecContextRelease {
    void operator()(AVCodecContext* context) const noexcept;
};
struct SwsContextRelease {
    void operator()(SwsContext* scaler) const noexcept;
};
struct SwrContextRelease {
    void operator()(SwrContext* resampler) const noexcept;
};
struct AVFilterGraphRelease {
    void operator()(AVFilterGraph* graph) const noexcept;
};
// An output container: its file (when open) is closed, then it is freed.
struct OutputContainerRelease {
    void operator()(AVFormatContext* container) const noexcept;
};

// Options handed to an FFmpeg open call, which takes the ones it knows and
// leaves the others here; whatever is left is freed with this.
class MediaOptions {
public:
    MediaOptions() = default;
    ~MediaOptions();
    MediaOptions(const MediaOptions&) = delete;
    MediaOptions& operator=(const MediaOptions&) = delete;

    void set(const char* key, const char* value);
    // For the open call, which may replace the dictionary.
    AVDictionary** slot() { return &dictionary_; }

private:
    AVDictionary* dictionary_ = nullptr;
};

using FrameHandle = std::unique_ptr<AVFrame, AVFrameRelease>;
using PacketHandle = std::unique_ptr<AVPacket, AVPacketRelease>;
using CodecContextHandle = std::unique_ptr<AVCodecContext, AVCodecContextRelease>;
using ScalerHandle = std::unique_ptr<SwsContext, SwsContextRelease>;
using ResamplerHandle = std::unique_ptr<SwrContext, SwrContextRelease>;
using FilterGraphHandle = std::unique_ptr<AVFilterGraph, AVFilterGraphRelease>;
using OutputContainerHandle = std::unique_ptr<AVFormatContext, OutputContainerRelease>;

} // namespace corvane
