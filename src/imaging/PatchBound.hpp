#pragma once
#include <cstdint>

namespace corvane {

// A lower bound of the hole filler's patch distance, from both patches'
// colours in whole steps of 1/kSteps: half the bytes of the colours, so that
// a pyramid level's source patches mostly stay in the processor's caches where
// the colours would not, and exact integer differences and squares. The
// search rules a candidate out when the bound reaches its limit over
// (1 - 1e-4): the margin covers the rounding of the bound's float sums and of
// the distance's, so what the bound rules out could never have won.
namespace patchbound {

// Small enough that the squares of a patch row stay far inside 32-bit integers.
constexpr double kSteps = 16383.0;
// Patch rows of up to 8 pixels fit the bound's registers.
constexpr std::int64_t kMaxRadius = 3;
// One step squared, in the distance's units.
constexpr float kStepUnit = static_cast<float>(1.0 / (kSteps * kSteps));
// A bound at least limit * kMargin rules a candidate out.
constexpr float kMargin = 1.0f / (1.0f - 1e-4f);

// A colour in 0..1 in steps, rounded half up (the product is exact in double,
// so the step lies within half a step of the colour).
inline std::uint16_t toSteps(float v) { return static_cast<std::uint16_t>(static_cast<double>(v) * kSteps + 0.5); }

// The bound in steps squared over `rows` rows of `span` (at most 8) pixels of
// four values, of which the fourth never counts: target values `a` and source
// values `b`, `stride` values from one row to the next, each row readable for
// 8 pixels. Per channel the difference counts one step less (each side lies
// within half a step of its colour), never below 0. Rows are added until the
// sum reaches `stop`; any order of the additions gives a valid bound.
using Kernel = float (*)(const std::uint16_t* a, const std::uint16_t* b, std::int64_t stride, std::int64_t span,
                         std::int64_t rows, float stop);

// The fastest kernel this processor runs (they differ only in the order of the float sums).
Kernel kernel();

} // namespace patchbound
} // namespace corvane
