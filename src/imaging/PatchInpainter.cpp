#include "imaging/PatchInpainter.hpp"

#include "base/FastModulo.hpp"
#include "imagecore/ThreadPool.hpp"
#include "imagecore/Tile.hpp"
#include "imaging/FiniteQuantile.hpp"
#include "imaging/GradientDomainBlend.hpp"
#include "imaging/PatchBound.hpp"
#include "imaging/SweepSchedule.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace corvane {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// A hint to fetch the cache line holding p. Written out because the compiler
// drops built-in prefetches from loops that do nothing else.
inline void prefetchLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p);
#endif
}

// Row and column of a pixel index for a fixed level width, by one
// multiplication instead of a division: exact for every index below 2^34,
// and a level has fewer than 2^28 pixels.
class RowDivider {
public:
    explicit RowDivider(std::int64_t width)
        : multiplier_(((std::uint64_t{1} << 48) + static_cast<std::uint64_t>(width) - 1) /
                      static_cast<std::uint64_t>(width)),
          width_(width) {}
    std::int64_t row(std::int64_t p) const {
        return static_cast<std::int64_t>((static_cast<unsigned __int128>(p) * multiplier_) >> 48);
    }
    std::int64_t column(std::int64_t p) const { return p - row(p) * width_; }

private:
    std::uint64_t multiplier_;
    std::int64_t width_;
};
} // namespace

// The divisors of one level's random search: one span per radius, then the
// source count; the level's width; the candidates' bound.
struct PatchInpainter::SearchDraws {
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

namespace {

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

} // namespace

// A level's working arrays are written whole by parallel passes before they
// are read: left uninitialised when made, their pages are first touched by
// those passes on all threads rather than by one thread clearing them.
template <typename T>
using LevelBuffer = std::vector<T, DefaultInitAllocator<T>>;

struct PatchInpainter::Level {
    std::int64_t w = 0, h = 0;
    std::vector<float> rgb;
    HoleFlags hole;
    LevelBuffer<std::uint8_t> valid;
    LevelBuffer<std::int32_t> sources;
    HoleFlags isTarget;
    std::vector<std::int32_t> targets;
    LevelBuffer<std::int32_t> nnf;
    LevelBuffer<float> dist;
    LevelBuffer<float> confidence;
    LevelBuffer<float> weight;  // the vote's weights at the targets (only they are read), kept for the next vote
    // Per pixel: whether the last vote changed a pixel of its row within the
    // patch radius (rows without holes stay 0).
    HoleFlags nearChange;
    LevelBuffer<float> rgba;  // rgb padded to four floats a pixel, refreshed before every distance computation
    LevelBuffer<std::uint16_t> fine;  // 4 values a pixel: colour in steps of the bound, source flag (see syncColours)
    bool bounded = false;             // `fine` holds every colour (all lie in 0..1) and the bound fits the patch
    SweepSchedule sweep;  // how the search sweeps run on several threads, worked out once per level

    std::int64_t key() const { return w * 65536 + h; }
    std::size_t size() const { return static_cast<std::size_t>(w * h); }
};

const PatchInpainter::Options& PatchInpainter::Options::defaults() {
    static const Options options{};
    return options;
}

PatchInpainter::PatchInpainter(Options options, unsigned threads)
    : options_(options), threads_(threads), rng_{options.seed} {
    if (options_.patchRadius < 0) throw std::invalid_argument("patch radius is negative");
}

std::int64_t PatchInpainter::emIterations(const Options& options, std::int64_t index, std::int64_t top,
                                          bool usedPrevious) {
    std::int64_t count = options.coarseEMIterations;
    if (usedPrevious) {
        count = options.fineEMIterations;
    } else if (top > 0) {
        double fine = static_cast<double>(options.fineEMIterations);
        double coarse = static_cast<double>(options.coarseEMIterations);
        count = static_cast<std::int64_t>(
            std::round(fine + (static_cast<double>(index) / static_cast<double>(top)) * (coarse - fine)));
    }
    return std::max<std::int64_t>(count, 1);
}

void PatchInpainter::prepare(Level& level) const {
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
    const std::size_t n = level.size();
    level.isTarget = dilateMask(level.hole, w, h, r);
    level.valid.resize(n);
    level.nnf.resize(n);
    level.dist.resize(n);
    level.confidence.resize(n);
    // Targets and sources in row-major order: counted per band of rows, then
    // listed, the bands side by side.
    constexpr std::int64_t kBandRows = 32;
    const std::size_t bands = static_cast<std::size_t>((h + kBandRows - 1) / kBandRows);
    std::vector<std::size_t> targetsBefore(bands + 1, 0), sourcesBefore(bands + 1, 0);
    auto firstRowOf = [&](std::size_t band) { return std::min(h, static_cast<std::int64_t>(band) * kBandRows); };
    auto isSource = [&](std::int64_t x, std::int64_t y, std::size_t p) {
        return !level.isTarget[p] && x >= r && x < w - r && y >= r && y < h - r;
    };
    parallelChunks(bands, 1, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t targets = 0, sources = 0;
            for (std::int64_t y = firstRowOf(band); y < firstRowOf(band + 1); ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    const std::size_t p = static_cast<std::size_t>(y * w + x);
                    targets += level.isTarget[p];
                    sources += isSource(x, y, p);
                }
            targetsBefore[band + 1] = targets;
            sourcesBefore[band + 1] = sources;
        }
    });
    for (std::size_t band = 0; band < bands; ++band) {
        targetsBefore[band + 1] += targetsBefore[band];
        sourcesBefore[band + 1] += sourcesBefore[band];
    }
    level.targets.resize(targetsBefore[bands]);
    level.sources.resize(sourcesBefore[bands]);
    parallelChunks(bands, 1, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t target = targetsBefore[band], source = sourcesBefore[band];
            for (std::int64_t y = firstRowOf(band); y < firstRowOf(band + 1); ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    const std::size_t p = static_cast<std::size_t>(y * w + x);
                    const bool valid = isSource(x, y, p);
                    level.valid[p] = valid;
                    if (level.isTarget[p]) level.targets[target++] = static_cast<std::int32_t>(p);
                    if (valid) level.sources[source++] = static_cast<std::int32_t>(p);
                    level.nnf[p] = -1;
                    level.dist[p] = kInfinity;
                    level.confidence[p] = 1.0f;
                }
        }
    });

    // Trust falls with the chessboard distance to the nearest known pixel,
    // worked out by the two raster passes of the 3 x 3 distance transform
    // (exact for this distance), over the rows and columns that hold holes.
    std::int64_t firstRow = h, lastRow = -1;
    std::vector<std::int64_t> rowFirst(static_cast<std::size_t>(h), w), rowLast(static_cast<std::size_t>(h), -1);
    parallelChunks(static_cast<std::size_t>(h), 64, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::uint8_t* row = level.hole.data() + y * static_cast<std::size_t>(w);
            const std::uint8_t* first = std::find(row, row + w, std::uint8_t{1});
            if (first == row + w) continue;
            rowFirst[y] = first - row;
            std::int64_t last = w - 1;
            while (!row[last]) --last;
            rowLast[y] = last;
        }
    });
    for (std::int64_t y = 0; y < h; ++y)
        if (rowLast[static_cast<std::size_t>(y)] >= 0) firstRow = std::min(firstRow, y), lastRow = y;
    if (lastRow < 0) return;
    // Nothing known: every confidence stays 1.
    if (std::find(level.hole.begin(), level.hole.end(), std::uint8_t{0}) == level.hole.end()) return;
    // Depths of the hole rows, a row of the image's width each; outside the
    // image counts as unreachable, rows without holes as known.
    constexpr std::int32_t kFar = std::numeric_limits<std::int32_t>::max() / 2;
    const std::size_t rows = static_cast<std::size_t>(lastRow - firstRow + 1);
    LevelBuffer<std::int32_t> depth(rows * static_cast<std::size_t>(w));
    parallelChunks(depth.size(), 1 << 16, threads_, [&](std::size_t begin, std::size_t end) {
        std::fill(depth.begin() + static_cast<std::ptrdiff_t>(begin), depth.begin() + static_cast<std::ptrdiff_t>(end), 0);
    });
    auto at = [&](std::int64_t x, std::int64_t y) -> std::int32_t {
        if (x < 0 || x >= w || y < 0 || y >= h) return kFar;
        if (y < firstRow || y > lastRow) return 0;
        return depth[static_cast<std::size_t>((y - firstRow) * w + x)];
    };
    // Rows without holes keep depth 0 and are never written, so each run of
    // rows with holes between them is worked out by itself, side by side.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    for (std::int64_t y = firstRow; y <= lastRow; ++y) {
        if (rowLast[static_cast<std::size_t>(y)] < 0) continue;
        if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
        else runs.emplace_back(y, y);
    }
    std::array<float, 61> trust;
    for (std::size_t d = 0; d <= 60; ++d) trust[d] = std::pow(1.3f, -static_cast<float>(d));
    parallelChunks(runs.size(), 1, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t run = begin; run < end; ++run) {
            const auto [top, bottom] = runs[run];
            for (std::int64_t y = top; y <= bottom; ++y) {
                const std::size_t yi = static_cast<std::size_t>(y);
                for (std::int64_t x = rowFirst[yi]; x <= rowLast[yi]; ++x) {
                    if (!level.hole[static_cast<std::size_t>(y * w + x)]) continue;
                    const std::int32_t best = std::min({at(x - 1, y), at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1)});
                    depth[static_cast<std::size_t>((y - firstRow) * w + x)] = std::min(best, kFar - 1) + 1;
                }
            }
            for (std::int64_t y = bottom; y >= top; --y) {
                const std::size_t yi = static_cast<std::size_t>(y);
                for (std::int64_t x = rowLast[yi]; x >= rowFirst[yi]; --x) {
                    if (!level.hole[static_cast<std::size_t>(y * w + x)]) continue;
                    std::int32_t& d = depth[static_cast<std::size_t>((y - firstRow) * w + x)];
                    const std::int32_t best = std::min({at(x + 1, y), at(x + 1, y + 1), at(x, y + 1), at(x - 1, y + 1)});
                    d = std::min(d, std::min(best, kFar - 1) + 1);
                }
            }
            for (std::int64_t y = top; y <= bottom; ++y) {
                const std::size_t yi = static_cast<std::size_t>(y);
                for (std::int64_t x = rowFirst[yi]; x <= rowLast[yi]; ++x) {
                    const std::size_t p = static_cast<std::size_t>(y * w + x);
                    if (level.hole[p]) level.confidence[p] = trust[static_cast<std::size_t>(std::min(at(x, y), 60))];
                }
            }
        }
    });
}

void PatchInpainter::onionPeel(Level& level) const {
    const std::int64_t w = level.w, h = level.h;
    const std::size_t n = level.size();
    HoleFlags known(n);
    std::vector<std::int64_t> pending;
    for (std::size_t p = 0; p < n; ++p) {
        known[p] = !level.hole[p];
        if (level.hole[p]) pending.push_back(static_cast<std::int64_t>(p));
    }
    if (pending.size() == n) {
        std::fill(level.rgb.begin(), level.rgb.end(), 0.5f);
        return;
    }
    struct Fill {
        std::int64_t p;
        float c[3];
    };
    std::vector<Fill> filled;
    std::vector<std::int64_t> next;
    while (!pending.empty()) {
        filled.clear();
        next.clear();
        for (std::int64_t p : pending) {
            std::int64_t x = p % w, y = p / w;
            float sum[3] = {0, 0, 0};
            int count = 0;
            for (std::int64_t qy = y - 1; qy <= y + 1; ++qy)
                for (std::int64_t qx = x - 1; qx <= x + 1; ++qx) {
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                    std::size_t q = static_cast<std::size_t>(qy * w + qx);
                    if (!known[q]) continue;
                    for (std::size_t c = 0; c < 3; ++c) sum[c] += level.rgb[q * 3 + c];
                    ++count;
                }
            if (count == 0) {
                next.push_back(p);
                continue;
            }
            Fill f{p, {sum[0] / count, sum[1] / count, sum[2] / count}};
            filled.push_back(f);
        }
        if (filled.empty()) return;
        for (const Fill& f : filled) {
            std::size_t p = static_cast<std::size_t>(f.p);
            for (std::size_t c = 0; c < 3; ++c) level.rgb[p * 3 + c] = f.c[c];
            known[p] = 1;
        }
        pending.swap(next);
    }
}

void PatchInpainter::initialiseField(Level& level, const Level* coarser, const std::vector<std::int32_t>* previous) {
    const std::int64_t w = level.w, h = level.h;
    const std::size_t n = level.size();
    // The previous or upsampled matches are found side by side; the targets
    // left without one then draw a random source in target order.
    auto kept = [&](std::int32_t t) {
        std::int64_t x = t % w, y = t / w;
        std::int64_t upsampled = -1;
        if (coarser && !coarser->nnf.empty()) {
            std::int64_t cw = coarser->w, ch = coarser->h;
            std::int64_t o = coarser->nnf[static_cast<std::size_t>(std::min(y / 2, ch - 1) * cw + std::min(x / 2, cw - 1))];
            if (o >= 0) {
                std::int64_t ux = std::min(2 * (o % cw) + x % 2, w - 1), uy = std::min(2 * (o / cw) + y % 2, h - 1);
                std::int64_t u = uy * w + ux;
                if (level.valid[static_cast<std::size_t>(u)]) upsampled = u;
            }
        }
        if (previous && static_cast<std::size_t>(t) < previous->size()) {
            std::int64_t before = (*previous)[static_cast<std::size_t>(t)];
            if (before >= 0 && static_cast<std::size_t>(before) < n && level.valid[static_cast<std::size_t>(before)])
                return before;
        }
        return upsampled;
    };
    std::atomic<bool> unmatched{false};
    parallelChunks(level.targets.size(), 1 << 14, threads_, [&](std::size_t begin, std::size_t end) {
        bool any = false;
        for (std::size_t i = begin; i < end; ++i) {
            const std::int32_t t = level.targets[i];
            const std::int64_t chosen = kept(t);
            any |= chosen < 0;
            level.nnf[static_cast<std::size_t>(t)] = static_cast<std::int32_t>(chosen);
        }
        if (any) unmatched = true;
    });
    if (!unmatched) return;
    for (std::int32_t t : level.targets) {
        std::int32_t& match = level.nnf[static_cast<std::size_t>(t)];
        if (match < 0) match = level.sources[rng_.index(level.sources.size())];
    }
}

float PatchInpainter::distance(const Level& level, std::int64_t tx, std::int64_t ty, std::int64_t sx, std::int64_t sy,
                               float limit) const {
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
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

void PatchInpainter::syncColours(Level& level) const {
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
        parallelChunks(level.targets.size(), 1 << 14, threads_, [&](std::size_t begin, std::size_t end) {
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
    parallelChunks(n, 1 << 16, threads_, [&](std::size_t begin, std::size_t end) {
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
    const std::size_t corner = static_cast<std::size_t>(options_.patchRadius * level.w + options_.patchRadius);
    parallelChunks(level.sources.size(), 1 << 16, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const std::size_t c = static_cast<std::size_t>(level.sources[i]);
            level.rgba[(c - corner) * 4 + 3] = 1.0f;
            level.fine[(c - corner) * 4 + 3] = 1;
        }
    });
    // Once a colour lies outside 0..1 the level goes without the bound, and so
    // do patches wider than the bound's eight pixels.
    level.bounded = !outside && options_.patchRadius <= patchbound::kMaxRadius;
}


void PatchInpainter::distancePass(Level& level, bool afterVote) const {
    syncColours(level);
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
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
    parallelChunks(level.targets.size(), 1024, threads_, [&](std::size_t begin, std::size_t end) {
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
            level.dist[t] = distance(level, p - py * w, py, s - sy * w, sy, kInfinity);
        }
    });
}

// One target's draws of a sweep: the offsets of every search radius and the
// random source.
struct PatchInpainter::TargetDraws {
    std::array<std::int32_t, 128> offsets;
    std::int32_t randomSource;
};

void PatchInpainter::drawFor(const Level& level, const SearchDraws& draws, std::uint64_t state, TargetDraws& out) const {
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
void PatchInpainter::prefetchFor(const Level& level, const SearchDraws& draws, std::int64_t t, std::int64_t m,
                                 const TargetDraws& d) const {
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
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

void PatchInpainter::improveMatch(Level& level, const SearchDraws& draws, std::int64_t t, std::int64_t m, float factor,
                                  const TargetDraws& d) const {
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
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
        float dist = distance(level, x, y, cx, cy, limit);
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

void PatchInpainter::patchMatch(Level& level, float factor) {
    syncColours(level);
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
        rng_.state += static_cast<std::uint64_t>(std::max<std::int64_t>(options_.patchMatchIterations, 0)) * count *
                      drawsPerTarget * kStep;
        return;
    }
    const bool parallel = threads_ != 1 && count >= 1024;
    if (parallel && level.sweep.empty()) level.sweep = SweepSchedule(level.targets, level.isTarget, w, h, threads_);

    // Targets of one unit in a sweep's order; each target's draws start where
    // the generator stands after every target visited before it, in this
    // sweep and the ones before.
    const std::uint64_t start = rng_.state;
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
            prefetchFor(level, draws, level.targets[indexAt(i)], m, ring[i % kRing]);
        for (std::size_t i = 0; i < length; ++i) {
            if (i + kFetchAhead + 1 < length) draw(i + kFetchAhead + 1);
            if (i + kFetchAhead < length)
                prefetchFor(level, draws, level.targets[indexAt(i + kFetchAhead)], m, ring[(i + kFetchAhead) % kRing]);
            improveMatch(level, draws, level.targets[indexAt(i)], m, factor, ring[i % kRing]);
        }
    };
    const std::int64_t sweeps = std::max<std::int64_t>(options_.patchMatchIterations, 0);
    if (!parallel) {
        for (std::int64_t sweep = 0; sweep < sweeps; ++sweep)
            runTargets(sweep, count, [&](std::size_t i) { return sweep % 2 == 0 ? i : count - 1 - i; });
    } else {
        // A group of targets starts its next sweep while others finish this one.
        level.sweep.runSweeps(true, static_cast<std::size_t>(sweeps), threads_, [&](std::size_t unit, std::size_t sweep) {
            const std::vector<std::int32_t>& list = level.sweep.unit(unit);
            const bool forward = sweep % 2 == 0;
            runTargets(static_cast<std::int64_t>(sweep), list.size(), [&](std::size_t i) {
                return static_cast<std::size_t>(forward ? list[i] : list[list.size() - 1 - i]);
            });
        });
    }
    rng_.state = start + static_cast<std::uint64_t>(sweeps) * perSweep;
}

void PatchInpainter::vote(Level& level) const {
    const std::optional<float> quantile =
        finiteQuantile(level.dist.data(), level.targets.data(), level.targets.size(), 0.75, threads_);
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
    parallelChunks(level.targets.size(), 4096, threads_, [&](std::size_t begin, std::size_t end) {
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
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
    constexpr std::int64_t kAhead = 4;
    parallelChunks(static_cast<std::size_t>(h), 8, threads_, [&](std::size_t rowBegin, std::size_t rowEnd) {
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

PatchInpainter::Result PatchInpainter::run(const InpaintImage& image, const InpaintMask& mask,
                                           const std::optional<State>& previous) {
    return run(InpaintImage(image), mask, previous);
}

PatchInpainter::Result PatchInpainter::run(InpaintImage&& image, const InpaintMask& mask,
                                           const std::optional<State>& previous) {
    if (image.width != mask.width || image.height != mask.height ||
        image.rgb.size() != static_cast<std::size_t>(image.width * image.height) * 3 ||
        mask.hole.size() != static_cast<std::size_t>(mask.width * mask.height))
        throw std::invalid_argument("image and mask sizes differ");
    lastRun_.clear();
    if (!mask.hasHole()) return {std::move(image), {}};

    // Halve while the biggest hole region is still wider than a patch and the
    // next level would still be four patches across.
    const std::int64_t patch = 2 * options_.patchRadius + 1;
    std::int64_t t = 0;
    for (const PixelRect& region : holeComponents(mask.width, mask.height, mask.hole))
        t = std::max<std::int64_t>(t, std::min(region.width, region.height));
    const std::int64_t m = std::min(image.width, image.height);
    std::int64_t halvings = 0;
    while (halvings < 8 && (t >> halvings) > patch && (m >> (halvings + 1)) >= 4 * patch) ++halvings;

    std::vector<Level> levels(static_cast<std::size_t>(halvings + 1));
    levels[0].w = image.width;
    levels[0].h = image.height;
    levels[0].rgb = std::move(image.rgb);
    levels[0].hole.resize(mask.hole.size());
    parallelChunks(mask.hole.size(), 1 << 18, threads_, [&](std::size_t begin, std::size_t end) {
        for (std::size_t p = begin; p < end; ++p) levels[0].hole[p] = mask.hole[p] != 0;
    });
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const Level& fine = levels[i - 1];
        Level& coarse = levels[i];
        coarse.w = std::max<std::int64_t>(1, fine.w / 2);
        coarse.h = std::max<std::int64_t>(1, fine.h / 2);
        coarse.rgb.assign(coarse.size() * 3, 0.0f);
        coarse.hole.assign(coarse.size(), 0);
        parallelChunks(static_cast<std::size_t>(coarse.h), 16, threads_, [&](std::size_t begin, std::size_t end) {
            for (std::int64_t y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y)
                for (std::int64_t x = 0; x < coarse.w; ++x) {
                    std::int64_t x0 = std::min(2 * x, fine.w - 1), x1 = std::min(2 * x + 1, fine.w - 1);
                    std::int64_t y0 = std::min(2 * y, fine.h - 1), y1 = std::min(2 * y + 1, fine.h - 1);
                    float sum[3] = {0, 0, 0};
                    int known = 0;
                    bool hole = false;
                    for (std::int64_t p : {y0 * fine.w + x0, y0 * fine.w + x1, y1 * fine.w + x0, y1 * fine.w + x1}) {
                        std::size_t q = static_cast<std::size_t>(p);
                        if (fine.hole[q]) {
                            hole = true;
                            continue;
                        }
                        for (std::size_t c = 0; c < 3; ++c) sum[c] += fine.rgb[q * 3 + c];
                        ++known;
                    }
                    std::size_t o = static_cast<std::size_t>(y * coarse.w + x);
                    coarse.hole[o] = hole;
                    if (known > 0)
                        for (std::size_t c = 0; c < 3; ++c) coarse.rgb[o * 3 + c] = sum[c] / static_cast<float>(known);
                }
        });
    }

    const std::int64_t top = halvings;
    State state;
    std::vector<LevelRun> runs;
    for (std::int64_t index = top; index >= 0; --index) {
        Level& level = levels[static_cast<std::size_t>(index)];
        const Level* coarser = index < top ? &levels[static_cast<std::size_t>(index + 1)] : nullptr;
        prepare(level);
        LevelRun report{level.w, level.h, !level.sources.empty(), false, 0};
        if (level.sources.empty()) {
            onionPeel(level);
        } else {
            const bool usePrevious = previous && previous->sizes.size() == levels.size() &&
                                     previous->fields.size() == levels.size() &&
                                     previous->sizes[static_cast<std::size_t>(index)] == level.key();
            const std::vector<std::int32_t>* field =
                usePrevious ? &previous->fields[static_cast<std::size_t>(index)] : nullptr;
            if (!coarser) {
                onionPeel(level);
                initialiseField(level, nullptr, field);
                distancePass(level);
            } else {
                parallelChunks(static_cast<std::size_t>(level.h), 64, threads_, [&](std::size_t begin, std::size_t end) {
                    for (std::int64_t y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y)
                        for (std::int64_t x = 0; x < level.w; ++x) {
                            std::size_t p = static_cast<std::size_t>(y * level.w + x);
                            if (!level.hole[p]) continue;
                            std::size_t c = static_cast<std::size_t>(std::min(y / 2, coarser->h - 1) * coarser->w +
                                                                     std::min(x / 2, coarser->w - 1));
                            for (std::size_t k = 0; k < 3; ++k) level.rgb[p * 3 + k] = coarser->rgb[c * 3 + k];
                        }
                });
                initialiseField(level, coarser, field);
                distancePass(level);
                vote(level);
                distancePass(level, true);
            }
            const float factor =
                usePrevious && options_.switchMargin > 0 ? 1.0f - std::min(options_.switchMargin, 0.9f) : 1.0f;
            report.usedPrevious = usePrevious;
            report.emIterations = emIterations(options_, index, top, usePrevious);
            for (std::int64_t i = 0; i < report.emIterations; ++i) {
                if (!level.targets.empty()) patchMatch(level, factor);
                vote(level);
                // The last vote's distances would serve no further search:
                // the finer level and the result read only colours and matches.
                if (i + 1 < report.emIterations) distancePass(level, true);
            }
            state.sizes.push_back(level.key());
            state.fields.emplace_back(level.nnf.begin(), level.nnf.end());
        }
        runs.push_back(report);
        // Only the next finer level reads this one; the coarser one is done with.
        if (coarser) levels[static_cast<std::size_t>(index + 1)] = Level{};
    }
    std::reverse(state.sizes.begin(), state.sizes.end());
    std::reverse(state.fields.begin(), state.fields.end());
    std::reverse(runs.begin(), runs.end());
    lastRun_ = std::move(runs);

    Level& finest = levels[0];
    if (options_.gradientBlend && !finest.sources.empty())
        gradientDomainBlend(finest.w, finest.h, finest.rgb, finest.hole, state.fields.front(), threads_);
    InpaintImage out{image.width, image.height, std::move(finest.rgb), image.alpha};
    if (out.alpha && !finest.nnf.empty())
        for (std::size_t p = 0; p < finest.hole.size(); ++p)
            if (finest.hole[p] && finest.nnf[p] >= 0)
                (*out.alpha)[p] = (*image.alpha)[static_cast<std::size_t>(finest.nnf[p])];
    return {std::move(out), std::move(state)};
}

} // namespace corvane
