#include "imaging/FiniteQuantile.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace corvane {

namespace {

// A float's bits in a form whose unsigned order is the floats' order.
std::uint32_t orderKey(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return (u >> 31) != 0 ? ~u : u | 0x80000000u;
}

float fromOrderKey(std::uint32_t k) {
    const std::uint32_t u = (k >> 31) != 0 ? k & 0x7FFFFFFFu : ~k;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

} // namespace

std::optional<float> finiteQuantile(const float* values, const std::int32_t* indices, std::size_t count, double fraction,
                                    unsigned threads) {
    // The keys are ranked 11, 11 and 10 bits at a time: counts of the first
    // part's values find the first part of the wanted key, counts among the
    // keys that share it the next part, and so on. Counts are exact, so the
    // split over threads never changes the result.
    constexpr std::size_t kGrain = 1 << 15, kBuckets = 2048;
    const std::size_t chunks = std::max<std::size_t>(1, (count + kGrain - 1) / kGrain);
    std::vector<std::uint32_t> counts(chunks * kBuckets);
    std::array<std::uint64_t, kBuckets> total;
    // Counts of the values of key bits [shift, shift + width) among the finite
    // values whose key bits above agree with `prefix`.
    auto histogram = [&](int shift, int width, std::uint32_t prefix) {
        std::fill(counts.begin(), counts.end(), 0u);
        const int above = shift + width;
        parallelChunks(count, kGrain, threads, [&](std::size_t begin, std::size_t end) {
            std::uint32_t* mine = counts.data() + begin / kGrain * kBuckets;
            for (std::size_t i = begin; i < end; ++i) {
                const float v = values[indices[i]];
                if (!std::isfinite(v)) continue;
                const std::uint32_t k = orderKey(v);
                if (above < 32 && (k >> above) != prefix) continue;
                ++mine[(k >> shift) & ((1u << width) - 1)];
            }
        });
        total.fill(0);
        for (std::size_t c = 0; c < chunks; ++c)
            for (std::size_t b = 0; b < kBuckets; ++b) total[b] += counts[c * kBuckets + b];
    };
    // The bucket holding position `rank`, leaving in `rank` the position inside it.
    auto locate = [&](std::uint64_t& rank) {
        std::uint32_t b = 0;
        while (rank >= total[b]) rank -= total[b++];
        return b;
    };
    histogram(21, 11, 0);
    std::uint64_t finite = 0;
    for (std::uint64_t c : total) finite += c;
    if (finite == 0) return std::nullopt;
    std::uint64_t rank =
        std::min<std::uint64_t>(finite - 1, static_cast<std::uint64_t>(std::floor(fraction * double(finite))));
    std::uint32_t key = locate(rank);
    histogram(10, 11, key);
    key = key << 11 | locate(rank);
    histogram(0, 10, key);
    key = key << 10 | locate(rank);
    return fromOrderKey(key);
}

} // namespace corvane
