#include "imaging/SweepSchedule.hpp"

#include "imagecore/DependencyScheduler.hpp"
#include "imagecore/ThreadPool.hpp"

#include <algorithm>

namespace corvane {

namespace {

struct Tile {
    std::int64_t width, height;
};

// Tile sizes, the largest first: wide, so that a unit keeps the search's
// memory locality along rows; low, so that even a thin band of targets is
// several units deep. Smaller tiles shorten a sweep's longest chain of units
// but cost more per target (each unit reads a margin of patches around it).
constexpr Tile kTiles[] = {{32, 8}, {32, 4}, {16, 4}, {32, 2}, {16, 2}};

// The most targets one chain of tiles holds: units on it run one after the
// other whatever the number of threads.
std::int64_t longestChain(const std::vector<std::int32_t>& targets, const HoleFlags& isTarget, std::int64_t width,
                          std::int64_t height, Tile tile) {
    const std::int64_t tilesX = (width + tile.width - 1) / tile.width;
    const std::int64_t tilesY = (height + tile.height - 1) / tile.height;
    std::vector<std::int64_t> chain(static_cast<std::size_t>(tilesX * tilesY), 0);
    std::vector<std::uint8_t> reads(chain.size(), 0);  // 1: reads the tile on its left, 2: the one above
    for (std::int32_t t : targets) {
        const std::int64_t x = t % width, y = t / width;
        const std::size_t at = static_cast<std::size_t>(y / tile.height * tilesX + x / tile.width);
        ++chain[at];
        if (x % tile.width == 0 && x > 0 && isTarget[static_cast<std::size_t>(t - 1)]) reads[at] |= 1;
        if (y % tile.height == 0 && y > 0 && isTarget[static_cast<std::size_t>(t - width)]) reads[at] |= 2;
    }
    std::int64_t longest = 0;
    for (std::size_t at = 0; at < chain.size(); ++at) {
        std::int64_t before = 0;
        if (reads[at] & 1) before = chain[at - 1];
        if (reads[at] & 2) before = std::max(before, chain[at - static_cast<std::size_t>(tilesX)]);
        chain[at] += before;
        longest = std::max(longest, chain[at]);
    }
    return longest;
}

// The largest tile whose longest chain stays well under one thread's share of
// the targets: the pool's threads join a sweep some hundred microseconds
// late, and its first and last units run with few others ready, so a chain
// near the share would set the sweep's length. At large levels that is the
// largest tile; at small ones, where a sweep takes a millisecond or two,
// smaller tiles win despite their cost.
Tile chooseTile(const std::vector<std::int32_t>& targets, const HoleFlags& isTarget, std::int64_t width,
                std::int64_t height, unsigned threads) {
    const std::int64_t share = static_cast<std::int64_t>(targets.size()) / std::max<std::int64_t>(threads, 1);
    Tile best = kTiles[0];
    std::int64_t bestChain = -1;
    for (const Tile& tile : kTiles) {
        const std::int64_t chain = longestChain(targets, isTarget, width, height, tile);
        if (3 * chain <= 2 * share) return tile;
        if (bestChain < 0 || chain < bestChain) {
            best = tile;
            bestChain = chain;
        }
    }
    return best;
}

} // namespace

SweepSchedule::SweepSchedule(const std::vector<std::int32_t>& targets, const HoleFlags& isTarget, std::int64_t width,
                             std::int64_t height, unsigned threads) {
    if (threads == 0) threads = ThreadPool::shared().threadCount() + 1;
    const Tile tile = chooseTile(targets, isTarget, width, height, threads);
    const std::int64_t tileW = tile.width, tileH = tile.height;
    const std::int64_t tilesX = (width + tileW - 1) / tileW;
    const std::int64_t tilesY = (height + tileH - 1) / tileH;
    auto tileOf = [&](std::int64_t p) {
        return static_cast<std::size_t>((p / width) / tileH * tilesX + (p % width) / tileW);
    };
    // Units are numbered in the order of their tiles, row by row: every unit a
    // forward sweep waits for has a lower number.
    std::vector<std::int32_t> unitOfTile(static_cast<std::size_t>(tilesX * tilesY), -1);
    for (std::int32_t t : targets) unitOfTile[tileOf(t)] = 0;
    std::int32_t units = 0;
    for (std::int32_t& u : unitOfTile)
        if (u == 0) u = units++;
        else u = -1;
    units_.assign(static_cast<std::size_t>(units), {});
    for (std::size_t k = 0; k < targets.size(); ++k)
        units_[static_cast<std::size_t>(unitOfTile[tileOf(targets[k])])].push_back(static_cast<std::int32_t>(k));
    later_.assign(units_.size(), {});
    earlier_.assign(units_.size(), {});
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const std::int64_t t = targets[k], x = t % width, y = t / width;
        const std::int32_t u = unitOfTile[tileOf(t)];
        for (std::int64_t q : {x > 0 ? t - 1 : -1, y > 0 ? t - width : -1}) {
            if (q < 0 || !isTarget[static_cast<std::size_t>(q)]) continue;
            const std::int32_t from = unitOfTile[tileOf(q)];
            if (from == u) continue;
            earlier_[static_cast<std::size_t>(u)].push_back(from);
            later_[static_cast<std::size_t>(from)].push_back(u);
        }
    }
    for (auto* lists : {&later_, &earlier_})
        for (std::vector<std::int32_t>& list : *lists) {
            std::sort(list.begin(), list.end());
            list.erase(std::unique(list.begin(), list.end()), list.end());
        }
    // The work left on the longest chain from each unit to the end of a sweep,
    // in targets: units on it go first, as they hold up the most.
    const std::size_t count = units_.size();
    remainingForward_.assign(count, 0);
    remainingBackward_.assign(count, 0);
    for (std::size_t i = count; i-- > 0;) {
        std::int64_t longest = 0;
        for (std::int32_t v : later_[i]) longest = std::max(longest, remainingForward_[static_cast<std::size_t>(v)]);
        remainingForward_[i] = longest + static_cast<std::int64_t>(units_[i].size());
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t longest = 0;
        for (std::int32_t v : earlier_[i]) longest = std::max(longest, remainingBackward_[static_cast<std::size_t>(v)]);
        remainingBackward_[i] = longest + static_cast<std::int64_t>(units_[i].size());
    }
}

void SweepSchedule::run(bool forward, unsigned threads, const std::function<void(std::size_t)>& body) const {
    runSweeps(forward, 1, threads, [&](std::size_t unit, std::size_t) { body(unit); });
}

void SweepSchedule::runSweeps(bool firstForward, std::size_t sweeps, unsigned threads,
                              const std::function<void(std::size_t, std::size_t)>& body) const {
    const std::size_t units = units_.size();
    if (units == 0 || sweeps == 0) return;
    // A unit's run in one sweep is node sweep * units + unit. It waits for the
    // units it reads in that sweep's direction, as in one sweep, and from the
    // second sweep on for its own run in the sweep before. The units that read
    // it in the sweep before are the ones it reads in this one (the direction
    // turns), so they are through with its matches before it changes them.
    // So a group of targets goes on with its next sweep while others still
    // finish the last one, and the results are those of the sweeps one after
    // the other.
    const std::size_t count = units * sweeps;
    auto isForward = [&](std::size_t sweep) { return firstForward == (sweep % 2 == 0); };
    auto readsIn = [&](std::size_t sweep, std::size_t u) -> const std::vector<std::int32_t>& {
        return isForward(sweep) ? earlier_[u] : later_[u];
    };
    auto readersIn = [&](std::size_t sweep, std::size_t u) -> const std::vector<std::int32_t>& {
        return isForward(sweep) ? later_[u] : earlier_[u];
    };
    // Earlier sweeps first, and within a sweep the units on its longest chain.
    std::int64_t targetCount = 0;
    for (const std::vector<std::int32_t>& unit : units_) targetCount += static_cast<std::int64_t>(unit.size());
    std::vector<std::int64_t> remaining(count);
    for (std::size_t k = 0; k < sweeps; ++k)
        for (std::size_t u = 0; u < units; ++u)
            remaining[k * units + u] = (isForward(k) ? remainingForward_[u] : remainingBackward_[u]) +
                                       static_cast<std::int64_t>(sweeps - 1 - k) * (targetCount + 1);
    std::vector<std::int32_t> waits(count);
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t k = n / units, u = n % units;
        const std::size_t before = k == 0 ? 0 : 1;  // its own run of the sweep before
        waits[n] = static_cast<std::int32_t>(readsIn(k, u).size() + before);
    }
    const DependencyScheduler scheduler(std::move(waits), std::move(remaining));
    scheduler.run(
        threads, [&](std::size_t n) { body(n % units, n / units); },
        [&](std::size_t n, const std::function<void(std::size_t)>& release) {
            const std::size_t k = n / units, unit = n % units;
            for (std::int32_t v : readersIn(k, unit)) release(k * units + static_cast<std::size_t>(v));
            if (k + 1 < sweeps) release((k + 1) * units + unit);
        });
}

} // namespace corvane
