/*
 * Fills the holes of an image by splitting them into separate crops, solving each crop on its own
 * and pasting the results into a copy of the input. Clustering depends only on the mask, so an
 * unchanged mask yields the same crop rectangles, and these serve as keys to find each crop's
 * saved state from the previous call. The fills may run in parallel because each writes only its
 * own job. Grain, pasting and state saving follow serially in cluster order, and the caller's
 * state is replaced only at the end.
 */
#include "imaging/InpaintEngine.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <future>
#include <stdexcept>

namespace corvane {

namespace {

// Context kept around a hole of a x b pixels on every side.
std::int64_t margin(std::int64_t a, std::int64_t b) {
    // The longer side counts by a third only: a 30 x 60 hole gives max(42, 60, 20) = 60, a 300 x
    // 10 hole max(42, 20, 100) = 100.
    return std::max({std::int64_t{42}, 2 * std::min(a, b), std::max(a, b) / 3});
}

PixelRect grownClamped(const PixelRect& r, std::int64_t m, std::int64_t width, std::int64_t height) {
    std::int64_t x0 = std::max<std::int64_t>(r.x - m, 0), y0 = std::max<std::int64_t>(r.y - m, 0);
    std::int64_t x1 = std::min<std::int64_t>(r.x + std::int64_t(r.width) + m, width);
    std::int64_t y1 = std::min<std::int64_t>(r.y + std::int64_t(r.height) + m, height);
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

PixelRect bounding(const PixelRect& a, const PixelRect& b) {
    int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    int x1 = std::max(a.maxX(), b.maxX()), y1 = std::max(a.maxY(), b.maxY());
    return {x0, y0, x1 - x0, y1 - y0};
}

// Rectangles that merely touch along an edge do not overlap.
bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.x < b.maxX() && b.x < a.maxX() && a.y < b.maxY() && b.y < a.maxY();
}

std::int64_t holesIn(const PixelRect& r, std::int64_t width, const HoleFlags& hole) {
    std::int64_t count = 0;
    for (std::int64_t y = r.y; y < r.maxY(); ++y)
        for (std::int64_t x = r.x; x < r.maxX(); ++x) count += hole[static_cast<std::size_t>(y * width + x)] != 0;
    return count;
}

} // namespace

InpaintEngine::InpaintEngine(std::int64_t patchRadius, bool matchGrain, GrainMatcher grain, unsigned threads)
    : patchRadius(patchRadius), matchGrain(matchGrain), grain(grain), threads_(threads) {
    if (patchRadius < 0) throw std::invalid_argument("patch radius is negative");
}

// Reads patchRadius at call time, so a change to the public field takes effect on the next run.
PatchInpainter::Options InpaintEngine::coldOptions() const {
    PatchInpainter::Options options = PatchInpainter::Options::defaults();
    options.patchRadius = patchRadius;
    return options;
}

PatchInpainter::Options InpaintEngine::warmOptions() const {
    PatchInpainter::Options options = coldOptions();
    options.coarseEMIterations = 2;
    options.fineEMIterations = 2;
    options.patchMatchIterations = 2;
    options.switchMargin = 0.2f;
    return options;
}

std::vector<InpaintEngine::Cluster> InpaintEngine::clusterHoles(std::int64_t width, std::int64_t height,
                                                                const HoleFlags& hole) {
    struct Entry {
        PixelRect bounds, crop;
    };
    std::vector<Entry> entries;
    for (const PixelRect& region : holeComponents(width, height, hole))
        entries.push_back({region, grownClamped(region, margin(region.width, region.height), width, height)});

    // Merge the first overlapping pair in list order and look again from the start.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < entries.size() && !merged; ++i)
            for (std::size_t j = i + 1; j < entries.size() && !merged; ++j)
                if (overlap(entries[i].crop, entries[j].crop)) {
                    // The merged crop can reach entries that were clear of both before, hence the
                    // restart. Each merge removes one entry, so the loop ends.
                    entries[i] = {bounding(entries[i].bounds, entries[j].bounds), bounding(entries[i].crop, entries[j].crop)};
                    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(j));
                    merged = true;
                }
    }

    // A crop needs about three known pixels per hole pixel for the search.
    std::vector<Cluster> clusters;
    const PixelRect whole{0, 0, int(width), int(height)};
    for (Entry& e : entries) {
        std::int64_t m = margin(e.bounds.width, e.bounds.height);
        std::int64_t holes = holesIn(e.crop, width, hole);
        // Clamping at the image edge can leave too little context. In an image 100 wide and 1000
        // high, a 100 x 100 hole at the top has margin 200 and crop 100 x 300 = 30000, below 4 *
        // 10000 + 64, so it grows to 100 x 500 and stops. The whole image ends the loop however
        // few known pixels it has. Growth comes after merging, so final crops may overlap.
        while (e.crop.area() < 4 * holes + 64 && !(e.crop == whole)) {
            e.crop = grownClamped(e.crop, m, width, height);
            m = std::min<std::int64_t>(m * 2, std::int64_t{1} << 40);
            holes = holesIn(e.crop, width, hole);
        }
        clusters.push_back({e.crop, e.bounds});
    }
    return clusters;
}

InpaintImage InpaintEngine::inpaint(const InpaintImage& image, const InpaintMask& mask) {
    std::optional<State> none;
    return inpaint(image, mask, none);
}

InpaintImage InpaintEngine::inpaint(const InpaintImage& image, const InpaintMask& mask, std::optional<State>& state) {
    if (mask.width != image.width || mask.height != image.height ||
        mask.hole.size() != static_cast<std::size_t>(mask.width * mask.height) ||
        image.rgb.size() != static_cast<std::size_t>(image.width * image.height) * 3)
        throw std::invalid_argument("mask size differs from the image size");
    // Cleared before the early return, so a call without holes reports no options; it also leaves
    // the state as it was.
    lastOptions_.clear();
    if (!mask.hasHole()) return image;

    const std::unordered_map<PixelRect, PatchInpainter::State>* warm = nullptr;
    // Warm data points into the caller's state, which must therefore stay unchanged until the last
    // fill is done.
    if (state && state->mask && *state->mask == mask && !state->crops.empty()) warm = &state->crops;

    // The image that receives the filled holes is copied on a thread of its
    // own while the clusters are filled: a long serial write of fresh memory
    // that would otherwise wait for the fill, or the fill for it.
    std::future<InpaintImage> copied;
    // A future from std::async waits in its destructor, so the copy never outlives the image
    // reference even if a fill throws.
    if (threads_ != 1) copied = std::async(std::launch::async, [&image] { return image; });
    const std::vector<Cluster> clusters = clusterHoles(mask.width, mask.height, mask.hole);
    struct Job {
        InpaintMask mask;
        PatchInpainter::Options options;
        PatchInpainter::Result result;
    };
    std::vector<Job> jobs(clusters.size());
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const PixelRect& c = clusters[i].crop;
        jobs[i].mask = mask.crop(c);
        jobs[i].options = warm && warm->count(c) ? warmOptions() : coldOptions();
    }
    // Each filler reads only the input image, so the clusters run side by side;
    // grain and paste then go in cluster order to keep the grain sequence fixed.
    auto fill = [&](std::size_t i) {
        const PixelRect& c = clusters[i].crop;
        std::optional<PatchInpainter::State> previous;
        // Copies the saved state, so the caller's stays complete if a fill fails.
        if (warm && warm->count(c)) previous = warm->at(c);
        PatchInpainter filler(jobs[i].options, threads_);
        jobs[i].result = filler.run(image.crop(c), jobs[i].mask, previous);
    };
    // A single cluster runs on the calling thread, and its filler still gets the full thread
    // limit.
    if (threads_ == 1 || clusters.size() == 1) {
        for (std::size_t i = 0; i < clusters.size(); ++i) fill(i);
    } else {
        ThreadPool::shared().parallelFor(clusters.size(), fill, threads_);
    }

    InpaintImage output = copied.valid() ? copied.get() : image;
    std::unordered_map<PixelRect, PatchInpainter::State> crops;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const PixelRect& c = clusters[i].crop;
        // Advances the member's random sequence, so repeated calls with grain draw different
        // noise.
        if (matchGrain) grain.apply(jobs[i].result.image, jobs[i].mask);
        output.pasteHoles(jobs[i].result.image, c, jobs[i].mask);
        crops[c] = std::move(jobs[i].result.state);
        lastOptions_.push_back(jobs[i].options);
    }
    // Reached only after every fill and paste, so an earlier exception leaves the previous state
    // usable. The crops are replaced as a whole, which drops entries of an older mask.
    if (!state) state.emplace();
    state->mask = mask;
    state->crops = std::move(crops);
    return output;
}

} // namespace corvane
