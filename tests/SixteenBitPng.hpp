#pragma once
// A 16-bit RGB PNG written by hand (chunks and zlib, no image library), so
// that what the decoder makes of sixteen bits is checked against an encoder
// that is not the program's own.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane::test {

// `value(x, y, channel)` gives each 16-bit sample.
inline std::string sixteenBitPng(int width, int height, const std::function<std::uint16_t(int, int, int)>& value) {
    std::string out("\x89PNG\r\n\x1a\n", 8);
    auto be32 = [](std::string& s, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        be32(out, static_cast<std::uint32_t>(data.size()));
        const std::string body = type + data;
        out += body;
        be32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    };
    std::string header;
    be32(header, static_cast<std::uint32_t>(width));
    be32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x10\x02\x00\x00\x00", 5);  // 16 bits, RGB
    chunk("IHDR", header);
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const std::uint16_t v = value(x, y, c);
                raw.push_back(static_cast<std::uint8_t>(v >> 8));
                raw.push_back(static_cast<std::uint8_t>(v & 0xFF));
            }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> deflated(size);
    compress(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()));
    chunk("IDAT", std::string(deflated.begin(), deflated.begin() + static_cast<std::ptrdiff_t>(size)));
    chunk("IEND", "");
    return out;
}

// A smooth 16-bit gradient in which nearly every sample has a low byte, so
// dropping it instead of rounding shows on most pixels.
inline std::uint16_t gradientSample(int x, int y, int channel) {
    return static_cast<std::uint16_t>((x * 331 + y * 173 + channel * 9001 + 77) % 65536);
}

// What an 8-bit reader makes of a 16-bit sample: v × 255 / 65535, rounded.
inline std::uint8_t asEightBits(std::uint16_t v) { return static_cast<std::uint8_t>((v * 255u + 32767u) / 65535u); }

} // namespace corvane::test
