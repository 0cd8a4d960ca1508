// The pyramid and what each level needs before the search: its targets and
// sources, how far each hole pixel trusts its neighbours, a first fill of the
// hole, and every target's first match.
#include "imaging/PatchInpaintLevel.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

namespace corvane::patchinpaint {

// Halves the image into levels, finest at index 0, and readies a level for matching. prepare turns
// the hole flags into target and source lists and resets nnf, dist and confidence, so it has to
// run before initialiseField, which reads the lists and valid and writes nnf. onionPeel and
// upsampleHoles both put colours into a level's hole pixels, the first from the level's own known
// pixels, the second from a coarser level already filled. Threads fill disjoint ranges, while the
// order-bound steps, onionPeel's rings and the random draws, run on one thread, so the thread
// count does not change the result.
std::vector<Level> buildPyramid(std::vector<float>&& rgb, const InpaintMask& mask, std::int64_t patchRadius,
                                unsigned threads) {
    // Halve while the biggest hole region is still wider than a patch and the
    // next level would still be four patches across.
    const std::int64_t patch = 2 * patchRadius + 1;
    // The narrow side counts, since a long thin hole is closed from its two near edges. Without
    // holes t stays 0 and a single level results.
    std::int64_t t = 0;
    for (const PixelRect& region : holeComponents(mask.width, mask.height, mask.hole))
        t = std::max<std::int64_t>(t, std::min(region.width, region.height));
    const std::int64_t m = std::min(mask.width, mask.height);
    // With radius 3 (patch 7), t = 40 and m = 400, the hole shrinks 40, 20, 10, 5 and stops at 5,
    // which is no wider than a patch: three halvings, four levels.
    std::int64_t halvings = 0;
    while (halvings < 8 && (t >> halvings) > patch && (m >> (halvings + 1)) >= 4 * patch) ++halvings;

    std::vector<Level> levels(static_cast<std::size_t>(halvings + 1));
    levels[0].w = mask.width;
    levels[0].h = mask.height;
    levels[0].rgb = std::move(rgb);
    levels[0].hole.resize(mask.hole.size());
    parallelChunks(mask.hole.size(), 1 << 18, threads, [&](std::size_t begin, std::size_t end) {
        // Any nonzero mask value becomes exactly 1. prepare searches the rows for the byte 1, so a
        // hole stored as 255 would be missed there.
        for (std::size_t p = begin; p < end; ++p) levels[0].hole[p] = mask.hole[p] != 0;
    });
    // Each coarser pixel is the mean of the known ones among its four finer
    // pixels, and a hole where any of the four is one.
    for (std::size_t i = 1; i < levels.size(); ++i) {
        const Level& fine = levels[i - 1];
        Level& coarse = levels[i];
        coarse.w = std::max<std::int64_t>(1, fine.w / 2);
        coarse.h = std::max<std::int64_t>(1, fine.h / 2);
        coarse.rgb.assign(coarse.size() * 3, 0.0f);
        coarse.hole.assign(coarse.size(), 0);
        parallelChunks(static_cast<std::size_t>(coarse.h), 16, threads, [&](std::size_t begin, std::size_t end) {
            for (std::int64_t y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y)
                for (std::int64_t x = 0; x < coarse.w; ++x) {
                    // The clamps matter only where the finer level is one pixel wide or high. Its
                    // pixels are then counted twice, which leaves the mean as it is.
                    std::int64_t x0 = std::min(2 * x, fine.w - 1), x1 = std::min(2 * x + 1, fine.w - 1);
                    std::int64_t y0 = std::min(2 * y, fine.h - 1), y1 = std::min(2 * y + 1, fine.h - 1);
                    float sum[3] = {0, 0, 0};
                    int known = 0;
                    bool hole = false;
                    for (std::int64_t p : {y0 * fine.w + x0, y0 * fine.w + x1, y1 * fine.w + x0, y1 * fine.w + x1}) {
                        std::size_t q = static_cast<std::size_t>(p);
                        if (fine.hole[q]) {
                            // Colours under a hole are never added, so whatever the image holds
                            // there cannot leak into the coarser levels.
                            hole = true;
                            continue;
                        }
                        for (std::size_t c = 0; c < 3; ++c) sum[c] += fine.rgb[q * 3 + c];
                        ++known;
                    }
                    std::size_t o = static_cast<std::size_t>(y * coarse.w + x);
                    coarse.hole[o] = hole;
                    // Known values 0.2, 0.4 and 0.6 beside one hole give 0.4, yet the pixel is
                    // still flagged as a hole. With nothing known it stays black until a fill step
                    // writes it.
                    if (known > 0)
                        for (std::size_t c = 0; c < 3; ++c) coarse.rgb[o * 3 + c] = sum[c] / static_cast<float>(known);
                }
        });
    }
    return levels;
}

// Needs w, h and hole to be set. Counting first and listing second lets the bands write straight
// into lists of the final size, without locks or a merge.
void prepare(Level& level, std::int64_t patchRadius, unsigned threads) {
    const std::int64_t r = patchRadius, w = level.w, h = level.h;
    const std::size_t n = level.size();
    level.isTarget = dilateMask(level.hole, w, h, r);
    // The listing pass below writes each element of these four buffers, so nothing here depends on
    // what resize leaves in them.
    level.valid.resize(n);
    level.nnf.resize(n);
    level.dist.resize(n);
    level.confidence.resize(n);
    // Targets and sources in row-major order: counted per band of rows, then
    // listed, the bands side by side.
    constexpr std::int64_t kBandRows = 32;
    const std::size_t bands = static_cast<std::size_t>((h + kBandRows - 1) / kBandRows);
    // A band's count goes one slot further on, so the running sum turns counts into start offsets:
    // counts 5, 0, 7 become 0, 5, 5, 12, where band 2 writes from 5 and 12 is the total.
    std::vector<std::size_t> targetsBefore(bands + 1, 0), sourcesBefore(bands + 1, 0);
    auto firstRowOf = [&](std::size_t band) { return std::min(h, static_cast<std::int64_t>(band) * kBandRows); };
    auto isSource = [&](std::int64_t x, std::int64_t y, std::size_t p) {
        // A source patch must lie wholly inside the level, because the distance clips patches at
        // the target's edges only and reads the source side unchecked. A level no wider than 2r
        // has no sources.
        return !level.isTarget[p] && x >= r && x < w - r && y >= r && y < h - r;
    };
    parallelChunks(bands, 1, threads, [&](std::size_t begin, std::size_t end) {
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
    parallelChunks(bands, 1, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t target = targetsBefore[band], source = sourcesBefore[band];
            for (std::int64_t y = firstRowOf(band); y < firstRowOf(band + 1); ++y)
                for (std::int64_t x = 0; x < w; ++x) {
                    const std::size_t p = static_cast<std::size_t>(y * w + x);
                    const bool valid = isSource(x, y, p);
                    level.valid[p] = valid;
                    if (level.isTarget[p]) level.targets[target++] = static_cast<std::int32_t>(p);
                    if (valid) level.sources[source++] = static_cast<std::int32_t>(p);
                    // -1 stands for no match. Pixels that are not targets keep it, and readers of
                    // the field test for it before using an index.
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
    // A row without holes keeps first = w and last = -1, so the loops over its columns do nothing
    // and the sign of last serves as the test for holes.
    std::vector<std::int64_t> rowFirst(static_cast<std::size_t>(h), w), rowLast(static_cast<std::size_t>(h), -1);
    parallelChunks(static_cast<std::size_t>(h), 64, threads, [&](std::size_t begin, std::size_t end) {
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
    // Known pixels in these rows keep the 0 set here and seed the transform. Hole pixels are
    // overwritten in the first pass before anything reads them.
    parallelChunks(depth.size(), 1 << 16, threads, [&](std::size_t begin, std::size_t end) {
        std::fill(depth.begin() + static_cast<std::ptrdiff_t>(begin), depth.begin() + static_cast<std::ptrdiff_t>(end), 0);
    });
    auto at = [&](std::int64_t x, std::int64_t y) -> std::int32_t {
        // This test has to come first: row -1 also lies above firstRow and would otherwise count
        // as known, making holes at the image's edge look shallow.
        if (x < 0 || x >= w || y < 0 || y >= h) return kFar;
        if (y < firstRow || y > lastRow) return 0;
        return depth[static_cast<std::size_t>((y - firstRow) * w + x)];
    };
    // Rows without holes keep depth 0 and are never written, so each run of
    // rows with holes between them is worked out by itself, side by side.
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;
    // Hole rows 3, 4 and 7 give the runs (3, 4) and (7, 7). A pass looks one row beyond its run at
    // most, and that row is never written, so runs can share it.
    for (std::int64_t y = firstRow; y <= lastRow; ++y) {
        if (rowLast[static_cast<std::size_t>(y)] < 0) continue;
        if (!runs.empty() && runs.back().second == y - 1) runs.back().second = y;
        else runs.emplace_back(y, y);
    }
    std::array<float, 61> trust;
    // Each step inwards divides the trust by 1.3: about 0.77 at depth 1 and 0.59 at depth 2.
    // Depths beyond 60 share the last entry.
    for (std::size_t d = 0; d <= 60; ++d) trust[d] = std::pow(1.3f, -static_cast<float>(d));
    parallelChunks(runs.size(), 1, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t run = begin; run < end; ++run) {
            const auto [top, bottom] = runs[run];
            for (std::int64_t y = top; y <= bottom; ++y) {
                const std::size_t yi = static_cast<std::size_t>(y);
                for (std::int64_t x = rowFirst[yi]; x <= rowLast[yi]; ++x) {
                    if (!level.hole[static_cast<std::size_t>(y * w + x)]) continue;
                    const std::int32_t best = std::min({at(x - 1, y), at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1)});
                    // Capping at kFar - 1 before adding 1 keeps an unreached pixel at kFar instead
                    // of letting it grow from neighbour to neighbour.
                    depth[static_cast<std::size_t>((y - firstRow) * w + x)] = std::min(best, kFar - 1) + 1;
                }
            }
            // The second pass brings in distances from below and from the right. In a 3 x 3 hole
            // away from the edges the first pass leaves the bottom middle pixel at 2; the known
            // row beneath makes it 1, and the centre stays 2.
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

// Fills the hole from its rim inwards, one ring a round, each pixel taking the mean of the known
// pixels among its eight neighbours. The hole flags stay as they are; progress is kept in known.
void onionPeel(Level& level) {
    const std::int64_t w = level.w, h = level.h;
    const std::size_t n = level.size();
    HoleFlags known(n);
    std::vector<std::int64_t> pending;
    for (std::size_t p = 0; p < n; ++p) {
        known[p] = !level.hole[p];
        if (level.hole[p]) pending.push_back(static_cast<std::int64_t>(p));
    }
    // With no known pixel there is no rim to start from, so the whole level becomes mid grey.
    if (pending.size() == n) {
        std::fill(level.rgb.begin(), level.rgb.end(), 0.5f);
        return;
    }
    // Colours wait here until the round ends, so the visiting order has no effect. In a one-row
    // level 0.2, hole, hole, hole, 0.8, the outer holes become 0.2 and 0.8 first, then the middle
    // one 0.5.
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
        // A round that fills nothing would leave pending unchanged and the loop would never end.
        if (filled.empty()) return;
        for (const Fill& f : filled) {
            std::size_t p = static_cast<std::size_t>(f.p);
            for (std::size_t c = 0; c < 3; ++c) level.rgb[p * 3 + c] = f.c[c];
            known[p] = 1;
        }
        pending.swap(next);
    }
}

void upsampleHoles(Level& level, const Level& coarser, unsigned threads) {
    parallelChunks(static_cast<std::size_t>(level.h), 64, threads, [&](std::size_t begin, std::size_t end) {
        for (std::int64_t y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y)
            for (std::int64_t x = 0; x < level.w; ++x) {
                std::size_t p = static_cast<std::size_t>(y * level.w + x);
                if (!level.hole[p]) continue;
                // Each coarser pixel covers a 2 x 2 block. Halving rounds down, so an odd last
                // column needs the clamp: with 101 columns over 50, x = 100 gives 50 and is held
                // at 49.
                std::size_t c = static_cast<std::size_t>(std::min(y / 2, coarser.h - 1) * coarser.w +
                                                         std::min(x / 2, coarser.w - 1));
                for (std::size_t k = 0; k < 3; ++k) level.rgb[p * 3 + k] = coarser.rgb[c * 3 + k];
            }
    });
}

// A target keeps its previous match if that is still valid, else takes the coarser level's match
// scaled up, else a random source. The last case needs a source list that is not empty.
void initialiseField(Level& level, const Level* coarser, const std::vector<std::int32_t>* previous, SplitMix64& rng,
                     unsigned threads) {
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
                // Adding the target's own parity keeps neighbours' matches side by side: target
                // (11, 7) reads coarser pixel (5, 3), and its match (20, 9) becomes (41, 19).
                std::int64_t ux = std::min(2 * (o % cw) + x % 2, w - 1), uy = std::min(2 * (o / cw) + y % 2, h - 1);
                std::int64_t u = uy * w + ux;
                // The scaled position can still fall on a target or too near the border at this
                // level, so it counts only if it is a source here.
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
    parallelChunks(level.targets.size(), 1 << 14, threads, [&](std::size_t begin, std::size_t end) {
        // Gathered per chunk, so the threads touch the shared flag at most once each time they
        // finish one.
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
    // Kept on one thread because the generator's draws must go to targets in list order for a seed
    // to give the same field. Matched targets use up no draw.
    for (std::int32_t t : level.targets) {
        std::int32_t& match = level.nnf[static_cast<std::size_t>(t)];
        if (match < 0) match = level.sources[rng.index(level.sources.size())];
    }
}

} // namespace corvane::patchinpaint
