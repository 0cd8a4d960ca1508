#pragma once
#include "imaging/InpaintMask.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace corvane {

// How the search sweeps of one pyramid level run on several threads and
// still find exactly the matches of one in-order pass.
//
// A target reads only the two neighbours visited just before it (left and
// above going forward, right and below going back), and only when they are
// targets. The targets are cut into tiles of the level's pixel grid (units);
// a unit waits for the units holding the target neighbours it reads, and for
// nothing else. Each unit runs its targets in the sweep's order, and units
// whose waits are over run side by side, those on the longest chain of work
// still ahead first. So groups of targets that do not touch never wait for
// each other, and a large group runs as a wavefront of tiles without a
// barrier between diagonals.
//
// Small levels take a sweep in a millisecond or two, about what a unit costs
// times the longest chain of tiles, so their tiles are smaller; and a unit
// takes tens of microseconds, about what waking a sleeping thread costs, so
// the workers hand units over through atomic counters and spin briefly
// before they sleep.
class SweepSchedule {
public:
    SweepSchedule() = default;
    // `targets`: the level's target pixels in row-major order; `isTarget`: their flags;
    // `threads`: how many threads the sweeps will run on (0: all of the shared pool),
    // which sets the tile size.
    SweepSchedule(const std::vector<std::int32_t>& targets, const HoleFlags& isTarget, std::int64_t width,
                  std::int64_t height, unsigned threads = 0);

    bool empty() const { return units_.empty(); }
    std::size_t unitCount() const { return units_.size(); }
    // Positions in the target list of one unit's targets, ascending.
    const std::vector<std::int32_t>& unit(std::size_t u) const { return units_[u]; }

    // Runs body(u) for every unit, each once the units it reads from in this
    // direction are done, on at most `threads` threads (0: all of the shared pool).
    void run(bool forward, unsigned threads, const std::function<void(std::size_t)>& body) const;
    // Runs `sweeps` sweeps, the first forward or not and each the other way
    // from the one before, calling body(u, sweep) for every unit and sweep.
    // Each call waits only for what the same sweeps run one after the other
    // would have done before it: the units it reads in its sweep, its own run
    // of the sweep before, and that sweep's runs of the units that read it.
    void runSweeps(bool firstForward, std::size_t sweeps, unsigned threads,
                   const std::function<void(std::size_t, std::size_t)>& body) const;

private:
    std::vector<std::vector<std::int32_t>> units_;
    std::vector<std::vector<std::int32_t>> later_;    // forward: the units that read from u
    std::vector<std::vector<std::int32_t>> earlier_;  // forward: the units u reads from
    std::vector<std::int64_t> remainingForward_;      // targets on the longest chain from u to the end, forward
    std::vector<std::int64_t> remainingBackward_;     // the same going back
};

} // namespace corvane
