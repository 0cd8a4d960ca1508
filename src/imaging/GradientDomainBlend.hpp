#pragma once
#include "imaging/InpaintMask.hpp"

#include <cstdint>
#include <vector>

namespace corvane {

// Re-solves the matched hole pixels (hole flag set and nnf >= 0) so that they
// keep the gradients of their matched source texture but join the known
// pixels around them without a step: a 4-neighbour Poisson equation per
// channel with the known pixels as boundary values, solved by conjugate
// gradients and clamped to 0..1. Only those pixels change. `nnf` holds, per
// pixel, the index of its matched source pixel or -1. `threads` caps the
// threads used (0: all); the result does not depend on it.
void gradientDomainBlend(std::int64_t width, std::int64_t height, std::vector<float>& rgb, const HoleFlags& hole,
                         const std::vector<std::int32_t>& nnf, unsigned threads = 0);

// The most conjugate-gradient iterations one channel gets for n free pixels.
std::int64_t gradientBlendIterationCap(std::int64_t freePixels);

} // namespace corvane
