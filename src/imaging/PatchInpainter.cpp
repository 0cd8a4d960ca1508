/*
 * Fills a masked hole from coarse to fine. The image's colours become a pyramid of levels, walked
 * from the smallest to level 0, and each level that has source patches alternates a patch search
 * with a vote that recolours the hole. A finer level takes its first hole colours and matches from
 * the coarser one, so the order of levels matters. Level 0 then gives the result its colours, its
 * matches for the blend and the alpha, and the matches of every searched level go back as the
 * state for a later run.
 */
#include "imaging/PatchInpainter.hpp"

#include "imaging/GradientDomainBlend.hpp"
#include "imaging/PatchInpaintLevel.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane {

using namespace patchinpaint;

const PatchInpainter::Options& PatchInpainter::Options::defaults() {
    static const Options options{};
    return options;
}

PatchInpainter::PatchInpainter(Options options, unsigned threads)
    : options_(options), threads_(threads), rng_{options.seed} {
    if (options_.patchRadius < 0) throw std::invalid_argument("patch radius is negative");
}

// With the defaults (coarse 12, fine 4) and a top of 3, indices 3, 2, 1 and 0 give 12, 9, 7 and 4.
// A one-level pyramid has no range to interpolate over and takes the coarse count.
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
    // Cleared after the size check, so a rejected call keeps the earlier report while a run
    // without a hole leaves it empty.
    lastRun_.clear();
    if (!mask.hasHole()) return {std::move(image), {}};

    const std::int64_t r = options_.patchRadius;
    // Only the colour buffer is moved out; the image's width, height and alpha are still read at
    // the end.
    std::vector<Level> levels = buildPyramid(std::move(image.rgb), mask, r, threads_);

    const std::int64_t top = static_cast<std::int64_t>(levels.size()) - 1;
    State state;
    std::vector<LevelRun> runs;
    for (std::int64_t index = top; index >= 0; --index) {
        Level& level = levels[static_cast<std::size_t>(index)];
        const Level* coarser = index < top ? &levels[static_cast<std::size_t>(index + 1)] : nullptr;
        prepare(level, r, threads_);
        LevelRun report{level.w, level.h, !level.sources.empty(), false, 0};
        if (level.sources.empty()) {
            onionPeel(level);
        } else {
            // A level without sources adds nothing to the state, so such a state has fewer entries
            // than the pyramid and fails these count checks.
            const bool usePrevious = previous && previous->sizes.size() == levels.size() &&
                                     previous->fields.size() == levels.size() &&
                                     previous->sizes[static_cast<std::size_t>(index)] == level.key();
            const std::vector<std::int32_t>* field =
                usePrevious ? &previous->fields[static_cast<std::size_t>(index)] : nullptr;
            if (!coarser) {
                onionPeel(level);
                initialiseField(level, nullptr, field, rng_, threads_);
                distancePass(level, r, threads_);
            } else {
                upsampleHoles(level, *coarser, threads_);
                initialiseField(level, coarser, field, rng_, threads_);
                distancePass(level, r, threads_);
                // The vote weighs patches by their distances, so a distance pass must come before
                // it; the one after it measures against the colours just voted.
                vote(level, r, threads_);
                distancePass(level, r, threads_, true);
            }
            // A margin of 0.1 gives a factor of 0.9. The cap keeps the factor from falling below
            // 0.1, and levels without a previous field always use 1.
            const float factor =
                usePrevious && options_.switchMargin > 0 ? 1.0f - std::min(options_.switchMargin, 0.9f) : 1.0f;
            report.usedPrevious = usePrevious;
            report.emIterations = emIterations(options_, index, top, usePrevious);
            for (std::int64_t i = 0; i < report.emIterations; ++i) {
                if (!level.targets.empty()) patchMatch(level, r, options_.patchMatchIterations, factor, rng_, threads_);
                vote(level, r, threads_);
                // The last vote's distances would serve no further search:
                // the finer level and the result read only colours and matches.
                if (i + 1 < report.emIterations) distancePass(level, r, threads_, true);
            }
            state.sizes.push_back(level.key());
            state.fields.emplace_back(level.nnf.begin(), level.nnf.end());
        }
        runs.push_back(report);
        // Only the next finer level reads this one; the coarser one is done with.
        if (coarser) levels[static_cast<std::size_t>(index + 1)] = Level{};
    }
    // Levels were appended coarsest first; reversing puts level 0 at the front, where the blend
    // below expects it.
    std::reverse(state.sizes.begin(), state.sizes.end());
    std::reverse(state.fields.begin(), state.fields.end());
    std::reverse(runs.begin(), runs.end());
    lastRun_ = std::move(runs);

    Level& finest = levels[0];
    if (options_.gradientBlend && !finest.sources.empty())
        gradientDomainBlend(finest.w, finest.h, finest.rgb, finest.hole, state.fields.front(), threads_);
    InpaintImage out{image.width, image.height, std::move(finest.rgb), image.alpha};
    // A filled pixel takes the alpha of its single matched pixel, not a weighted mean as the
    // colours do.
    if (out.alpha && !finest.nnf.empty())
        for (std::size_t p = 0; p < finest.hole.size(); ++p)
            if (finest.hole[p] && finest.nnf[p] >= 0)
                (*out.alpha)[p] = (*image.alpha)[static_cast<std::size_t>(finest.nnf[p])];
    return {std::move(out), std::move(state)};
}

} // namespace corvane
