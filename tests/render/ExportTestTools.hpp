#pragma once
// Helpers shared by the export tests: small fixture bitmaps and running the
// independent decoders that check what the engine wrote.
#include "imagecore/Bitmap.hpp"

#include <array>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane::test {

// Runs a shell command and returns what it printed on stdout (stderr dropped).
inline std::string runTool(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
    ::pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

inline std::string quotedPath(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

// An opaque picture with a diagonal gradient and a dark square, so lossy
// encoders have something to work on and sizes grow with quality.
inline Bitmap gradientBitmap(int w, int h) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>((x * 255) / std::max(1, w - 1));
            p[1] = static_cast<std::uint8_t>((y * 255) / std::max(1, h - 1));
            p[2] = static_cast<std::uint8_t>(((x ^ y) * 7) & 0xFF);
            p[3] = 255;
        }
    return b;
}

// Opaque random noise: incompressible, so file sizes follow the pixel count.
inline Bitmap noiseBitmap(int w, int h) {
    Bitmap b(w, h);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < b.pixels.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        b.pixels[i] = (i % 4 == 3) ? 255 : static_cast<std::uint8_t>(state >> 24);
    }
    return b;
}

inline Bitmap solidBitmap(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    Bitmap out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = out.at(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = a;
        }
    return out;
}

} // namespace corvane::test
