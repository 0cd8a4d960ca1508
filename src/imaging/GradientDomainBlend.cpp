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

namespace {

float dot(const std::vector<float>& a, const std::vector<float>& b) {
    float s = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

} // namespace

void gradientDomainBlend(std::int64_t width, std::int64_t height, std::vector<float>& rgb, const HoleFlags& hole,
                         const std::vector<std::int32_t>& nnf, unsigned threads) {
    const std::size_t n = static_cast<std::size_t>(width * height);
    if (width < 0 || height < 0 || rgb.size() != n * 3 || hole.size() != n || nnf.size() != n)
        throw std::invalid_argument("blend buffers do not match the level size");

    std::vector<std::int64_t> freePixels;
    std::vector<std::int32_t> position(n, -1);
    for (std::size_t p = 0; p < n; ++p)
        if (hole[p] && nnf[p] >= 0) {
            position[p] = static_cast<std::int32_t>(freePixels.size());
            freePixels.push_back(static_cast<std::int64_t>(p));
        }
    const std::size_t count = freePixels.size();
    if (count == 0) return;

    // Left, right, up, down.
    const std::array<std::int64_t, 4> ox{-1, 1, 0, 0}, oy{0, 0, -1, 1};
    std::vector<float> neighbours(count, 0.0f), rhs(count * 3, 0.0f);
    std::vector<std::array<std::int32_t, 4>> slots(count, {-1, -1, -1, -1});
    auto colour = [&](std::int64_t p, std::size_t c) { return rgb[static_cast<std::size_t>(p) * 3 + c]; };
    // The colour difference a step d away from pixel p, 0 where the step leaves the image.
    auto step = [&](std::int64_t p, std::size_t d, std::int64_t sign, std::size_t c) {
        std::int64_t x = p % width + sign * ox[d], y = p / width + sign * oy[d];
        if (x < 0 || y < 0 || x >= width || y >= height) return 0.0f;
        return colour(p, c) - colour(y * width + x, c);
    };
    for (std::size_t k = 0; k < count; ++k) {
        std::int64_t e = freePixels[k], ex = e % width, ey = e / width, f = nnf[static_cast<std::size_t>(e)];
        for (std::size_t d = 0; d < 4; ++d) {
            std::int64_t x = ex + ox[d], y = ey + oy[d];
            if (x < 0 || y < 0 || x >= width || y >= height) continue;
            std::int64_t o = y * width + x;
            neighbours[k] += 1.0f;
            std::int32_t slot = position[static_cast<std::size_t>(o)];
            for (std::size_t c = 0; c < 3; ++c) {
                float g = step(f, d, 1, c);  // colour(f) - colour(f + d)
                if (slot < 0) {
                    rhs[k * 3 + c] += g + colour(o, c);
                } else {
                    // The gradient between e and o as seen in o's source: colour(f_o - d) - colour(f_o).
                    float seenFromO = -step(nnf[static_cast<std::size_t>(o)], d, -1, c);
                    rhs[k * 3 + c] += 0.5f * (g + seenFromO);
                }
            }
            if (slot >= 0) slots[k][d] = slot;
        }
    }

    const std::int64_t cap = gradientBlendIterationCap(static_cast<std::int64_t>(count));
    // The three channels are independent systems with the same matrix: each is
    // solved on its own thread, with its own vectors, in the same order of
    // operations as alone, and writes only its own channel.
    auto solve = [&](std::size_t c) {
        std::vector<float> x(count), b(count), r(count), p(count), q(count);
        auto apply = [&](const std::vector<float>& v, std::vector<float>& out) {
            for (std::size_t k = 0; k < count; ++k) {
                float s = neighbours[k] * v[k];
                for (std::int32_t slot : slots[k])
                    if (slot >= 0) s -= v[static_cast<std::size_t>(slot)];
                out[k] = s;
            }
        };
        for (std::size_t k = 0; k < count; ++k) {
            x[k] = colour(freePixels[k], c);
            b[k] = rhs[k * 3 + c];
        }
        apply(x, q);
        for (std::size_t k = 0; k < count; ++k) r[k] = b[k] - q[k];
        float rr = dot(r, r);
        const float threshold = std::max(rr * 1e-8f, 1e-7f);
        if (rr > threshold) {
            p = r;
            for (std::int64_t iteration = 0;;) {
                apply(p, q);
                float pq = dot(p, q);
                if (!(pq > 0.0f)) break;
                float alpha = rr / pq;
                for (std::size_t k = 0; k < count; ++k) {
                    x[k] += alpha * p[k];
                    r[k] -= alpha * q[k];
                }
                float rrNew = dot(r, r);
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
