#pragma once
#include "imaging/GrainMatcher.hpp"
#include "imaging/InpaintImage.hpp"
#include "imaging/InpaintMask.hpp"
#include "imaging/PatchInpainter.hpp"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace corvane {

// Removes whatever lies under a hole mask: groups the holes into clusters,
// fills a context crop around each with PatchInpainter, restores grain if
// asked, and pastes back only the hole pixels, so everything outside the
// hole is returned bit for bit. The State carried between calls lets a run on
// the same mask (the next video frame) start from the previous matches with
// a cheaper, steadier option set.
class InpaintEngine {
public:
    struct State {
        std::optional<InpaintMask> mask;  // of the last call that had holes
        std::unordered_map<PixelRect, PatchInpainter::State> crops;
        bool operator==(const State&) const = default;
    };

    struct Cluster {
        PixelRect crop;        // the context rectangle that is filled
        PixelRect holeBounds;  // bounds of the cluster's hole regions
        bool operator==(const Cluster&) const = default;
    };

    std::int64_t patchRadius = 3;
    bool matchGrain = false;
    GrainMatcher grain;

    // `threads` caps the threads used (0: all); the result does not depend on
    // it. A negative patch radius throws std::invalid_argument.
    InpaintEngine(std::int64_t patchRadius, bool matchGrain, GrainMatcher grain, unsigned threads = 0);

    // The mask must have the image's size (std::invalid_argument otherwise).
    InpaintImage inpaint(const InpaintImage& image, const InpaintMask& mask);
    InpaintImage inpaint(const InpaintImage& image, const InpaintMask& mask, std::optional<State>& state);

    static std::vector<Cluster> clusterHoles(std::int64_t width, std::int64_t height, const HoleFlags& hole);

    // The filler options of a cold start and of a warm start from the previous call's fields.
    PatchInpainter::Options coldOptions() const;
    PatchInpainter::Options warmOptions() const;
    // The options each cluster of the last call was filled with, in cluster order.
    const std::vector<PatchInpainter::Options>& lastOptions() const { return lastOptions_; }

private:
    unsigned threads_;
    std::vector<PatchInpainter::Options> lastOptions_;
};

} // namespace corvane
