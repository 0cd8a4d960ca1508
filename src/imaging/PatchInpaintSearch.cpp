// The search for every target's most similar source patch: patch distances,
// and PatchMatch sweeps (propagation from the neighbours visited just before,
// then random search around the best match so far), which give exactly the
// matches of one in-order pass however many threads run them.
#include "imaging/PatchInpaintLevel.hpp"

#include "base/FastModulo.hpp"
#include "imagecore/ThreadPool.hpp"
#include "imaging/PatchBound.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cstring>

namespace corvane::patchinpaint {

namespace {

// The divisors of one level's random search: one span per radius, then the
// source count; the level's width; the candidates' bound.
struct SearchDraws {
    std::vector<FastModulo> spans;
    FastModulo source;
    RowDivider rows;
    patchbound::Kernel bound;
    // Per offset draw (two a radius), padded to a multiple of 8: its span, the
    // span's inverse, its radius; used eight draws at a time (see drawLanes).
    std::vector<std::uint64_t> laneSpan;
    std::vector<double> laneInverse;
    std::vector<std::int64_t> laneRadius;
    bool wide = false;
};

constexpr std::uint64_t kGoldenStep = 0x9E3779B97F4A7C15ULL;

#if defined(__x86_64__)
// r in (-d, 2d) to r mod d.
__attribute__((target("avx512f,avx512dq"))) inline __m512i intoRange(__m512i r, __m512i d) {
    r = _mm512_mask_add_epi64(r, _mm512_cmplt_epi64_mask(r, _mm512_setzero_si512()), r, d);
    return _mm512_mask_sub_epi64(r, _mm512_cmpge_epi64_mask(r, d), r, d);
}

// Eight offset draws at a time: SplitMix64 at the draws' states (the state
// after k draws is the start plus k golden steps), then each value modulo its
// span, exactly: with spans below 2^16, value mod d = ((hi mod d) * 2^32 + lo)
// mod d, each step on numbers below 2^48, whose quotient by d a double
// product finds to within one.
__attribute__((target("avx512f,avx512dq"))) void drawLanes(std::uint64_t state, std::size_t lanes,
                                                           const std::uint64_t* span, const double* inverse,
                                                           const std::int64_t* radius, std::int32_t* out) {
    const __m512i step = _mm512_set1_epi64(static_cast<long long>(kGoldenStep));
    const __m512i c1 = _mm512_set1_epi64(static_cast<long long>(0xBF58476D1CE4E5B9ULL));
    const __m512i c2 = _mm512_set1_epi64(static_cast<long long>(0x94D049BB133111EBULL));
    const __m512i low = _mm512_set1_epi64(0xFFFFFFFFLL);
    const __m512i order = _mm512_set_epi64(8, 7, 6, 5, 4, 3, 2, 1);
    // Shifts and narrowing in their zero-masking form, which says what every lane holds.
    for (std::size_t j = 0; j < lanes; j += 8) {
        const __m512i count = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(j)), order);
        __m512i z = _mm512_add_epi64(_mm512_set1_epi64(static_cast<long long>(state)), _mm512_mullo_epi64(count, step));
        z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_maskz_srli_epi64(0xFF, z, 30)), c1);
        z = _mm512_mullo_epi64(_mm512_xor_si512(z, _mm512_maskz_srli_epi64(0xFF, z, 27)), c2);
        z = _mm512_xor_si512(z, _mm512_maskz_srli_epi64(0xFF, z, 31));
        const __m512i d = _mm512_loadu_si512(span + j);
        const __m512d inv = _mm512_loadu_pd(inverse + j);
        const __m512i hi = _mm512_maskz_srli_epi64(0xFF, z, 32);
        __m512i q = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(hi), inv));
        __m512i r = intoRange(_mm512_sub_epi64(hi, _mm512_mullo_epi64(q, d)), d);
        const __m512i y = _mm512_or_si512(_mm512_maskz_slli_epi64(0xFF, r, 32), _mm512_and_si512(z, low));
        q = _mm512_cvttpd_epu64(_mm512_mul_pd(_mm512_cvtepu64_pd(y), inv));
        r = intoRange(_mm512_sub_epi64(y, _mm512_mullo_epi64(q, d)), d);
        r = _mm512_sub_epi64(r, _mm512_loadu_si512(radius + j));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm512_maskz_cvtepi64_epi32(0xFF, r));
    }
}

bool canDrawLanes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
}
#endif

// The squared colour differences summed over the target patch's pixels that
// lie inside the level. Once the sum is no longer below `limit` the rest is
// left out: the candidate has lost, and the partial sum says so.
float distance(const Level& level, std::int64_t r, std::int64_t tx, std::int64_t ty, std::int64_t sx, std::int64_t sy,
               float limit) {
    const std::int64_t w = level.w, h = level.h;
    const std::int64_t x0 = std::max(-r, -tx), x1 = std::min(r, w - 1 - tx);
    const std::size_t span = static_cast<std::size_t>(x1 - x0 + 1);
    const float* colours = level.rgba.data();
    float sum = 0.0f;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
        std::int64_t y = ty + dy;
        if (y < 0 || y >= h) continue;
        const float* a = colours + static_cast<std::size_t>(y * w + tx + x0) * 4;
        const float* b = colours + static_cast<std::size_t>((sy + dy) * w + sx + x0) * 4;
        float row = 0.0f;
        std::size_t i = 0;
#if defined(__SSE2__)
        // Four pixels at a time: squared differences, transposed so that each
        // lane adds one pixel's (R + G) + B, then the pixels in row order.
        for (; i + 4 <= span; i += 4) {
            __m128 d0 = _mm_sub_ps(_mm_loadu_ps(a + i * 4), _mm_loadu_ps(b + i * 4));
            __m128 d1 = _mm_sub_ps(_mm_loadu_ps(a + i * 4 + 4), _mm_loadu_ps(b + i * 4 + 4));
            __m128 d2 = _mm_sub_ps(_mm_loadu_ps(a + i * 4 + 8), _mm_loadu_ps(b + i * 4 + 8));
            __m128 d3 = _mm_sub_ps(_mm_loadu_ps(a + i * 4 + 12), _mm_loadu_ps(b + i * 4 + 12));
            d0 = _mm_mul_ps(d0, d0), d1 = _mm_mul_ps(d1, d1), d2 = _mm_mul_ps(d2, d2), d3 = _mm_mul_ps(d3, d3);
            _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
            alignas(16) float pixel[4];
            _mm_store_ps(pixel, _mm_add_ps(_mm_add_ps(d0, d1), d2));
            row += pixel[0];
            row += pixel[1];
            row += pixel[2];
            row += pixel[3];
        }
#endif
        for (; i < span; ++i) {
            float dr = a[i * 4] - b[i * 4], dg = a[i * 4 + 1] - b[i * 4 + 1], db = a[i * 4 + 2] - b[i * 4 + 2];
            row += (dr * dr + dg * dg) + db * db;
        }
        sum += row;
        if (!(sum < limit)) return sum;
    }
    return sum;
}

// Brings the search's copies of the colours (padded, and in the bound's
// steps) up to date with `rgb`.
void syncColours(Level& level, std::int64_t patchRadius, unsigned threads) {
    const std::size_t n = level.size();
    // Copies pixel p's colours into both working forms; false when one lies
    // outside 0..1, where the bound's steps do not hold.
    auto copyPixel = [&level](std::size_t p) {
        bool inside = true;
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = level.rgb[p * 3 + c];
            level.rgba[p * 4 + c] = v;
            if (v >= 0.0f && v <= 1.0f) level.fine[p * 4 + c] = patchbound::toSteps(v);
            else inside = false;
        }
        return inside;
    };
    if (level.rgba.size() == n * 4 + 4) {
        // Only hole pixels change during a level, and every hole pixel is a target.
        std::atomic<bool> outside{false};
        parallelChunks(level.targets.size(), 1 << 14, threads, [&](std::size_t begin, std::size_t end) {
            bool any = false;
            for (std::size_t i = begin; i < end; ++i)
                if (!copyPixel(static_cast<std::size_t>(level.targets[i]))) any = true;
            if (any) outside = true;
        });
        if (outside) level.bounded = false;
        return;
    }
    // Spare pixels at the end: a row of colours may be read one pixel past its
    // last pixel, and the bound reads eight pixels from a row's first, however
    // few of them lie inside the level.
    level.rgba.resize(n * 4 + 4);
    level.fine.resize((n + 8) * 4);
    std::fill(level.rgba.begin() + static_cast<std::ptrdiff_t>(n * 4), level.rgba.end(), 0.0f);
    std::fill(level.fine.begin() + static_cast<std::ptrdiff_t>(n * 4), level.fine.end(), std::uint16_t{0});
    std::atomic<bool> outside{false};
    parallelChunks(n, 1 << 16, threads, [&](std::size_t begin, std::size_t end) {
        std::fill(level.rgba.begin() + static_cast<std::ptrdiff_t>(begin * 4),
                  level.rgba.begin() + static_cast<std::ptrdiff_t>(end * 4), 0.0f);
        std::fill(level.fine.begin() + static_cast<std::ptrdiff_t>(begin * 4),
                  level.fine.begin() + static_cast<std::ptrdiff_t>(end * 4), std::uint16_t{0});
        bool any = false;
        for (std::size_t p = begin; p < end; ++p)
            if (!copyPixel(p)) any = true;
        if (any) outside = true;
    });
    // The fourth value of a patch's top-left pixel says whether the patch is a
    // source, so the search reads one cache line for the test and the first
    // row of the bound. The distance and the bound never use the fourth value.
    const std::size_t corner = static_cast<std::size_t>(patchRadius * level.w + patchRadius);
    parallelChunks(level.sources.size(), 1 << 16, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t c = static_cast<std::size_t>(level.sources[i]);
            level.rgba[(c - corner) * 4 + 3] = 1.0f;
            level.fine[(c - corner) * 4 + 3] = 1;
        }
    });
    // Once a colour lies outside 0..1 the level goes without the bound, and so
    // do patches wider than the bound's eight pixels.
    level.bounded = !outside && patchRadius <= patchbound::kMaxRadius;
}

} // namespace

void distancePass(Level& level, std::int64_t patchRadius, unsigned threads, bool afterVote) {
    syncColours(level, patchRadius, threads);
    const std::int64_t r = patchRadius, w = level.w, h = level.h;
    // After a vote, a distance changes only where the vote changed a pixel of
    // the target's patch: source patches hold no hole pixel, and matches do
    // not change in a vote. The others keep exactly the value they have.
    const RowDivider rows(w);
    auto unchanged = [&](std::int64_t t) {
        const std::int64_t y = rows.row(t), x = t - y * w;
        for (std::int64_t ty = std::max<std::int64_t>(y - r, 0); ty <= std::min(y + r, h - 1); ++ty)
            if (level.nearChange[static_cast<std::size_t>(ty * w + x)]) return false;
        return true;
    };
    const std::size_t rowBytes = static_cast<std::size_t>(2 * r + 1) * 16;
    // The whole patch of the match a few targets ahead is asked for while
    // this one is worked out: matches lie anywhere in the level.
    constexpr std::size_t kAhead = 4;
    auto fetchMatch = [&](std::size_t i) {
        const std::int32_t s = level.nnf[static_cast<std::size_t>(level.targets[i])];
        if (s < 0) return;
        const char* row = reinterpret_cast<const char*>(level.rgba.data() + static_cast<std::size_t>(s - r * w - r) * 4);
        for (std::int64_t dy = 0; dy <= 2 * r; ++dy, row += w * 16) {
            prefetchLine(row);
            prefetchLine(row + rowBytes / 2);
            prefetchLine(row + rowBytes - 1);
        }
    };
    parallelChunks(level.targets.size(), 1024, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < std::min(end, begin + kAhead); ++i) fetchMatch(i);
        for (std::size_t i = begin; i < end; ++i) {
            if (i + kAhead < end) fetchMatch(i + kAhead);
            std::size_t t = static_cast<std::size_t>(level.targets[i]);
            if (afterVote && unchanged(static_cast<std::int64_t>(t))) continue;
            std::int32_t s = level.nnf[t];
            const std::int64_t p = static_cast<std::int64_t>(t);
            if (s < 0) {
                level.dist[t] = kInfinity;
                continue;
            }
            const std::int64_t py = rows.row(p), sy = rows.row(s);
            level.dist[t] = distance(level, r, p - py * w, py, s - sy * w, sy, kInfinity);
        }
    });
}

namespace {

// One target's draws of a sweep: the offsets of every search radius and the
// random source.
struct TargetDraws {
    std::array<std::int32_t, 128> offsets;
    std::int32_t randomSource;
};

void drawFor(const Level& level, const SearchDraws& draws, std::uint64_t state, TargetDraws& out) {
#if defined(__x86_64__)
    if (draws.wide) {
        drawLanes(state, draws.laneSpan.size(), draws.laneSpan.data(), draws.laneInverse.data(), draws.laneRadius.data(),
                  out.offsets.data());
        SplitMix64 rng{state + 2 * draws.spans.size() * kGoldenStep};
        out.randomSource = static_cast<std::int32_t>(draws.source(rng.next()));
        return;
    }
#endif
    SplitMix64 rng{state};
    std::int64_t radius = std::max(level.w, level.h);
    for (std::size_t k = 0; k < draws.spans.size(); ++k, radius /= 2) {
        out.offsets[2 * k] = static_cast<std::int32_t>(static_cast<std::int64_t>(draws.spans[k](rng.next())) - radius);
        out.offsets[2 * k + 1] = static_cast<std::int32_t>(static_cast<std::int64_t>(draws.spans[k](rng.next())) - radius);
    }
    out.randomSource = static_cast<std::int32_t>(draws.source(rng.next()));
}

// Asks for the first patch row of every candidate the search of target t will
// try (around its current match, from its neighbours' matches, the random
// source) while the targets before it are searched: matches lie anywhere in
// the level, and fetching candidates on demand leaves the search waiting on memory.
void prefetchFor(const Level& level, std::int64_t r, const SearchDraws& draws, std::int64_t t, std::int64_t m,
                 const TargetDraws& d) {
    const std::int64_t w = level.w, h = level.h;
    if (!(level.dist[static_cast<std::size_t>(t)] > 0.0f)) return;  // nothing can beat its match
    const std::int64_t best = level.nnf[static_cast<std::size_t>(t)];
    const RowDivider& rows = draws.rows;
    const std::int64_t centre = best >= 0 ? best : t;
    const std::int64_t by = rows.row(centre), bx = centre - by * w;
    auto fetchRow = [&](const void* base, std::size_t pixelBytes, std::int64_t corner) {
        const char* row = static_cast<const char*>(base) + static_cast<std::size_t>(corner) * pixelBytes;
        const std::size_t rowBytes = static_cast<std::size_t>(2 * r + 1) * pixelBytes;
        // The first and last byte, and the middle one of a row longer than a
        // cache line: every line of a row of up to 8 pixels.
        prefetchLine(row);
        if (rowBytes > 64) prefetchLine(row + rowBytes / 2);
        prefetchLine(row + rowBytes - 1);
    };
    // The first patch rows of a candidate, from which its bound is worked out
    // (or its distance, where there is no bound).
    auto fetch = [&](std::int64_t cx, std::int64_t cy) {
        if (cx < r || cy < r || cx >= w - r || cy >= h - r) return;
        const std::int64_t corner = (cy - r) * w + cx - r;
        if (level.bounded) {
            fetchRow(level.fine.data(), 8, corner);
            fetchRow(level.fine.data(), 8, corner + w);
        } else {
            fetchRow(level.rgba.data(), 16, corner);
        }
    };
    for (std::size_t k = 0; k < draws.spans.size(); ++k)
        fetch(std::clamp<std::int64_t>(bx + d.offsets[2 * k], 0, w - 1),
              std::clamp<std::int64_t>(by + d.offsets[2 * k + 1], 0, h - 1));
    // The neighbours' matches, as they stand now (they seldom change before t is reached).
    const std::int64_t y = rows.row(t), x = t - y * w;
    if (x + m >= 0 && x + m < w && level.isTarget[static_cast<std::size_t>(t + m)]) {
        const std::int64_t q = level.nnf[static_cast<std::size_t>(t + m)];
        if (q >= 0) fetch(rows.column(q) - m, rows.row(q));
    }
    if (y + m >= 0 && y + m < h && level.isTarget[static_cast<std::size_t>(t + m * w)]) {
        const std::int64_t q = level.nnf[static_cast<std::size_t>(t + m * w)];
        if (q >= 0) fetch(rows.column(q), rows.row(q) - m);
    }
    const std::int64_t source = level.sources[static_cast<std::size_t>(d.randomSource)];
    fetch(rows.column(source), rows.row(source));
}

void improveMatch(Level& level, std::int64_t r, const SearchDraws& draws, std::int64_t t, std::int64_t m, float factor,
                  const TargetDraws& d) {
    const std::int64_t w = level.w, h = level.h;
    const RowDivider& rows = draws.rows;
    const std::int64_t y = rows.row(t), x = t - y * w;
    const float* colours = level.rgba.data();
    std::int64_t best = level.nnf[static_cast<std::size_t>(t)];
    std::int64_t by = best >= 0 ? rows.row(best) : y, bx = best >= 0 ? best - by * w : x;
    float bestDist = level.dist[static_cast<std::size_t>(t)];
    if (!(factor * bestDist > 0.0f)) return;  // the draws of such a target are never made
    auto corner = [&](std::int64_t cx, std::int64_t cy) { return static_cast<std::size_t>((cy - r) * w + cx - r) * 4; };
    // Candidates seldom come close to the current match: the bound from the
    // rounded colours rules nearly all of them out without fetching their
    // colours. Ruling out is exact: the bound is below the distance itself,
    // slack for rounding included, so what it rules out could never have won.
    const bool bounded = level.bounded;
    // The target's side of the bound, the same for every candidate.
    const std::int64_t x0 = std::max(-r, -x), x1 = std::min(r, w - 1 - x);
    const std::int64_t y0 = std::max(-r, -y), y1 = std::min(r, h - 1 - y);
    const std::uint16_t* steps = level.fine.data();
    const std::uint16_t* targetSteps = steps + static_cast<std::size_t>((y + y0) * w + x + x0) * 4;
    const std::int64_t firstUsed = y0 * w + x0;  // from a patch centre to the first pixel the bound reads
    auto tryCandidate = [&](std::int64_t cx, std::int64_t cy) {
        const std::int64_t c = cy * w + cx;
        float limit = factor * bestDist;
        // A distance is never below 0: with nothing left to beat (a perfect
        // match, common on flat backgrounds) no candidate can win.
        if (!(limit > 0.0f)) return;
        if (c == best || cx < r || cy < r || cx >= w - r || cy >= h - r) return;
        if (bounded) {
            if (steps[corner(cx, cy) + 3] == 0) return;
            if (limit >= 1e-30f) {
                const float stop = limit * (patchbound::kMargin / patchbound::kStepUnit);
                if (draws.bound(targetSteps, steps + static_cast<std::size_t>(c + firstUsed) * 4, w * 4, x1 - x0 + 1,
                                y1 - y0 + 1, stop) >= stop)
                    return;
            }
        } else if (colours[corner(cx, cy) + 3] == 0.0f) {
            return;
        }
        float dist = distance(level, r, x, y, cx, cy, limit);
        if (dist < limit) {
            best = c, bx = cx, by = cy;
            bestDist = dist;
        }
    };

    // Propagation: the neighbour visited just before, shifted back by one.
    if (x + m >= 0 && x + m < w && level.isTarget[static_cast<std::size_t>(t + m)]) {
        std::int64_t q = level.nnf[static_cast<std::size_t>(t + m)];
        if (q >= 0) {
            const std::int64_t qy = rows.row(q), qx = q - qy * w;
            if (qx - m >= 0 && qx - m < w) tryCandidate(qx - m, qy);
        }
    }
    if (y + m >= 0 && y + m < h && level.isTarget[static_cast<std::size_t>(t + m * w)]) {
        std::int64_t q = level.nnf[static_cast<std::size_t>(t + m * w)];
        if (q >= 0) {
            const std::int64_t qy = rows.row(q), qx = q - qy * w;
            if (qy - m >= 0 && qy - m < h) tryCandidate(qx, qy - m);
        }
    }
    // Random search around the best so far, radius halving from the level's size to 1.
    for (std::size_t k = 0; k < draws.spans.size(); ++k)
        tryCandidate(std::clamp<std::int64_t>(bx + d.offsets[2 * k], 0, w - 1),
                     std::clamp<std::int64_t>(by + d.offsets[2 * k + 1], 0, h - 1));
    const std::int64_t source = level.sources[static_cast<std::size_t>(d.randomSource)];
    tryCandidate(rows.column(source), rows.row(source));
    level.nnf[static_cast<std::size_t>(t)] = static_cast<std::int32_t>(best);
    level.dist[static_cast<std::size_t>(t)] = bestDist;
}

} // namespace

void patchMatch(Level& level, std::int64_t patchRadius, std::int64_t patchMatchIterations, float factor, SplitMix64& rng,
                unsigned threads) {
    syncColours(level, patchRadius, threads);
    const std::int64_t w = level.w, h = level.h;
    const std::size_t count = level.targets.size();
    // Every target takes the same number of draws (two per search radius and
    // one random source), so the generator's state at any target of a sweep
    // is known in advance: SplitMix64 advances its state by a fixed step.
    SearchDraws draws{{}, FastModulo(level.sources.size()), RowDivider(w), patchbound::kernel(), {}, {}, {}, false};
    for (std::int64_t s = std::max(w, h);; s /= 2) {
        draws.spans.emplace_back(static_cast<std::uint64_t>(2 * s + 1));
        for (int k = 0; k < 2; ++k) {
            draws.laneSpan.push_back(static_cast<std::uint64_t>(2 * s + 1));
            draws.laneInverse.push_back(1.0 / static_cast<double>(2 * s + 1));
            draws.laneRadius.push_back(s);
        }
        if (s < 2) break;
    }
    while (draws.laneSpan.size() % 8) {
        draws.laneSpan.push_back(1);
        draws.laneInverse.push_back(1.0);
        draws.laneRadius.push_back(0);
    }
#if defined(__x86_64__)
    static const bool wideDraws = canDrawLanes();
    draws.wide = wideDraws && 2 * std::max(w, h) + 1 < (std::int64_t{1} << 16) && draws.laneSpan.size() <= 128;
#endif
    const std::uint64_t drawsPerTarget = 2 * draws.spans.size() + 1;
    constexpr std::uint64_t kStep = kGoldenStep;

    // A target whose match is perfect tries nothing, and its distance changes
    // only when it is visited itself: with no other target, the sweeps change
    // nothing but the generator's state.
    const bool open = std::any_of(level.targets.begin(), level.targets.end(),
                                  [&](std::int32_t t) { return level.dist[static_cast<std::size_t>(t)] > 0.0f; });
    if (!open) {
        rng.state += static_cast<std::uint64_t>(std::max<std::int64_t>(patchMatchIterations, 0)) * count *
                      drawsPerTarget * kStep;
        return;
    }
    const bool parallel = threads != 1 && count >= 1024;
    if (parallel && level.sweep.empty()) level.sweep = SweepSchedule(level.targets, level.isTarget, w, h, threads);

    // Targets of one unit in a sweep's order; each target's draws start where
    // the generator stands after every target visited before it, in this
    // sweep and the ones before.
    const std::uint64_t start = rng.state;
    const std::uint64_t perSweep = static_cast<std::uint64_t>(count) * drawsPerTarget * kStep;
    auto runTargets = [&](std::int64_t sweep, std::size_t length, auto&& indexAt) {
        const bool forward = sweep % 2 == 0;
        const std::int64_t m = forward ? -1 : 1;
        const std::uint64_t base = start + static_cast<std::uint64_t>(sweep) * perSweep;
        // Two targets ahead: the draws, and a fetch of the random source's
        // index; one target ahead: a fetch of every candidate's first rows.
        constexpr std::size_t kFetchAhead = 1, kRing = kFetchAhead + 2;
        TargetDraws ring[kRing];
        auto draw = [&](std::size_t i) {
            const std::size_t k = indexAt(i);
            const std::uint64_t position = forward ? k : count - 1 - k;
            TargetDraws& d = ring[i % kRing];
            // A target whose match is perfect tries nothing (its distance
            // changes only when it is visited itself), so it needs no draws.
            if (!(level.dist[static_cast<std::size_t>(level.targets[k])] > 0.0f)) return;
            drawFor(level, draws, base + position * drawsPerTarget * kStep, d);
            prefetchLine(level.sources.data() + d.randomSource);
        };
        for (std::size_t i = 0; i < std::min<std::size_t>(length, kFetchAhead + 1); ++i) draw(i);
        for (std::size_t i = 0; i < std::min<std::size_t>(length, kFetchAhead); ++i)
            prefetchFor(level, patchRadius, draws, level.targets[indexAt(i)], m, ring[i % kRing]);
        for (std::size_t i = 0; i < length; ++i) {
            if (i + kFetchAhead + 1 < length) draw(i + kFetchAhead + 1);
            if (i + kFetchAhead < length)
                prefetchFor(level, patchRadius, draws, level.targets[indexAt(i + kFetchAhead)], m, ring[(i + kFetchAhead) % kRing]);
            improveMatch(level, patchRadius, draws, level.targets[indexAt(i)], m, factor, ring[i % kRing]);
        }
    };
    const std::int64_t sweeps = std::max<std::int64_t>(patchMatchIterations, 0);
    if (!parallel) {
        for (std::int64_t sweep = 0; sweep < sweeps; ++sweep)
            runTargets(sweep, count, [&](std::size_t i) { return sweep % 2 == 0 ? i : count - 1 - i; });
    } else {
        // A group of targets starts its next sweep while others finish this one.
        level.sweep.runSweeps(true, static_cast<std::size_t>(sweeps), threads, [&](std::size_t unit, std::size_t sweep) {
            const std::vector<std::int32_t>& list = level.sweep.unit(unit);
            const bool forward = sweep % 2 == 0;
            runTargets(static_cast<std::int64_t>(sweep), list.size(), [&](std::size_t i) {
                return static_cast<std::size_t>(forward ? list[i] : list[list.size() - 1 - i]);
            });
        });
    }
    rng.state = start + static_cast<std::uint64_t>(sweeps) * perSweep;
}

} // namespace corvane::patchinpaint
