#pragma once
#include "base/SplitMix64.hpp"
#include "imaging/InpaintImage.hpp"
#include "imaging/InpaintMask.hpp"

#include <cmath>
#include <functional>

namespace corvane::test {

// An opaque image whose every channel is value(x, y, channel).
inline InpaintImage imageOf(std::int64_t w, std::int64_t h, const std::function<float(std::int64_t, std::int64_t, int)>& value) {
    InpaintImage image{w, h, std::vector<float>(static_cast<std::size_t>(w * h) * 3), std::nullopt};
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) image.rgb[static_cast<std::size_t>((y * w + x) * 3 + c)] = value(x, y, c);
    return image;
}

// Grey `mean` with independent Gaussian noise of deviation `sigma` per channel.
inline InpaintImage noisyImage(std::int64_t w, std::int64_t h, float mean, float sigma, std::uint64_t seed) {
    SplitMix64 rng{seed};
    return imageOf(w, h, [&](std::int64_t, std::int64_t, int) {
        float u1 = std::max(rng.unitFloat(), 1e-7f), u2 = rng.unitFloat();
        return mean + sigma * std::sqrt(-2.0f * std::log(u1)) * std::cos(6.2831853f * u2);
    });
}

inline InpaintMask maskWithRects(std::int64_t w, std::int64_t h, std::initializer_list<PixelRect> rects) {
    InpaintMask m{w, h, HoleFlags(static_cast<std::size_t>(w * h), 0)};
    for (const PixelRect& r : rects)
        for (int y = r.y; y < r.maxY(); ++y)
            for (int x = r.x; x < r.maxX(); ++x) m.hole[static_cast<std::size_t>(y * w + x)] = 1;
    return m;
}

// True when every pixel outside the hole has exactly its original colour.
inline bool outsideUnchanged(const InpaintImage& before, const InpaintImage& after, const InpaintMask& mask) {
    for (std::size_t p = 0; p < mask.hole.size(); ++p)
        if (!mask.hole[p])
            for (std::size_t c = 0; c < 3; ++c)
                if (before.rgb[p * 3 + c] != after.rgb[p * 3 + c]) return false;
    return true;
}

} // namespace corvane::test
