#pragma once
// Probe then decode of one codec, as the server does for a file it is handed.
#include "codecs/CodecSupport.hpp"
#include "codecs/ImageDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::fuzz {

// Pictures past this many pixels are refused before decoding, so the
// fuzzer's memory limit catches leaks and overflows, not honest big pictures.
inline constexpr std::int64_t maxFuzzPixels = 4096LL * 4096LL;

inline int decodeWith(const ImageCodec& codec, const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (!codec.sniff(bytes)) return 0;
    const auto info = codec.probe(bytes);
    if (!info || !codec::fitsDecodeLimit(info->width, info->height)) return 0;
    if (static_cast<std::int64_t>(info->width) * info->height > maxFuzzPixels) return 0;
    if (auto decoded = codec.decode(bytes, *info)) {
        // The pixels must be as many as the picture says.
        if (decoded->pixels.pixels.size() !=
            static_cast<std::size_t>(decoded->pixels.width) * static_cast<std::size_t>(decoded->pixels.height) * 4)
            __builtin_trap();
    }
    return 0;
}

} // namespace corvane::fuzz
