#pragma once
#include "base/SplitMix64.hpp"
#include "imaging/InpaintImage.hpp"
#include "imaging/InpaintMask.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// Fills the hole pixels of one crop with texture copied from the rest of it:
// multi-scale patch synthesis, where at every pyramid level PatchMatch finds
// for each patch touching the hole the most similar hole-free patch, and the
// matched patches vote for the hole colours. A gradient-domain blend at full
// resolution removes the seams. The run returns its matches (State) so that
// the next run on the same mask, typically the next video frame, starts from
// them and stays stable over time.
//
// The passes that make up a run live in PatchInpaintLevels.cpp (the pyramid
// and each level's set-up), PatchInpaintSearch.cpp (distances and PatchMatch)
// and PatchInpaintVote.cpp (the vote), over the level of PatchInpaintLevel.hpp.
class PatchInpainter {
public:
    static constexpr std::uint64_t kSeed = 0x243F6A8885A308D3ULL;

    struct Options {
        std::int64_t patchRadius = 3;          // patches of (2r + 1)^2 pixels
        std::int64_t coarseEMIterations = 12;  // at the coarsest level
        std::int64_t fineEMIterations = 4;     // at level 0, and at levels that start from a previous field
        std::int64_t patchMatchIterations = 4; // sweeps per EM iteration
        bool gradientBlend = true;
        float switchMargin = 0;                // how much better a candidate must be to replace a previous match
        std::uint64_t seed = kSeed;

        // The one shared default set.
        static const Options& defaults();
        bool operator==(const Options&) const = default;
    };

    // The final nearest-neighbour field of every level that ran the search,
    // finest first; sizes[i] = width * 65536 + height of that level.
    struct State {
        std::vector<std::int64_t> sizes;
        std::vector<std::vector<std::int32_t>> fields;
        bool operator==(const State&) const = default;
    };

    struct Result {
        InpaintImage image;
        State state;
    };

    // What one level of the last run did, finest first.
    struct LevelRun {
        std::int64_t width = 0, height = 0;
        bool searched = false;       // had source patches
        bool usedPrevious = false;   // started from the previous run's field
        std::int64_t emIterations = 0;
        bool operator==(const LevelRun&) const = default;
    };

    // `threads` caps the threads of the order-free passes (0: all); the result
    // does not depend on it. A negative patch radius throws std::invalid_argument.
    explicit PatchInpainter(Options options = Options::defaults(), unsigned threads = 0);

    const Options& options() const { return options_; }
    const std::vector<LevelRun>& lastRun() const { return lastRun_; }

    // The image and mask must have the same size (std::invalid_argument otherwise).
    Result run(const InpaintImage& image, const InpaintMask& mask, const std::optional<State>& previous = std::nullopt);
    // The same, filling the image's own colour buffer instead of a copy.
    Result run(InpaintImage&& image, const InpaintMask& mask, const std::optional<State>& previous = std::nullopt);

    // EM iterations of level `index` of a pyramid whose coarsest level is `top`.
    static std::int64_t emIterations(const Options& options, std::int64_t index, std::int64_t top, bool usedPrevious);

private:
    Options options_;
    unsigned threads_;
    SplitMix64 rng_;
    std::vector<LevelRun> lastRun_;
};

} // namespace corvane
