#pragma once
// The inside of PatchInpainter, shared by its files and by nothing else: one
// pyramid level's working arrays, and the passes a run applies to it.
//   PatchInpaintLevels.cpp  the pyramid, each level's targets, sources and
//                           trust, the first fill and the first matches
//   PatchInpaintSearch.cpp  patch distances and the PatchMatch sweeps
//   PatchInpaintVote.cpp    the matched patches voting for the hole colours
//   PatchInpainter.cpp      the run: level by level, coarsest first
#include "base/SplitMix64.hpp"
#include "imagecore/Tile.hpp"
#include "imaging/InpaintMask.hpp"
#include "imaging/SweepSchedule.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::patchinpaint {

inline constexpr float kInfinity = std::numeric_limits<float>::infinity();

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

// A level's working arrays are written whole by parallel passes before they
// are read: left uninitialised when made, their pages are first touched by
// those passes on all threads rather than by one thread clearing them.
template <typename T>
using LevelBuffer = std::vector<T, DefaultInitAllocator<T>>;

// One pyramid level. A target is a pixel within the patch radius of a hole
// pixel (the centre of a patch that touches the hole); a source is the centre
// of a patch inside the level that holds no target.
struct Level {
    std::int64_t w = 0, h = 0;
    std::vector<float> rgb;
    HoleFlags hole;
    LevelBuffer<std::uint8_t> valid;     // is a source
    LevelBuffer<std::int32_t> sources;   // row-major
    HoleFlags isTarget;
    std::vector<std::int32_t> targets;   // row-major
    LevelBuffer<std::int32_t> nnf;       // a target's matched source, -1 for none
    LevelBuffer<float> dist;             // a target's distance to its match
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

// `threads` caps the threads of every pass (0: all); no result depends on it.

// --- PatchInpaintLevels.cpp ---
// The finest level, holding `rgb` (three floats a pixel of the mask) and the
// mask's holes, then one level per halving, as many as the largest hole
// region and the crop's size call for.
std::vector<Level> buildPyramid(std::vector<float>&& rgb, const InpaintMask& mask, std::int64_t patchRadius,
                                unsigned threads);
// Works out the level's targets, sources and hole-pixel trust, and clears its matches.
void prepare(Level& level, std::int64_t patchRadius, unsigned threads);
// Fills the hole pixels ring by ring from their known neighbours.
void onionPeel(Level& level);
// Gives every hole pixel the colour of its pixel in the coarser level.
void upsampleHoles(Level& level, const Level& coarser, unsigned threads);
// The first match of every target: the previous run's, else the coarser
// level's moved up, else a random source drawn from `rng`.
void initialiseField(Level& level, const Level* coarser, const std::vector<std::int32_t>* previous, SplitMix64& rng,
                     unsigned threads);

// --- PatchInpaintSearch.cpp ---
// Every target's distance to its match; after a vote only where the vote
// changed a pixel of the target's patch.
void distancePass(Level& level, std::int64_t patchRadius, unsigned threads, bool afterVote = false);
// `patchMatchIterations` PatchMatch sweeps over the targets, drawing from
// `rng`. A candidate replaces a match when its distance is below `factor`
// times the match's.
void patchMatch(Level& level, std::int64_t patchRadius, std::int64_t patchMatchIterations, float factor, SplitMix64& rng,
                unsigned threads);

// --- PatchInpaintVote.cpp ---
// The matched patches vote for the colours of the hole pixels they cover.
void vote(Level& level, std::int64_t patchRadius, unsigned threads);

} // namespace corvane::patchinpaint
