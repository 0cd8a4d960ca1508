/*
 * Measures how much fine detail a filled hole lacks compared with the picture around it and adds
 * random noise to make up the difference. For each region, a parallel pass stores high-pass
 * energies per band of rows, a serial pass sums them, and the gap between the two means sets the
 * noise strength. The draws then come serially from the rng member, whose state carries over to
 * later regions and calls, and a second parallel pass turns them into noise. Regions are handled
 * in turn, so one that overlaps an earlier one measures noise already added.
 */
#include "imaging/GrainMatcher.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane {

void GrainMatcher::apply(InpaintImage& image, const InpaintMask& mask, const std::optional<std::vector<PixelRect>>& regions) {
    const std::int64_t w = image.width, h = image.height;
    if (mask.width != w || mask.height != h || mask.hole.size() != static_cast<std::size_t>(w * h) ||
        image.rgb.size() != static_cast<std::size_t>(w * h) * 3)
        throw std::invalid_argument("grain mask does not match the image");
    std::vector<PixelRect> list = regions ? *regions : std::vector<PixelRect>{{0, 0, int(w), int(h)}};
    for (const PixelRect& r : list)
        if (r.x < 0 || r.y < 0 || r.width < 0 || r.height < 0 || r.x + std::int64_t(r.width) > w ||
            r.y + std::int64_t(r.height) > h)
            throw std::invalid_argument("grain region lies outside the image");

    const HoleFlags outer = dilateMask(mask.hole, w, h, 8), inner = dilateMask(mask.hole, w, h, 2);
    // The per-pixel work runs on rows side by side; the sums and the noise
    // draws still go pixel by pixel in row order, so that every result is the
    // one-thread result.
    constexpr std::size_t kRows = 32;
    for (const PixelRect& r : list) {
        // The block below reads all eight neighbours, so measured rows and columns stop one pixel
        // short of the image edge.
        const std::int64_t y0 = std::max<std::int64_t>(r.y, 1), y1 = std::min<std::int64_t>(r.y + r.height, h - 1);
        const std::int64_t x0 = std::max<std::int64_t>(r.x, 1), x1 = std::min<std::int64_t>(r.x + r.width, w - 1);
        // The energies of the ring and hole pixels of each band of rows, in pixel order.
        struct Energy {
            double value;
            bool ring, hole;
        };
        // Rounds up: 100 rows give (100 + 31) / 32 = 4 bands, the last with 4 rows. A region
        // without measurable rows gives none.
        const std::size_t bands = y1 > y0 ? (static_cast<std::size_t>(y1 - y0) + kRows - 1) / kRows : 0;
        std::vector<std::vector<Energy>> energies(bands);
        parallelChunks(bands, 1, 0, [&](std::size_t begin, std::size_t end) {
            for (std::size_t band = begin; band < end; ++band) {
                const std::int64_t first = y0 + static_cast<std::int64_t>(band * kRows);
                for (std::int64_t y = first; y < std::min<std::int64_t>(first + std::int64_t{kRows}, y1); ++y)
                    for (std::int64_t x = x0; x < x1; ++x) {
                        std::size_t p = static_cast<std::size_t>(y * w + x);
                        const bool ring = outer[p] && !inner[p], hole = mask.hole[p] != 0;
                        if (!ring && !hole) continue;
                        double energy = 0;
                        for (std::size_t c = 0; c < 3; ++c) {
                            float block = 0;
                            for (std::int64_t dy = -1; dy <= 1; ++dy)
                                for (std::int64_t dx = -1; dx <= 1; ++dx)
                                    block += image.rgb[static_cast<std::size_t>((y + dy) * w + x + dx) * 3 + c];
                            // Pixel minus the mean of its 3 x 3 block, so a flat area gives about
                            // 0 whatever its brightness.
                            float high = image.rgb[p * 3 + c] + block / -9.0f;
                            energy += double(high) * double(high);
                        }
                        // Each band writes only its own vector, so the threads need no lock.
                        energies[band].push_back({energy, ring, hole});
                    }
            }
        });
        double ringSum = 0, holeSum = 0;
        std::int64_t ringSamples = 0, holeSamples = 0;
        for (const std::vector<Energy>& band : energies)
            for (const Energy& e : band) {
                if (e.ring) ringSum += e.value, ringSamples += 3;
                if (e.hole) holeSum += e.value, holeSamples += 3;
            }
        // Without ring samples the deficit starts at 0 and can only fall, so no noise is added.
        double deficit = ringSamples > 0 ? ringSum / double(ringSamples) : 0.0;
        if (holeSamples > 0) deficit -= holeSum / double(holeSamples);
        deficit = std::max(deficit, 0.0);
        // The 3 x 3 high-pass keeps 8/9 of white noise's variance.
        const float sigma = static_cast<float>(std::sqrt(deficit * 9.0 * 0.125));
        // The negated test also skips a NaN sigma. A skipped region takes no draws, so later
        // regions continue the sequence from the same point.
        if (!(sigma > 0.002f)) continue;
        // Two draws per hole pixel in pixel order, then the noise from them.
        std::vector<std::size_t> holes;
        // Covers the whole region, including image border pixels that the measurement left out.
        for (std::int64_t y = r.y; y < r.y + r.height; ++y)
            for (std::int64_t x = r.x; x < r.x + r.width; ++x) {
                std::size_t p = static_cast<std::size_t>(y * w + x);
                if (mask.hole[p]) holes.push_back(p);
            }
        std::vector<float> draws(holes.size() * 2);
        for (float& u : draws) u = rng.unitFloat();
        parallelChunks(holes.size(), 1 << 14, 0, [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                const float u1 = draws[2 * i], u2 = draws[2 * i + 1];
                // Box-Muller transform of two uniform draws. The floor on u1 keeps the logarithm
                // finite and limits the noise to about 5.7 sigma.
                float noise = sigma * std::sqrt(-2.0f * std::log(std::max(u1, 0.0000001f))) * std::cos(u2 * 6.283185f);
                const std::size_t p = holes[i];
                for (std::size_t c = 0; c < 3; ++c) image.rgb[p * 3 + c] = std::clamp(image.rgb[p * 3 + c] + noise, 0.0f, 1.0f);
            }
        });
    }
}

} // namespace corvane
