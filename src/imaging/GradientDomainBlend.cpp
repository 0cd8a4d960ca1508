#include "imaging/GradientDomainBlend.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace corvane {

std::int64_t gradientBlendIterationCap(std::int64_t freePixels) {
    auto cap = static_cast<std::int64_t>(std::floor(4.0 * std::sqrt(static_cast<double>(freePixels)))) + 50;
    return std::min<std::int64_t>(cap, 2000);
}

void gradientDomainBlend(std::int64_t width, std::int64_t height, std::vector<float>& rgb, const HoleFlags& hole,
                         const std::vector<std::int32_t>& nnf, unsigned threads) {
    const std::size_t n = static_cast<std::size_t>(width * height);
    if (width < 0 || height < 0 || rgb.size() != n * 3 || hole.size() != n || nnf.size() != n)
        throw std::invalid_argument("blend buffers do not match the level size");

    // Runs body(begin, end) over [0, total) in chunks; every element is worked
    // out by itself, so the split never changes a result.
    auto chunked = [threads](std::size_t total, std::size_t grain, auto&& body) {
        const std::size_t chunks = (total + grain - 1) / grain;
        if (chunks <= 1 || threads == 1) {
            body(std::size_t{0}, total);
            return;
        }
        ThreadPool::shared().parallelFor(
            chunks, [&](std::size_t i) { body(i * grain, std::min(total, (i + 1) * grain)); }, threads);
    };

    // The free pixels in row-major order: counted per band of rows, then listed.
    const std::size_t bandRows = 64, bands = static_cast<std::size_t>((height + 63) / 64);
    std::vector<std::size_t> firstOfBand(bands + 1, 0);
    auto isFree = [&](std::size_t p) { return hole[p] && nnf[p] >= 0; };
    chunked(bands, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t found = 0;
            for (std::size_t p = band * bandRows * static_cast<std::size_t>(width),
                             stop = std::min(n, (band + 1) * bandRows * static_cast<std::size_t>(width));
                 p < stop; ++p)
                found += isFree(p);
            firstOfBand[band + 1] = found;
        }
    });
    for (std::size_t band = 0; band < bands; ++band) firstOfBand[band + 1] += firstOfBand[band];
    const std::size_t count = firstOfBand[bands];
    if (count == 0) return;
    std::vector<std::int64_t> freePixels(count);
    std::vector<std::int32_t> position(n);
    chunked(bands, 1, [&](std::size_t begin, std::size_t end) {
        for (std::size_t band = begin; band < end; ++band) {
            std::size_t next = firstOfBand[band];
            for (std::size_t p = band * bandRows * static_cast<std::size_t>(width),
                             stop = std::min(n, (band + 1) * bandRows * static_cast<std::size_t>(width));
                 p < stop; ++p) {
                if (!isFree(p)) {
                    position[p] = -1;
                    continue;
                }
                position[p] = static_cast<std::int32_t>(next);
                freePixels[next++] = static_cast<std::int64_t>(p);
            }
        }
    });

    // Left, right, up, down.
    const std::array<std::int64_t, 4> ox{-1, 1, 0, 0}, oy{0, 0, -1, 1};
    std::vector<float> neighbours(count, 0.0f), rhs(count * 3, 0.0f);
    std::vector<std::array<std::int32_t, 4>> slots(count, {-1, -1, -1, -1});
    auto colour = [&](std::int64_t p, std::size_t c) { return rgb[static_cast<std::size_t>(p) * 3 + c]; };
    // The colour difference a step d away from pixel (x, y), 0 where the step leaves the image.
    auto step = [&](std::int64_t x, std::int64_t y, std::size_t d, std::int64_t sign, std::size_t c) {
        std::int64_t sx = x + sign * ox[d], sy = y + sign * oy[d];
        if (sx < 0 || sy < 0 || sx >= width || sy >= height) return 0.0f;
        return colour(y * width + x, c) - colour(sy * width + sx, c);
    };
    chunked(count, 4096, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            std::int64_t e = freePixels[k], ex = e % width, ey = e / width, f = nnf[static_cast<std::size_t>(e)];
            const std::int64_t fx = f % width, fy = f / width;
            for (std::size_t d = 0; d < 4; ++d) {
                std::int64_t x = ex + ox[d], y = ey + oy[d];
                if (x < 0 || y < 0 || x >= width || y >= height) continue;
                std::int64_t o = y * width + x;
                neighbours[k] += 1.0f;
                std::int32_t slot = position[static_cast<std::size_t>(o)];
                const std::int64_t fo = slot < 0 ? 0 : nnf[static_cast<std::size_t>(o)];
                for (std::size_t c = 0; c < 3; ++c) {
                    float g = step(fx, fy, d, 1, c);  // colour(f) - colour(f + d)
                    if (slot < 0) {
                        rhs[k * 3 + c] += g + colour(o, c);
                    } else {
                        // The gradient between e and o as seen in o's source: colour(f_o - d) - colour(f_o).
                        float seenFromO = -step(fo % width, fo / width, d, -1, c);
                        rhs[k * 3 + c] += 0.5f * (g + seenFromO);
                    }
                }
                if (slot >= 0) slots[k][d] = slot;
            }
        }
    });

    const std::int64_t cap = gradientBlendIterationCap(static_cast<std::int64_t>(count));
    // A slot without a free neighbour points at one extra entry that is always
    // 0: subtracting it leaves a sum as it is, so every slot can be read
    // without a test.
    const std::int32_t none = static_cast<std::int32_t>(count);
    for (std::array<std::int32_t, 4>& s : slots)
        for (std::int32_t& slot : s)
            if (slot < 0) slot = none;
    // The three channels are independent systems with the same matrix: each is
    // solved on its own thread, with its own vectors, in the same order of
    // operations as alone, and writes only its own channel. The passes over
    // the vectors are fused, each product and sum still in the order of the
    // textbook steps: a dot product adds its terms from first to last.
    auto solve = [&](std::size_t c) {
        std::vector<float> x(count), b(count), r(count), p(count + 1, 0.0f), q(count);
        // out = A v, and returns v . (A v).
        auto apply = [&](const std::vector<float>& v, std::vector<float>& out) {
            float dotted = 0.0f;
            for (std::size_t k = 0; k < count; ++k) {
                const std::array<std::int32_t, 4>& s = slots[k];
                float sum = neighbours[k] * v[k];
                sum -= v[static_cast<std::size_t>(s[0])];
                sum -= v[static_cast<std::size_t>(s[1])];
                sum -= v[static_cast<std::size_t>(s[2])];
                sum -= v[static_cast<std::size_t>(s[3])];
                out[k] = sum;
                dotted += v[k] * sum;
            }
            return dotted;
        };
        for (std::size_t k = 0; k < count; ++k) {
            p[k] = colour(freePixels[k], c);
            b[k] = rhs[k * 3 + c];
        }
        apply(p, q);  // A x, with x held in p for the sentinel
        float rr = 0.0f;
        for (std::size_t k = 0; k < count; ++k) {
            x[k] = p[k];
            r[k] = b[k] - q[k];
            rr += r[k] * r[k];
        }
        const float threshold = std::max(rr * 1e-8f, 1e-7f);
        if (rr > threshold) {
            for (std::size_t k = 0; k < count; ++k) p[k] = r[k];
            for (std::int64_t iteration = 0;;) {
                float pq = apply(p, q);
                if (!(pq > 0.0f)) break;
                float alpha = rr / pq;
                float rrNew = 0.0f;
                for (std::size_t k = 0; k < count; ++k) {
                    x[k] += alpha * p[k];
                    r[k] -= alpha * q[k];
                    rrNew += r[k] * r[k];
                }
                float beta = rrNew / rr;
                for (std::size_t k = 0; k < count; ++k) p[k] = r[k] + beta * p[k];
                ++iteration;
                if (!(iteration < cap && rrNew > threshold)) break;
                rr = rrNew;
            }
        }
        for (std::size_t k = 0; k < count; ++k)
            rgb[static_cast<std::size_t>(freePixels[k]) * 3 + c] = std::clamp(x[k], 0.0f, 1.0f);
    };
    if (threads == 1 || count < 4096) {
        for (std::size_t c = 0; c < 3; ++c) solve(c);
    } else {
        ThreadPool::shared().parallelFor(3, solve, threads);
    }
}

} // namespace corvane
