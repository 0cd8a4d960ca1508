#pragma once
// Small clips for the video restoration tests, made with the program's own
// encoder: a gradient background that drifts for the first half and then
// stands still, a fixed logo box burnt in, and a tone as its audio.
#include "imagecore/Bitmap.hpp"
#include "video/VideoEncoder.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace corvane::test {

struct ClipSpec {
    int width = 160;
    int height = 120;
    int fps = 10;
    int frames = 20;
    int logoX = 60, logoY = 40, logoWidth = 40, logoHeight = 24;  // 0 width: no logo
    bool audio = true;
};

// The background of frame `index` at (x, y): drifts one pixel a frame until
// the middle of the clip, then holds still.
inline void backgroundAt(const ClipSpec& spec, int index, int x, int y, std::uint8_t* p) {
    const int shift = std::min(index, spec.frames / 2);
    p[0] = static_cast<std::uint8_t>(70 + (x + shift) / 2);
    p[1] = static_cast<std::uint8_t>(90 + y / 2);
    p[2] = static_cast<std::uint8_t>(150 + (x + y + shift) % 40);
    p[3] = 255;
}

inline bool insideLogo(const ClipSpec& spec, int x, int y) {
    return x >= spec.logoX && x < spec.logoX + spec.logoWidth && y >= spec.logoY && y < spec.logoY + spec.logoHeight;
}

inline Bitmap clipFrame(const ClipSpec& spec, int index) {
    Bitmap frame(spec.width, spec.height);
    for (int y = 0; y < spec.height; ++y)
        for (int x = 0; x < spec.width; ++x) {
            std::uint8_t* p = frame.at(x, y);
            backgroundAt(spec, index, x, y, p);
            if (spec.logoWidth > 0 && insideLogo(spec, x, y)) {
                // White with black bars: a mark that no fill can leave behind unseen.
                const std::uint8_t v = ((x - spec.logoX) / 4) % 2 ? 0 : 255;
                p[0] = p[1] = p[2] = v;
            }
        }
    return frame;
}

// A 16-bit mono WAV tone of `seconds`.
inline void writeTone(const std::filesystem::path& path, double seconds) {
    const int rate = 48000;
    const std::uint32_t samples = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / rate))));
}

inline void writeClip(const std::filesystem::path& path, const ClipSpec& spec) {
    VideoSettings settings;
    settings.width = spec.width;
    settings.height = spec.height;
    settings.fps = spec.fps;
    settings.totalFrames = spec.frames;
    const std::filesystem::path tone = path.parent_path() / (path.stem().string() + "_tone.wav");
    if (spec.audio) {
        writeTone(tone, static_cast<double>(spec.frames) / spec.fps + 1);
        settings.music = tone;
    }
    VideoEncoder encoder(path, settings);
    for (int i = 0; i < spec.frames; ++i) encoder.addFrame(clipFrame(spec, i));
    encoder.finish();
    if (spec.audio) std::filesystem::remove(tone);
}

} // namespace corvane::test
