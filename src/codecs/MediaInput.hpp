#pragma once

#include "imagecore/Bitmap.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

extern "C" {
struct AVFormatContext;
struct AVCodec;
struct AVCodecContext;
struct SwsContext;
}

namespace corvane {

// What a media file is opened for: each kind admits only the containers and
// decoders the tools take in, so a hostile file cannot reach the rest of
// FFmpeg's demuxers and decoders (playlists that open other files, rarely
// used decoders with known faults).
enum class MediaKind { video, audio };

struct MediaInputCloser {
    void operator()(AVFormatContext* context) const;
};
using MediaInput = std::unique_ptr<AVFormatContext, MediaInputCloser>;

// Opens `path` as a local file of `kind` and reads its stream headers with
// bounded probing. Returns nullptr when the file cannot be opened or its
// streams cannot be read (with the library's error code in `failure` when
// given); callers word their own message.
MediaInput openMediaInput(const std::filesystem::path& path, MediaKind kind, int* failure = nullptr);

// The decoder for a stream of an opened input, or nullptr when its codec is
// not one `kind` admits.
const AVCodec* admittedDecoder(int codecId, MediaKind kind);

// Settles a decoder context before avcodec_open2: threads without frame
// threading, whose hand-off between threads is where damaged streams have
// corrupted memory.
void configureDecoderThreads(AVCodecContext* context);

// Runs `scaler` (set up for RGBA output of out.width × out.height) over the
// source planes into `out`. The converter's vector loops write whole blocks
// of pixels, past the end of a row that is not a multiple of the block, so
// the pixels land in a padded buffer first and are copied over. Returns the
// number of rows written.
int scaleIntoBitmap(SwsContext* scaler, const std::uint8_t* const source[], const int sourceStride[], int sourceRows,
                    Bitmap& out);

} // namespace corvane
