// The vote: every matched patch proposes its colours for the hole pixels it
// covers, weighted by how well it matches and how far its centre lies from
// known pixels, and each hole pixel takes the weighted mean.
#include "imaging/PatchInpaintLevel.hpp"

#include "imagecore/ThreadPool.hpp"
#include "imaging/FiniteQuantile.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvane::patchinpaint {

void vote(Level& level, std::int64_t patchRadius, unsigned threads) {
    const std::optional<float> quantile =
        finiteQuantile(level.dist.data(), level.targets.data(), level.targets.size(), 0.75, threads);
    level.nearChange.resize(level.size());
    if (!quantile) {
        std::fill(level.nearChange.begin(), level.nearChange.end(), std::uint8_t{0});
        return;
    }
    const float scale = 2.0f * std::max(*quantile, 0.000001f);

    // A weight per voting patch centre; negative where the patch does not vote.
    // Only targets are read: every patch covering a hole pixel is centred on one.
    level.weight.resize(level.size());
    LevelBuffer<float>& weight = level.weight;
    parallelChunks(level.targets.size(), 4096, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            std::size_t p = static_cast<std::size_t>(level.targets[i]);
            weight[p] = level.nnf[p] >= 0 && std::isfinite(level.dist[p])
                            ? level.confidence[p] * std::max(std::exp(-level.dist[p] / scale), 0.0001f)
                            : -1.0f;
        }
    });
    // Each hole pixel gathers the votes of the patches covering it, in the
    // patches' row-major order: the same sums as scattering target by target,
    // and safe to split by rows because source patches hold no hole pixel.
    // Moving right, each pixel takes in one new column of patches, whose rows
    // are asked for a few pixels ahead.
    const std::int64_t r = patchRadius, w = level.w, h = level.h;
    constexpr std::int64_t kAhead = 4;
    parallelChunks(static_cast<std::size_t>(h), 8, threads, [&](std::size_t rowBegin, std::size_t rowEnd) {
        std::vector<std::uint8_t> changed;
        for (std::int64_t qy = static_cast<std::int64_t>(rowBegin); qy < static_cast<std::int64_t>(rowEnd); ++qy) {
            const std::int64_t ty0 = std::max<std::int64_t>(qy - r, 0), ty1 = std::min(qy + r, h - 1);
            auto fetchColumn = [&](std::int64_t tx) {
                if (tx < 0 || tx >= w) return;
                for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
                    const std::size_t t = static_cast<std::size_t>(ty * w + tx);
                    if (!level.isTarget[t] || weight[t] < 0) continue;
                    const char* row = reinterpret_cast<const char*>(
                        level.rgb.data() + static_cast<std::size_t>(level.nnf[t] + (qy - ty) * w - r) * 3);
                    prefetchLine(row);
                    prefetchLine(row + (2 * r + 1) * 12 - 1);
                }
            };
            const std::uint8_t* holes = level.hole.data() + qy * w;
            if (std::find(holes, holes + w, std::uint8_t{1}) == holes + w) continue;
            changed.assign(static_cast<std::size_t>(w), 0);
            for (std::int64_t qx = 0; qx < w; ++qx) {
                std::size_t q = static_cast<std::size_t>(qy * w + qx);
                if (!holes[qx]) continue;
                if (qx == 0 || !holes[qx - 1])
                    for (std::int64_t k = -r; k < r + kAhead; ++k) fetchColumn(qx + k);
                fetchColumn(qx + r + kAhead);
                float acc[3] = {0, 0, 0}, total = 0;
                const std::int64_t tx0 = std::max<std::int64_t>(qx - r, 0), tx1 = std::min(qx + r, w - 1);
#if defined(__SSE2__)
                // The three sums and the weights' side by side in four lanes,
                // each added in the same order as alone (a weight times 1 is the weight).
                __m128 sums = _mm_setzero_ps();
                const __m128 oneInLast = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
                for (std::int64_t ty = ty0; ty <= ty1; ++ty)
                    for (std::int64_t tx = tx0; tx <= tx1; ++tx) {
                        std::size_t t = static_cast<std::size_t>(ty * w + tx);
                        float wt = weight[t];
                        if (wt < 0) continue;
                        std::size_t s = static_cast<std::size_t>(level.nnf[t] + (qy - ty) * w + (qx - tx));
                        const float* colour = level.rgb.data() + s * 3;
                        // The pixel's three floats and nothing past them: the next
                        // pixel may be a hole pixel another row chunk is writing.
                        const __m128 redGreen =
                            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(colour)));
                        const __m128 value = _mm_movelh_ps(redGreen, _mm_load_ss(colour + 2));
                        const __m128 term = _mm_or_ps(value, oneInLast);
                        sums = _mm_add_ps(sums, _mm_mul_ps(_mm_set1_ps(wt), term));
                    }
                alignas(16) float lanes[4];
                _mm_store_ps(lanes, sums);
                acc[0] = lanes[0], acc[1] = lanes[1], acc[2] = lanes[2], total = lanes[3];
#else
                for (std::int64_t ty = ty0; ty <= ty1; ++ty)
                    for (std::int64_t tx = tx0; tx <= tx1; ++tx) {
                        std::size_t t = static_cast<std::size_t>(ty * w + tx);
                        float wt = weight[t];
                        if (wt < 0) continue;
                        std::size_t s = static_cast<std::size_t>(level.nnf[t] + (qy - ty) * w + (qx - tx));
                        for (std::size_t c = 0; c < 3; ++c) acc[c] += wt * level.rgb[s * 3 + c];
                        total += wt;
                    }
#endif
                if (total > 0)
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float before = level.rgb[q * 3 + c], after = acc[c] / total;
                        changed[static_cast<std::size_t>(qx)] |= std::memcmp(&before, &after, sizeof after) != 0;
                        level.rgb[q * 3 + c] = after;
                    }
            }
            // Which pixels of the row lie within the radius of a change.
            std::uint8_t* near = level.nearChange.data() + qy * w;
            std::int64_t count = 0;
            for (std::int64_t x = 0; x <= std::min(r, w - 1); ++x) count += changed[static_cast<std::size_t>(x)];
            for (std::int64_t x = 0; x < w; ++x) {
                near[x] = count > 0;
                if (x - r >= 0) count -= changed[static_cast<std::size_t>(x - r)];
                if (x + r + 1 < w) count += changed[static_cast<std::size_t>(x + r + 1)];
            }
        }
    });
}

} // namespace corvane::patchinpaint
