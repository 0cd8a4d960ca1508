#pragma once
#include "base/SplitMix64.hpp"
#include "imaging/PatchInpainter.hpp"

#include <optional>
#include <vector>

namespace corvane::test {

// The content-aware fill of PatchInpainter written the slow, obvious way, to
// check the fast one against: one thread, whole-level loops in row-major
// order, every distance summed in full, every draw taken from one generator
// in visiting order, brute-force mask dilation and quantile by sorting. No
// tiling, no bound, no vector instructions, no prefetching, no sweep
// scheduling. It follows the algorithm as PatchInpainter documents it and
// takes the same options, seed and previous state; the final gradient-domain
// blend is the shared one (it is checked on its own), run on one thread.
class ReferencePatchInpainter {
public:
    explicit ReferencePatchInpainter(PatchInpainter::Options options = PatchInpainter::Options::defaults());

    PatchInpainter::Result run(const InpaintImage& image, const InpaintMask& mask,
                               const std::optional<PatchInpainter::State>& previous = std::nullopt);
    const std::vector<PatchInpainter::LevelRun>& lastRun() const { return lastRun_; }

    struct Level;

private:
    void initialiseField(Level& level, const Level* coarser, const std::vector<std::int32_t>* previous);
    void search(Level& level, float factor);

    PatchInpainter::Options options_;
    SplitMix64 rng_;
    std::vector<PatchInpainter::LevelRun> lastRun_;
};

} // namespace corvane::test
