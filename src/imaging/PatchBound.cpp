/*
 * Computes a lower bound on the colour distance of two patches, with one kernel for each supported
 * instruction set. A kernel goes row by row, shrinks each channel difference by one step, squares
 * it and adds the row to a float sum until the limit is reached. The vector kernels load eight
 * pixels whatever the span and clear the surplus with a shared mask table, while the plain loop
 * reads only the span. Callers get the chosen kernel as a function pointer.
 */
#include "imaging/PatchBound.hpp"

#include <algorithm>
#include <cstdlib>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace corvane::patchbound {

namespace {

// Lane masks for rows of 1 to 8 pixels of four 16-bit values: all ones for the
// first three values of the pixels inside the row, zeros for the rest.
struct LaneMasks {
    // Indexed by span, then by value, with 4 values a pixel: span 2 keeps lanes 0 to 2 and 4 to 6.
    // A row is 64 bytes, so the alignment holds for every row and for the aligned loads at 16-byte
    // and 32-byte offsets within it.
    alignas(32) std::uint16_t lanes[9][32];
    LaneMasks() {
        for (int span = 0; span <= 8; ++span)
            for (int j = 0; j < 32; ++j) lanes[span][j] = (j % 4 != 3 && j / 4 < span) ? 0xFFFF : 0;
    }
};
const LaneMasks kMasks;

#if defined(__SSE2__)
float boundSse2(const std::uint16_t* a, const std::uint16_t* b, std::int64_t stride, std::int64_t span,
                std::int64_t rows, float stop) {
    // Two pixels a register; the lanes of pixels past `span` and of the fourth value are cleared.
    __m128i masks[4];
    for (int k = 0; k < 4; ++k) masks[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(kMasks.lanes[span] + 8 * k));
    const __m128i one = _mm_set1_epi16(1);
    float sum = 0.0f;
    for (std::int64_t row = 0; row < rows; ++row, a += stride, b += stride) {
        __m128i total = _mm_setzero_si128();
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 8 * k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 8 * k));
            // Of the two saturating subtractions one is 0, so their OR is the absolute difference.
            // Taking off one step saturates too: 100 against 103 gives 3, then 2, and equal values
            // stay at 0.
            const __m128i d = _mm_and_si128(_mm_subs_epu16(_mm_or_si128(_mm_subs_epu16(x, y), _mm_subs_epu16(y, x)), one), masks[k]);
            // The multiply treats lanes as signed, which holds because a difference of steps is at
            // most 16383. Over the four registers a lane gathers at most 8 squares of 16382, or
            // 2146959392, just under the signed 32-bit limit.
            total = _mm_add_epi32(total, _mm_madd_epi16(d, d));
        }
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
        // Converted before adding, because the four lanes together can exceed 32 bits.
        sum += static_cast<float>(lanes[0]) + static_cast<float>(lanes[1]) + static_cast<float>(lanes[2]) +
               static_cast<float>(lanes[3]);
        // No row can lower the sum, so once it reaches the limit the remaining rows cannot change
        // the verdict.
        if (sum >= stop) break;
    }
    return sum;
}

// Four pixels a register.
__attribute__((target("avx2"))) float boundAvx2(const std::uint16_t* a, const std::uint16_t* b, std::int64_t stride,
                                                std::int64_t span, std::int64_t rows, float stop) {
    // The low mask covers pixels 0 to 3 and the high one 4 to 7: at span 5 the high mask keeps
    // only pixel 4.
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMasks.lanes[span]));
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kMasks.lanes[span] + 16));
    const __m256i one = _mm256_set1_epi16(1);
    float sum = 0.0f;
    for (std::int64_t row = 0; row < rows; ++row, a += stride, b += stride) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 16));
        const __m256i d0 = _mm256_and_si256(
            _mm256_subs_epu16(_mm256_or_si256(_mm256_subs_epu16(x0, y0), _mm256_subs_epu16(y0, x0)), one), low);
        const __m256i d1 = _mm256_and_si256(
            _mm256_subs_epu16(_mm256_or_si256(_mm256_subs_epu16(x1, y1), _mm256_subs_epu16(y1, x1)), one), high);
        // Each lane at most 4 squares of 16382: inside 32 bits.
        const __m256 squares = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_madd_epi16(d0, d0), _mm256_madd_epi16(d1, d1)));
        // Folds eight lanes to four, then two, then one.
        __m128 half = _mm_add_ps(_mm256_castps256_ps128(squares), _mm256_extractf128_ps(squares, 1));
        half = _mm_add_ps(half, _mm_movehl_ps(half, half));
        half = _mm_add_ss(half, _mm_shuffle_ps(half, half, 1));
        sum += _mm_cvtss_f32(half);
        if (sum >= stop) break;
    }
    return sum;
}

Kernel pickKernel() {
    // The choice is made at run time because AVX2 instructions fault on a processor without them;
    // only boundAvx2 is compiled for that target.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? boundAvx2 : boundSse2;
}
#else
float boundPlain(const std::uint16_t* a, const std::uint16_t* b, std::int64_t stride, std::int64_t span,
                 std::int64_t rows, float stop) {
    float sum = 0.0f;
    for (std::int64_t row = 0; row < rows; ++row, a += stride, b += stride) {
        std::int64_t total = 0;
        for (std::int64_t i = 0; i < span; ++i)
            for (std::int64_t c = 0; c < 3; ++c) {
                // Widened to signed 64 bits before subtracting, so the difference can be negative.
                // Equal values give -1 after the step is taken off, which the maximum lifts to 0.
                const std::int64_t d = std::max<std::int64_t>(std::abs(std::int64_t{a[i * 4 + c]} - b[i * 4 + c]) - 1, 0);
                total += d * d;
            }
        sum += static_cast<float>(total);
        if (sum >= stop) break;
    }
    return sum;
}

Kernel pickKernel() { return boundPlain; }
#endif

} // namespace

Kernel kernel() {
    // Initialised once, on the first call, even when several threads arrive together.
    static const Kernel chosen = pickKernel();
    return chosen;
}

} // namespace corvane::patchbound
