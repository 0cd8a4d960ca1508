#include "imaging/GradientDomainBlend.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace corvane {

namespace {

// Four floats worked on at once; lane-wise arithmetic is plain float arithmetic.
typedef float Quad __attribute__((vector_size(16)));

Quad load(const float* p) {
    Quad q;
    std::memcpy(&q, p, sizeof q);
    return q;
}

void store(float* p, Quad q) { std::memcpy(p, &q, sizeof q); }

Quad splat(float v) { return Quad{v, v, v, v}; }

// Every dot product adds its terms in one fixed order: the entries fall into
// blocks of this size, sixteen running sums inside a block take every
// sixteenth term, and the block sums are added in block order. The blocks do
// not depend on the number of threads, so neither does any result, and the
// independent running sums keep the additions from waiting on one another.
constexpr std::size_t kSumBlock = 2048;
constexpr std::size_t kRunningSums = 16;
static_assert(kSumBlock % kRunningSums == 0);

// Systems of fewer blocks are solved by the calling thread alone, in the same
// order of operations: there the pool would cost more than it saves.
constexpr std::size_t kParallelBlocks = 4;

// An array left uninitialised, so that the threads that fill it are the ones
// that first touch its pages.
template <class T> std::unique_ptr<T[]> uninitialised(std::size_t n) { return std::unique_ptr<T[]>(new T[n]); }

// A run of free pixels, consecutive in the list of free pixels, whose matrix
// rows have one form: the same neighbour count and the same free neighbours.
// Its left and right neighbours are then the entries just before and after
// each one, and its neighbours up and down, where free, are consecutive
// entries from `up` and `down` on.
struct Piece {
    enum : std::uint8_t { left = 1, right = 2, above = 4, below = 8 };
    std::uint32_t first = 0, length = 0, up = 0, down = 0;
    float neighbours = 0;  // how many of the four neighbours lie inside the image
    std::uint8_t form = 0;
};

// The element-wise loops, written once and compiled for the base instruction
// set and, where the processor has it, for AVX2 (eight lanes instead of
// four). AVX2 brings no fused multiply-add, so both give the same bits.
struct Kernels {
    // out[i] = (A v)[first + i] over a piece, one function per form.
    std::array<void (*)(const float* v, float* out, const Piece& piece), 16> product;
    void (*advance)(float* x, const float* p, float alpha, std::size_t length);    // x += alpha p
    void (*direction)(float* p, const float* r, float beta, std::size_t length);  // p = r + beta p
};

// The neighbour count times the entry minus the free neighbours left, right,
// up and down, in that order.
template <unsigned kForm>
[[gnu::always_inline]] inline void productLoop(const float* v, float* __restrict out, const Piece& piece) {
    const float* at = v + piece.first;
    const float* up = v + piece.up;
    const float* down = v + piece.down;
    for (std::size_t i = 0; i < piece.length; ++i) {
        float sum = piece.neighbours * at[i];
        if constexpr ((kForm & Piece::left) != 0) sum -= (at - 1)[i];
        if constexpr ((kForm & Piece::right) != 0) sum -= (at + 1)[i];
        if constexpr ((kForm & Piece::above) != 0) sum -= up[i];
        if constexpr ((kForm & Piece::below) != 0) sum -= down[i];
        out[i] = sum;
    }
}

[[gnu::always_inline]] inline void advanceLoop(float* __restrict x, const float* p, float alpha, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) x[i] += alpha * p[i];
}

[[gnu::always_inline]] inline void directionLoop(float* __restrict p, const float* r, float beta, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) p[i] = r[i] + beta * p[i];
}

template <unsigned kForm> void product(const float* v, float* out, const Piece& piece) {
    productLoop<kForm>(v, out, piece);
}
void advance(float* x, const float* p, float alpha, std::size_t length) { advanceLoop(x, p, alpha, length); }
void direction(float* p, const float* r, float beta, std::size_t length) { directionLoop(p, r, beta, length); }

template <std::size_t... kForms> constexpr Kernels baseKernels(std::index_sequence<kForms...>) {
    return {{&product<kForms>...}, &advance, &direction};
}

#if defined(__x86_64__) || defined(__i386__)
template <unsigned kForm>
__attribute__((target("avx2"))) void productAvx2(const float* v, float* out, const Piece& piece) {
    productLoop<kForm>(v, out, piece);
}
__attribute__((target("avx2"))) void advanceAvx2(float* x, const float* p, float alpha, std::size_t length) {
    advanceLoop(x, p, alpha, length);
}
__attribute__((target("avx2"))) void directionAvx2(float* p, const float* r, float beta, std::size_t length) {
    directionLoop(p, r, beta, length);
}

template <std::size_t... kForms> constexpr Kernels avx2Kernels(std::index_sequence<kForms...>) {
    return {{&productAvx2<kForms>...}, &advanceAvx2, &directionAvx2};
}
#endif

const Kernels& pickKernels() {
    static constexpr Kernels base = baseKernels(std::make_index_sequence<16>{});
#if defined(__x86_64__) || defined(__i386__)
    static constexpr Kernels avx2 = avx2Kernels(std::make_index_sequence<16>{});
    static const Kernels* picked = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? &avx2 : &base;
    }();
    return *picked;
#else
    return base;
#endif
}

// Conjugate gradients on the three channel systems, which share one matrix:
// each channel has its own step sizes and its own stop test, and a channel
// that has stopped is left alone from then on.
//
// Every pass over the vectors is cut into the blocks of the dot products, and
// the passes form one sequence of phases. The blocks are dealt out in equal
// runs, one run per worker, so that a worker keeps meeting the same entries
// in its own cache; a worker done with its run takes blocks left in the
// others'. The worker that finishes a phase's last block adds the block sums,
// works out the step sizes and stop tests, and opens the next phase. No
// worker waits for another one to arrive, so any number of them, the calling
// thread alone included, gives the same result.
class ChannelSystems {
public:
    // Per channel, over the free pixels (padded with zeros to a whole number
    // of running sums): x starts at the matched colours; r holds the
    // right-hand sides until the first phase turns it into the first residual.
    std::array<std::unique_ptr<float[]>, 3> x, r;
    // The matrix, piece by piece; no piece crosses a block.
    std::vector<std::vector<Piece>> pieces;

    ChannelSystems(std::size_t count, std::int64_t cap)
        : pieces((count + kSumBlock - 1) / kSumBlock), cap_(cap), count_(count),
          padded_((count + kRunningSums - 1) / kRunningSums * kRunningSums), blocks_(pieces.size()), sums_(blocks_) {
        for (std::size_t c = 0; c < 3; ++c) {
            x[c] = uninitialised<float>(padded_);
            r[c] = uninitialised<float>(padded_);
            p_[c] = uninitialised<float>(padded_);
            for (std::size_t k = count_; k < padded_; ++k) x[c][k] = r[c][k] = 0.0f;
        }
    }

    void solve(unsigned threads) {
        if (count_ == 0) return;
        const std::size_t most = threads == 0 ? ThreadPool::shared().threadCount() + 1 : threads;
        const std::size_t workers = blocks_ < kParallelBlocks ? 1 : std::min(blocks_, most);
        runCount_ = workers;
        runs_ = std::make_unique<Run[]>(workers);
        for (std::size_t i = 0; i < workers; ++i) {
            runs_[i].first = blocks_ * i / workers;
            runs_[i].size = blocks_ * (i + 1) / workers - runs_[i].first;
        }
        if (workers == 1) {
            work(0);
            return;
        }
        ThreadPool::shared().parallelFor(workers, [this](std::size_t i) { work(i); }, threads);
    }

private:
    enum class Step { residual, apply, update, direction };

    // A worker's run of blocks. `next` holds the phase in its high 32 bits and
    // the run's next unclaimed block in that phase in its low ones, so that a
    // claim is one compare-and-swap and a claim from a phase already over
    // fails.
    struct alignas(64) Run {
        std::size_t first = 0, size = 0;
        std::atomic<std::uint64_t> next{0};
    };

    const Kernels& kernels_ = pickKernels();
    const std::int64_t cap_;
    const std::size_t count_, padded_, blocks_;
    std::array<std::unique_ptr<float[]>, 3> p_;
    std::vector<std::array<float, 3>> sums_;
    std::unique_ptr<Run[]> runs_;
    std::size_t runCount_ = 0;

    // The phase in progress and its parameters: written only while no block
    // runs, by the worker that opens the phase, before it opens it.
    Step step_ = Step::residual;
    std::array<float, 3> alpha_{}, beta_{}, rr_{}, threshold_{};
    std::array<bool, 3> active_{};
    std::array<std::int64_t, 3> iterations_{};

    // Apart from one another: waiting workers read open_ and done_ while
    // working ones count finished blocks.
    alignas(64) std::atomic<std::uint64_t> finished_{0};
    alignas(64) std::atomic<std::uint64_t> open_{0};
    std::atomic<bool> done_{false};

    // Claims the next block of `run` in `phase`, if one is left.
    static bool claim(Run& run, std::uint64_t phase, std::size_t& block) {
        std::uint64_t seen = run.next.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t seenPhase = seen >> 32;
            if (seenPhase > phase) return false;
            const std::uint64_t index = seenPhase == phase ? seen & 0xFFFFFFFFu : 0;
            if (index >= run.size) return false;
            if (run.next.compare_exchange_weak(seen, phase << 32 | (index + 1), std::memory_order_relaxed)) {
                block = run.first + static_cast<std::size_t>(index);
                return true;
            }
        }
    }

    void work(std::size_t home) {
        // A block's matrix products, per channel.
        std::vector<float> product(3 * kSumBlock);
        std::uint64_t phase = 0;
        for (;;) {
            for (unsigned spins = 0; open_.load(std::memory_order_acquire) < phase; ++spins) {
                if (done_.load(std::memory_order_acquire)) return;
                if (spins < 4096) cpuRelax();
                else std::this_thread::yield();
            }
            // Phases may have passed while this worker was elsewhere.
            phase = open_.load(std::memory_order_acquire);
            if (done_.load(std::memory_order_acquire)) return;
            // Its own run first, then the others in turn.
            for (std::size_t j = 0; j < runCount_; ++j) {
                std::size_t block = 0;
                while (claim(runs_[(home + j) % runCount_], phase, block)) {
                    runBlock(block, product.data());
                    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == (phase + 1) * blocks_) {
                        const bool more = closePhase();
                        if (!more) done_.store(true, std::memory_order_release);
                        open_.store(phase + 1, std::memory_order_release);
                        if (!more) return;
                    }
                }
            }
            ++phase;
        }
    }

    // out = A v over a block; entries past the free pixels get 0.
    void applyBlock(std::size_t block, const float* v, float* out) const {
        const std::size_t begin = block * kSumBlock, end = std::min(count_, begin + kSumBlock);
        for (const Piece& piece : pieces[block]) kernels_.product[piece.form](v, out + (piece.first - begin), piece);
        for (std::size_t k = end; k < std::min(padded_, begin + kSumBlock); ++k) out[k - begin] = 0.0f;
    }

    // Sums the terms of entries 0 to length - 1 of a block in the fixed
    // order; term(i) gives those of entries i to i + 3. Running sum j takes
    // the entries j mod 16; then the sums are added pairwise.
    template <class Term> static float sumOf(std::size_t length, Term&& term) {
        Quad s0{}, s1{}, s2{}, s3{};
        for (std::size_t i = 0; i < length; i += kRunningSums) {
            s0 += term(i);
            s1 += term(i + 4);
            s2 += term(i + 8);
            s3 += term(i + 12);
        }
        const Quad lanes = (s0 + s1) + (s2 + s3);
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }

    void runBlock(std::size_t block, float* product) {
        const std::size_t begin = block * kSumBlock, length = std::min(padded_, begin + kSumBlock) - begin;
        for (std::size_t c = 0; c < 3; ++c) {
            if (step_ != Step::residual && !active_[c]) continue;
            float* xs = x[c].get() + begin;
            float* rs = r[c].get() + begin;
            float* ps = p_[c].get() + begin;
            float* ts = product + c * kSumBlock;
            switch (step_) {
            case Step::residual:  // r = b - A x, p = r; r . r
                applyBlock(block, x[c].get(), ts);
                sums_[block][c] = sumOf(length, [&](std::size_t i) {
                    const Quad res = load(rs + i) - load(ts + i);
                    store(rs + i, res);
                    store(ps + i, res);
                    return res * res;
                });
                break;
            case Step::apply:  // p . A p
                applyBlock(block, p_[c].get(), ts);
                sums_[block][c] = sumOf(length, [&](std::size_t i) { return load(ps + i) * load(ts + i); });
                break;
            case Step::update: {  // x += alpha p, r -= alpha A p; r . r
                applyBlock(block, p_[c].get(), ts);
                kernels_.advance(xs, ps, alpha_[c], length);
                const Quad alpha = splat(alpha_[c]);
                sums_[block][c] = sumOf(length, [&](std::size_t i) {
                    const Quad res = load(rs + i) - alpha * load(ts + i);
                    store(rs + i, res);
                    return res * res;
                });
                break;
            }
            case Step::direction:  // p = r + beta p
                kernels_.direction(ps, rs, beta_[c], length);
                break;
            }
        }
    }

    // Runs alone, after every block of the phase: sets up the next phase and
    // tells whether there is one.
    bool closePhase() {
        std::array<float, 3> total{};
        for (const std::array<float, 3>& s : sums_)
            for (std::size_t c = 0; c < 3; ++c) total[c] += s[c];
        bool any = false;
        switch (step_) {
        case Step::residual:
            rr_ = total;
            for (std::size_t c = 0; c < 3; ++c) {
                threshold_[c] = std::max(rr_[c] * 1e-8f, 1e-7f);
                active_[c] = rr_[c] > threshold_[c];
                any = any || active_[c];
            }
            step_ = Step::apply;
            return any;
        case Step::apply:
            for (std::size_t c = 0; c < 3; ++c) {
                if (active_[c] && !(total[c] > 0.0f)) active_[c] = false;
                if (active_[c]) alpha_[c] = rr_[c] / total[c];
                any = any || active_[c];
            }
            step_ = Step::update;
            return any;
        case Step::update:
            for (std::size_t c = 0; c < 3; ++c) {
                if (!active_[c]) continue;
                beta_[c] = total[c] / rr_[c];
                ++iterations_[c];
                active_[c] = iterations_[c] < cap_ && total[c] > threshold_[c];
                rr_[c] = total[c];
                any = any || active_[c];
            }
            step_ = Step::direction;
            return any;
        case Step::direction:
            step_ = Step::apply;
            return true;
        }
        return false;
    }
};

} // namespace

std::int64_t gradientBlendIterationCap(std::int64_t freePixels) {
    auto cap = static_cast<std::int64_t>(std::floor(4.0 * std::sqrt(static_cast<double>(freePixels)))) + 50;
    return std::min<std::int64_t>(cap, 2000);
}

void gradientDomainBlend(std::int64_t width, std::int64_t height, std::vector<float>& rgb, const HoleFlags& hole,
                         const std::vector<std::int32_t>& nnf, unsigned threads) {
    const std::size_t n = static_cast<std::size_t>(width * height);
    if (width < 0 || height < 0 || rgb.size() != n * 3 || hole.size() != n || nnf.size() != n)
        throw std::invalid_argument("blend buffers do not match the level size");

    // Every element of the passes below is worked out by itself, so the split never changes a result.

    // The free pixels as one bit each, with the number of free pixels before
    // every word of 64: a pixel's place in the row-major list of free pixels
    // is then a count of bits, without an index the size of the level. Bands
    // of 64 rows start on a word, so each is worked on by itself.
    const std::size_t words = (n + 63) / 64;
    const std::size_t bandRows = 64, bands = static_cast<std::size_t>((height + 63) / 64);
    const std::size_t bandPixels = bandRows * static_cast<std::size_t>(width);
    std::unique_ptr<std::uint64_t[]> freeBits = uninitialised<std::uint64_t>(words);
    std::unique_ptr<std::uint32_t[]> freeBefore = uninitialised<std::uint32_t>(words);
    std::vector<std::size_t> firstOfBand(bands + 1, 0);
    parallelChunks(bands, 1, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t found = 0;
            for (std::size_t w = band * bandPixels / 64, stop = std::min(words, (band + 1) * bandPixels / 64); w < stop; ++w) {
                std::uint64_t bits = 0;
                for (std::size_t i = 0, p = w * 64; i < 64 && p < n; ++i, ++p)
                    bits |= static_cast<std::uint64_t>(hole[p] && nnf[p] >= 0) << i;
                freeBits[w] = bits;
                found += static_cast<std::size_t>(std::popcount(bits));
            }
            firstOfBand[band + 1] = found;
        }
    });
    for (std::size_t band = 0; band < bands; ++band) firstOfBand[band + 1] += firstOfBand[band];
    const std::size_t count = firstOfBand[bands];
    if (count == 0) return;
    std::unique_ptr<std::uint32_t[]> freePixels = uninitialised<std::uint32_t>(count);
    parallelChunks(bands, 1, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t next = firstOfBand[band];
            for (std::size_t w = band * bandPixels / 64, stop = std::min(words, (band + 1) * bandPixels / 64); w < stop; ++w) {
                freeBefore[w] = static_cast<std::uint32_t>(next);
                for (std::uint64_t bits = freeBits[w]; bits != 0; bits &= bits - 1)
                    freePixels[next++] = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
            }
        }
    });
    auto isFree = [&](std::int64_t o) { return (freeBits[static_cast<std::size_t>(o) / 64] >> (o % 64) & 1) != 0; };
    // The place of free pixel o in the list of free pixels.
    auto position = [&](std::int64_t o) {
        const std::size_t word = static_cast<std::size_t>(o) / 64;
        const std::uint64_t below = (std::uint64_t{1} << (o % 64)) - 1;
        return freeBefore[word] + static_cast<std::uint32_t>(std::popcount(freeBits[word] & below));
    };

    // Left, right, up, down.
    const std::array<std::int64_t, 4> ox{-1, 1, 0, 0}, oy{0, 0, -1, 1}, offset{-1, 1, -width, width};
    ChannelSystems systems(count, gradientBlendIterationCap(static_cast<std::int64_t>(count)));
    auto colour = [&](std::int64_t p, std::size_t c) { return rgb[static_cast<std::size_t>(p) * 3 + c]; };
    // Whether the pixel a step d (sign 1) or -d (sign -1) away from (x, y) lies inside the image.
    auto within = [&](std::int64_t x, std::int64_t y, std::size_t d, std::int64_t sign) {
        const std::int64_t sx = x + sign * ox[d], sy = y + sign * oy[d];
        return sx >= 0 && sy >= 0 && sx < width && sy < height;
    };
    parallelChunks(count, kSumBlock, threads, [&](std::size_t begin, std::size_t end) {
        Piece* piece = nullptr;
        for (std::size_t k = begin; k < end; ++k) {
            const std::int64_t e = freePixels[k], ey = e / width, ex = e - ey * width;
            const std::int64_t f = nnf[static_cast<std::size_t>(e)], fy = f / width, fx = f - fy * width;
            std::uint8_t form = 0;
            unsigned inside = 0;
            std::array<float, 3> rhs{};
            for (std::size_t d = 0; d < 4; ++d) {
                if (!within(ex, ey, d, 1)) continue;
                const std::int64_t o = e + offset[d];
                ++inside;
                // The gradient g = colour(f) - colour(f + d) of e's source, 0 where f + d leaves the image.
                const bool sourceStep = within(fx, fy, d, 1);
                if (!isFree(o)) {
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float g = sourceStep ? colour(f, c) - colour(f + offset[d], c) : 0.0f;
                        rhs[c] += g + colour(o, c);
                    }
                    continue;
                }
                // The gradient between e and o as seen in o's source: colour(f_o - d) - colour(f_o).
                const std::int64_t fo = nnf[static_cast<std::size_t>(o)], foy = fo / width, fox = fo - foy * width;
                const bool otherStep = within(fox, foy, d, -1);
                for (std::size_t c = 0; c < 3; ++c) {
                    const float g = sourceStep ? colour(f, c) - colour(f + offset[d], c) : 0.0f;
                    const float seenFromO = -(otherStep ? colour(fo, c) - colour(fo - offset[d], c) : 0.0f);
                    rhs[c] += 0.5f * (g + seenFromO);
                }
                form |= static_cast<std::uint8_t>(1u << d);
            }
            for (std::size_t c = 0; c < 3; ++c) {
                systems.r[c][k] = rhs[c];
                systems.x[c][k] = colour(e, c);
            }
            // A piece goes on while the pixels are adjacent and keep their
            // form, and ends with its block.
            const bool goesOn = piece && k % kSumBlock != 0 && form == piece->form &&
                                static_cast<float>(inside) == piece->neighbours &&
                                e == static_cast<std::int64_t>(freePixels[k - 1]) + 1;
            if (goesOn) {
                ++piece->length;
                continue;
            }
            Piece next;
            next.first = static_cast<std::uint32_t>(k);
            next.length = 1;
            next.neighbours = static_cast<float>(inside);
            next.form = form;
            if ((form & Piece::above) != 0) next.up = position(e - width);
            if ((form & Piece::below) != 0) next.down = position(e + width);
            std::vector<Piece>& list = systems.pieces[k / kSumBlock];
            list.push_back(next);
            piece = &list.back();
        }
    });

    systems.solve(threads);

    parallelChunks(count, 4096, threads, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k)
            for (std::size_t c = 0; c < 3; ++c)
                rgb[static_cast<std::size_t>(freePixels[k]) * 3 + c] = std::clamp(systems.x[c][k], 0.0f, 1.0f);
    });
}

} // namespace corvane
