#pragma once
#include <algorithm>
#include <cstdint>

namespace corvane {

// The published SplitMix64 generator. Every random choice of the content-aware
// fill (and of the mesh backgrounds) draws from one, so equal seeds give equal
// pictures on every run and every machine.
struct SplitMix64 {
    std::uint64_t state = 0;

    std::uint64_t next() {
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // An index below n (0 when n is 0).
    std::uint64_t index(std::uint64_t n) { return next() % std::max<std::uint64_t>(n, 1); }
    // An offset in -s..s.
    std::int64_t offset(std::int64_t s) {
        std::int64_t span = std::max<std::int64_t>(2 * s + 1, 1);
        return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(span)) - s;
    }
    // A float in [0, 1) from the top 24 bits, so every value is exact.
    float unitFloat() { return static_cast<float>(next() >> 40) * 0x1p-24f; }

    // A double in [0, 1) from the top 53 bits, so every value is exact.
    double unitDouble() { return static_cast<double>(next() >> 11) * 0x1p-53; }

    bool operator==(const SplitMix64&) const = default;
};

} // namespace corvane
