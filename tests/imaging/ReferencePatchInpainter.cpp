#include "ReferencePatchInpainter.hpp"

#include "imaging/GradientDomainBlend.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>

namespace corvane::test {

namespace {

constexpr float kInfinity = std::numeric_limits<float>::infinity();

} // namespace

struct ReferencePatchInpainter::Level {
    std::int64_t w = 0, h = 0;
    std::vector<float> rgb;
    std::vector<std::uint8_t> hole;
    std::vector<std::uint8_t> isTarget;  // within the patch radius of a hole pixel
    std::vector<std::uint8_t> isSource;  // centre of a patch that lies inside the level and touches no target
    std::vector<std::int32_t> targets, sources;  // row-major
    std::vector<std::int32_t> nnf;
    std::vector<float> dist, confidence;

    std::size_t at(std::int64_t x, std::int64_t y) const { return static_cast<std::size_t>(y * w + x); }
    std::size_t size() const { return static_cast<std::size_t>(w * h); }
    std::int64_t key() const { return w * 65536 + h; }
};

namespace {

using Level = ReferencePatchInpainter::Level;

// The bounding rectangle of every 4-connected hole region, by flood fill.
std::vector<PixelRect> holeRegions(const InpaintMask& mask) {
    const std::int64_t w = mask.width, h = mask.height;
    std::vector<std::uint8_t> seen(mask.hole.size(), 0);
    std::vector<PixelRect> regions;
    for (std::int64_t y0 = 0; y0 < h; ++y0)
        for (std::int64_t x0 = 0; x0 < w; ++x0) {
            const std::size_t start = static_cast<std::size_t>(y0 * w + x0);
            if (!mask.hole[start] || seen[start]) continue;
            std::int64_t minX = x0, maxX = x0, minY = y0, maxY = y0;
            std::deque<std::pair<std::int64_t, std::int64_t>> queue{{x0, y0}};
            seen[start] = 1;
            while (!queue.empty()) {
                const auto [x, y] = queue.front();
                queue.pop_front();
                minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
                const std::int64_t dx[4] = {1, -1, 0, 0}, dy[4] = {0, 0, 1, -1};
                for (int k = 0; k < 4; ++k) {
                    const std::int64_t nx = x + dx[k], ny = y + dy[k];
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const std::size_t n = static_cast<std::size_t>(ny * w + nx);
                    if (!mask.hole[n] || seen[n]) continue;
                    seen[n] = 1;
                    queue.emplace_back(nx, ny);
                }
            }
            regions.push_back({static_cast<int>(minX), static_cast<int>(minY), static_cast<int>(maxX - minX + 1),
                               static_cast<int>(maxY - minY + 1)});
        }
    return regions;
}

// Each coarse pixel is the mean of the known ones among its four finer
// pixels, and a hole when any of the four is one.
Level halve(const Level& fine) {
    Level coarse;
    coarse.w = std::max<std::int64_t>(1, fine.w / 2);
    coarse.h = std::max<std::int64_t>(1, fine.h / 2);
    coarse.rgb.assign(coarse.size() * 3, 0.0f);
    coarse.hole.assign(coarse.size(), 0);
    for (std::int64_t y = 0; y < coarse.h; ++y)
        for (std::int64_t x = 0; x < coarse.w; ++x) {
            const std::int64_t x0 = std::min(2 * x, fine.w - 1), x1 = std::min(2 * x + 1, fine.w - 1);
            const std::int64_t y0 = std::min(2 * y, fine.h - 1), y1 = std::min(2 * y + 1, fine.h - 1);
            float sum[3] = {0, 0, 0};
            int known = 0;
            bool hole = false;
            for (const std::size_t p : {fine.at(x0, y0), fine.at(x1, y0), fine.at(x0, y1), fine.at(x1, y1)}) {
                if (fine.hole[p]) {
                    hole = true;
                    continue;
                }
                for (std::size_t c = 0; c < 3; ++c) sum[c] += fine.rgb[p * 3 + c];
                ++known;
            }
            const std::size_t o = coarse.at(x, y);
            coarse.hole[o] = hole;
            if (known > 0)
                for (std::size_t c = 0; c < 3; ++c) coarse.rgb[o * 3 + c] = sum[c] / static_cast<float>(known);
        }
    return coarse;
}

void prepare(Level& level, std::int64_t r) {
    const std::int64_t w = level.w, h = level.h;
    const std::size_t n = level.size();
    level.isTarget.assign(n, 0);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (std::int64_t qy = std::max<std::int64_t>(0, y - r); qy <= std::min(h - 1, y + r); ++qy)
                for (std::int64_t qx = std::max<std::int64_t>(0, x - r); qx <= std::min(w - 1, x + r); ++qx)
                    if (level.hole[level.at(qx, qy)]) level.isTarget[level.at(x, y)] = 1;
    level.isSource.assign(n, 0);
    level.targets.clear();
    level.sources.clear();
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::size_t p = level.at(x, y);
            level.isSource[p] = !level.isTarget[p] && x >= r && x < w - r && y >= r && y < h - r;
            if (level.isTarget[p]) level.targets.push_back(static_cast<std::int32_t>(p));
            if (level.isSource[p]) level.sources.push_back(static_cast<std::int32_t>(p));
        }
    level.nnf.assign(n, -1);
    level.dist.assign(n, kInfinity);

    // Trust in a hole pixel falls as 1.3^-d with its chessboard distance d
    // (at most 60) to the nearest known pixel, by breadth-first search over
    // the eight neighbours. With nothing known, all of it stays 1.
    level.confidence.assign(n, 1.0f);
    constexpr std::int32_t kUnreached = -1;
    std::vector<std::int32_t> depth(n, kUnreached);
    std::deque<std::size_t> queue;
    for (std::size_t p = 0; p < n; ++p)
        if (!level.hole[p]) depth[p] = 0, queue.push_back(p);
    if (queue.empty()) return;
    while (!queue.empty()) {
        const std::size_t p = queue.front();
        queue.pop_front();
        const std::int64_t x = static_cast<std::int64_t>(p) % w, y = static_cast<std::int64_t>(p) / w;
        for (std::int64_t qy = y - 1; qy <= y + 1; ++qy)
            for (std::int64_t qx = x - 1; qx <= x + 1; ++qx) {
                if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                const std::size_t q = level.at(qx, qy);
                if (depth[q] != kUnreached) continue;
                depth[q] = depth[p] + 1;
                queue.push_back(q);
            }
    }
    for (std::size_t p = 0; p < n; ++p)
        if (level.hole[p]) level.confidence[p] = std::pow(1.3f, -static_cast<float>(std::min(depth[p], 60)));
}

// Rounds of filling every hole pixel that has a known neighbour with the mean
// of its known neighbours; grey when nothing is known.
void onionPeel(Level& level) {
    const std::int64_t w = level.w, h = level.h;
    std::vector<std::uint8_t> known(level.size());
    bool anyKnown = false;
    for (std::size_t p = 0; p < level.size(); ++p) known[p] = !level.hole[p], anyKnown |= !level.hole[p];
    if (!anyKnown) {
        std::fill(level.rgb.begin(), level.rgb.end(), 0.5f);
        return;
    }
    for (bool changed = true; changed;) {
        changed = false;
        std::vector<std::uint8_t> knownBefore = known;
        std::vector<float> rgbBefore = level.rgb;
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                const std::size_t p = level.at(x, y);
                if (knownBefore[p]) continue;
                float sum[3] = {0, 0, 0};
                int count = 0;
                for (std::int64_t qy = y - 1; qy <= y + 1; ++qy)
                    for (std::int64_t qx = x - 1; qx <= x + 1; ++qx) {
                        if (qx < 0 || qy < 0 || qx >= w || qy >= h || !knownBefore[level.at(qx, qy)]) continue;
                        for (std::size_t c = 0; c < 3; ++c) sum[c] += rgbBefore[level.at(qx, qy) * 3 + c];
                        ++count;
                    }
                if (count == 0) continue;
                for (std::size_t c = 0; c < 3; ++c) level.rgb[p * 3 + c] = sum[c] / static_cast<float>(count);
                known[p] = 1;
                changed = true;
            }
    }
}

// The sum over the target patch's pixels inside the level of the squared
// colour differences, added as the fill adds them: per pixel (R + G) + B,
// per patch row left to right, then the rows top to bottom. Float addition
// is not associative, and matches are chosen by comparing these sums.
float patchDistance(const Level& level, std::int64_t r, std::int64_t tx, std::int64_t ty, std::int64_t sx,
                    std::int64_t sy) {
    float sum = 0.0f;
    for (std::int64_t dy = -r; dy <= r; ++dy) {
        if (ty + dy < 0 || ty + dy >= level.h) continue;
        float row = 0.0f;
        for (std::int64_t dx = -r; dx <= r; ++dx) {
            if (tx + dx < 0 || tx + dx >= level.w) continue;
            const float* a = &level.rgb[level.at(tx + dx, ty + dy) * 3];
            const float* b = &level.rgb[level.at(sx + dx, sy + dy) * 3];
            const float dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
            row += (dr * dr + dg * dg) + db * db;
        }
        sum += row;
    }
    return sum;
}

void computeDistances(Level& level, std::int64_t r) {
    for (const std::int32_t t : level.targets) {
        const std::size_t p = static_cast<std::size_t>(t);
        const std::int32_t s = level.nnf[p];
        level.dist[p] = s < 0 ? kInfinity : patchDistance(level, r, t % level.w, t / level.w, s % level.w, s / level.w);
    }
}

// Each matched patch votes for the colours it covers with a weight falling
// with its distance (scaled by the upper quartile of the distances) and with
// its centre's trust; each hole pixel takes the weighted mean, summed in the
// patches' row-major order.
void vote(Level& level, std::int64_t r) {
    std::vector<float> finite;
    for (const std::int32_t t : level.targets)
        if (std::isfinite(level.dist[static_cast<std::size_t>(t)])) finite.push_back(level.dist[static_cast<std::size_t>(t)]);
    if (finite.empty()) return;
    std::sort(finite.begin(), finite.end());
    const std::size_t rank =
        std::min(finite.size() - 1, static_cast<std::size_t>(std::floor(0.75 * static_cast<double>(finite.size()))));
    const float scale = 2.0f * std::max(finite[rank], 0.000001f);

    std::vector<float> weight(level.size(), -1.0f);
    for (const std::int32_t t : level.targets) {
        const std::size_t p = static_cast<std::size_t>(t);
        if (level.nnf[p] >= 0 && std::isfinite(level.dist[p]))
            weight[p] = level.confidence[p] * std::max(std::exp(-level.dist[p] / scale), 0.0001f);
    }
    const std::int64_t w = level.w, h = level.h;
    for (std::int64_t qy = 0; qy < h; ++qy)
        for (std::int64_t qx = 0; qx < w; ++qx) {
            const std::size_t q = level.at(qx, qy);
            if (!level.hole[q]) continue;
            float acc[3] = {0, 0, 0}, total = 0;
            for (std::int64_t ty = std::max<std::int64_t>(qy - r, 0); ty <= std::min(qy + r, h - 1); ++ty)
                for (std::int64_t tx = std::max<std::int64_t>(qx - r, 0); tx <= std::min(qx + r, w - 1); ++tx) {
                    const std::size_t t = level.at(tx, ty);
                    if (weight[t] < 0) continue;
                    // The pixel of the matched patch at q's place in the target patch.
                    const std::size_t s = static_cast<std::size_t>(level.nnf[t] + (qy - ty) * w + (qx - tx));
                    for (std::size_t c = 0; c < 3; ++c) acc[c] += weight[t] * level.rgb[s * 3 + c];
                    total += weight[t];
                }
            // Source pixels are never holes, so writing in place changes no later vote.
            if (total > 0)
                for (std::size_t c = 0; c < 3; ++c) level.rgb[q * 3 + c] = acc[c] / total;
        }
}

std::int64_t emIterationsOf(const PatchInpainter::Options& options, std::int64_t index, std::int64_t top,
                            bool usedPrevious) {
    double count = static_cast<double>(options.coarseEMIterations);
    if (usedPrevious) {
        count = static_cast<double>(options.fineEMIterations);
    } else if (top > 0) {
        const double fine = static_cast<double>(options.fineEMIterations);
        const double coarse = static_cast<double>(options.coarseEMIterations);
        count = std::round(fine + static_cast<double>(index) / static_cast<double>(top) * (coarse - fine));
    }
    return std::max<std::int64_t>(static_cast<std::int64_t>(count), 1);
}

} // namespace

ReferencePatchInpainter::ReferencePatchInpainter(PatchInpainter::Options options)
    : options_(options), rng_{options.seed} {}

// Targets keep the previous run's match where it is still a source, else the
// coarser level's match moved to this level; those left without one draw a
// random source, in row-major order.
void ReferencePatchInpainter::initialiseField(Level& level, const Level* coarser,
                                              const std::vector<std::int32_t>* previous) {
    const std::int64_t w = level.w, h = level.h;
    for (const std::int32_t t : level.targets) {
        const std::int64_t x = t % w, y = t / w;
        std::int64_t chosen = -1;
        if (coarser) {
            const std::int64_t cw = coarser->w, ch = coarser->h;
            const std::int64_t o = coarser->nnf[coarser->at(std::min(x / 2, cw - 1), std::min(y / 2, ch - 1))];
            if (o >= 0) {
                const std::int64_t ux = std::min(2 * (o % cw) + x % 2, w - 1), uy = std::min(2 * (o / cw) + y % 2, h - 1);
                if (level.isSource[level.at(ux, uy)]) chosen = uy * w + ux;
            }
        }
        if (previous && static_cast<std::size_t>(t) < previous->size()) {
            const std::int64_t before = (*previous)[static_cast<std::size_t>(t)];
            if (before >= 0 && static_cast<std::size_t>(before) < level.size() &&
                level.isSource[static_cast<std::size_t>(before)])
                chosen = before;
        }
        level.nnf[static_cast<std::size_t>(t)] = static_cast<std::int32_t>(chosen);
    }
    for (const std::int32_t t : level.targets) {
        std::int32_t& match = level.nnf[static_cast<std::size_t>(t)];
        if (match < 0) match = level.sources[rng_.index(level.sources.size())];
    }
}

// PatchMatch: sweeps over the targets, forward in row-major order, then back,
// and so on. Each target tries the matches of the two neighbours visited just
// before it, shifted by one; then one candidate per search radius (the
// level's longer side, halved down to 1) around its best so far; then one
// random source. A candidate replaces the match when its distance is below
// `factor` times the best. Every visit draws the same values in the same
// order (two offsets per radius, then the source), used or not.
void ReferencePatchInpainter::search(Level& level, float factor) {
    const std::int64_t r = options_.patchRadius, w = level.w, h = level.h;
    std::vector<std::int64_t> radii;
    for (std::int64_t s = std::max(w, h);; s /= 2) {
        radii.push_back(s);
        if (s < 2) break;
    }
    const std::size_t count = level.targets.size();
    for (std::int64_t sweep = 0; sweep < options_.patchMatchIterations; ++sweep) {
        const bool forward = sweep % 2 == 0;
        const std::int64_t m = forward ? -1 : 1;
        for (std::size_t i = 0; i < count; ++i) {
            const std::int64_t t = level.targets[forward ? i : count - 1 - i];
            const std::int64_t x = t % w, y = t / w;
            std::vector<std::pair<std::int64_t, std::int64_t>> offsets;
            for (const std::int64_t s : radii) {
                const std::int64_t ox = rng_.offset(s);
                const std::int64_t oy = rng_.offset(s);
                offsets.emplace_back(ox, oy);
            }
            const std::int64_t randomSource = level.sources[rng_.index(level.sources.size())];

            std::int64_t best = level.nnf[static_cast<std::size_t>(t)];
            std::int64_t bx = best >= 0 ? best % w : x, by = best >= 0 ? best / w : y;
            float bestDist = level.dist[static_cast<std::size_t>(t)];
            auto consider = [&](std::int64_t cx, std::int64_t cy) {
                const float limit = factor * bestDist;
                if (!(limit > 0.0f)) return;
                if (cx < r || cy < r || cx >= w - r || cy >= h - r) return;
                const std::int64_t c = cy * w + cx;
                if (c == best || !level.isSource[static_cast<std::size_t>(c)]) return;
                const float d = patchDistance(level, r, x, y, cx, cy);
                if (d < limit) best = c, bx = cx, by = cy, bestDist = d;
            };
            if (x + m >= 0 && x + m < w && level.isTarget[static_cast<std::size_t>(t + m)]) {
                const std::int64_t q = level.nnf[static_cast<std::size_t>(t + m)];
                if (q >= 0 && q % w - m >= 0 && q % w - m < w) consider(q % w - m, q / w);
            }
            if (y + m >= 0 && y + m < h && level.isTarget[static_cast<std::size_t>(t + m * w)]) {
                const std::int64_t q = level.nnf[static_cast<std::size_t>(t + m * w)];
                if (q >= 0 && q / w - m >= 0 && q / w - m < h) consider(q % w, q / w - m);
            }
            for (const auto& [ox, oy] : offsets)
                consider(std::clamp<std::int64_t>(bx + ox, 0, w - 1), std::clamp<std::int64_t>(by + oy, 0, h - 1));
            consider(randomSource % w, randomSource / w);
            level.nnf[static_cast<std::size_t>(t)] = static_cast<std::int32_t>(best);
            level.dist[static_cast<std::size_t>(t)] = bestDist;
        }
    }
}

PatchInpainter::Result ReferencePatchInpainter::run(const InpaintImage& image, const InpaintMask& mask,
                                                    const std::optional<PatchInpainter::State>& previous) {
    if (image.width != mask.width || image.height != mask.height) throw std::invalid_argument("sizes differ");
    lastRun_.clear();
    if (!mask.hasHole()) return {image, {}};
    const std::int64_t r = options_.patchRadius;

    // Halve while the largest hole region's shorter side is wider than a
    // patch and the next level would still be four patches across; at most 8 times.
    const std::int64_t patch = 2 * r + 1;
    std::int64_t largest = 0;
    for (const PixelRect& region : holeRegions(mask))
        largest = std::max<std::int64_t>(largest, std::min(region.width, region.height));
    const std::int64_t shorter = std::min(image.width, image.height);
    std::int64_t halvings = 0;
    while (halvings < 8 && (largest >> halvings) > patch && (shorter >> (halvings + 1)) >= 4 * patch) ++halvings;

    std::vector<Level> levels(1);
    levels[0].w = image.width;
    levels[0].h = image.height;
    levels[0].rgb = image.rgb;
    for (const std::uint8_t flag : mask.hole) levels[0].hole.push_back(flag != 0);
    for (std::int64_t i = 0; i < halvings; ++i) levels.push_back(halve(levels.back()));

    const std::int64_t top = halvings;
    PatchInpainter::State state;
    for (std::int64_t index = top; index >= 0; --index) {
        Level& level = levels[static_cast<std::size_t>(index)];
        const Level* coarser = index < top ? &levels[static_cast<std::size_t>(index + 1)] : nullptr;
        prepare(level, r);
        PatchInpainter::LevelRun report{level.w, level.h, !level.sources.empty(), false, 0};
        if (level.sources.empty()) {
            onionPeel(level);
            lastRun_.insert(lastRun_.begin(), report);
            continue;
        }
        const bool usePrevious = previous && previous->sizes.size() == levels.size() &&
                                 previous->fields.size() == levels.size() &&
                                 previous->sizes[static_cast<std::size_t>(index)] == level.key();
        const std::vector<std::int32_t>* field = usePrevious ? &previous->fields[static_cast<std::size_t>(index)] : nullptr;
        if (!coarser) {
            onionPeel(level);
            initialiseField(level, nullptr, field);
            computeDistances(level, r);
        } else {
            // Hole pixels start from the coarser level's colours.
            for (std::int64_t y = 0; y < level.h; ++y)
                for (std::int64_t x = 0; x < level.w; ++x) {
                    const std::size_t p = level.at(x, y);
                    if (!level.hole[p]) continue;
                    const std::size_t c = coarser->at(std::min(x / 2, coarser->w - 1), std::min(y / 2, coarser->h - 1));
                    for (std::size_t k = 0; k < 3; ++k) level.rgb[p * 3 + k] = coarser->rgb[c * 3 + k];
                }
            initialiseField(level, coarser, field);
            computeDistances(level, r);
            vote(level, r);
            computeDistances(level, r);
        }
        const float factor = usePrevious && options_.switchMargin > 0 ? 1.0f - std::min(options_.switchMargin, 0.9f) : 1.0f;
        report.usedPrevious = usePrevious;
        report.emIterations = emIterationsOf(options_, index, top, usePrevious);
        for (std::int64_t i = 0; i < report.emIterations; ++i) {
            search(level, factor);
            vote(level, r);
            computeDistances(level, r);
        }
        state.sizes.insert(state.sizes.begin(), level.key());
        state.fields.insert(state.fields.begin(), level.nnf);
        lastRun_.insert(lastRun_.begin(), report);
    }

    Level& finest = levels[0];
    if (options_.gradientBlend && !finest.sources.empty())
        gradientDomainBlend(finest.w, finest.h, finest.rgb, finest.hole, state.fields.front(), 1);
    InpaintImage out{image.width, image.height, finest.rgb, image.alpha};
    if (out.alpha)
        for (std::size_t p = 0; p < finest.size(); ++p)
            if (finest.hole[p] && finest.nnf[p] >= 0)
                (*out.alpha)[p] = (*image.alpha)[static_cast<std::size_t>(finest.nnf[p])];
    return {std::move(out), std::move(state)};
}

} // namespace corvane::test
