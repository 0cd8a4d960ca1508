#include "imaging/InpaintMask.hpp"

#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace corvane {

namespace {

void requireFlags(const HoleFlags& hole, std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0 || hole.size() != static_cast<std::size_t>(width * height))
        throw std::invalid_argument("hole flags do not match the mask size");
}

} // namespace

bool InpaintMask::hasHole() const {
    return std::any_of(hole.begin(), hole.end(), [](std::uint8_t f) { return f != 0; });
}

InpaintMask InpaintMask::crop(const PixelRect& rect) const {
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x + std::int64_t(rect.width) > width ||
        rect.y + std::int64_t(rect.height) > height)
        throw std::invalid_argument("mask crop lies outside the mask");
    InpaintMask out{rect.width, rect.height, HoleFlags(static_cast<std::size_t>(rect.width) * rect.height)};
    for (int i = 0; i < rect.height; ++i) {
        auto from = hole.begin() + static_cast<std::ptrdiff_t>((rect.y + i) * width + rect.x);
        std::copy(from, from + rect.width, out.hole.begin() + static_cast<std::ptrdiff_t>(i) * rect.width);
    }
    return out;
}

InpaintMask InpaintMask::fromRects(std::int64_t width, std::int64_t height, const std::vector<Rect>& rects,
                                   std::int64_t padding) {
    if (width < 0 || height < 0) throw std::invalid_argument("mask size is negative");
    InpaintMask mask{width, height, HoleFlags(static_cast<std::size_t>(width * height), 0)};
    const double pad = static_cast<double>(padding);
    for (const Rect& r : rects) {
        if (std::isnan(r.minX) || std::isnan(r.maxX) || std::isnan(r.minY) || std::isnan(r.maxY)) continue;
        double minX = std::min(r.minX, r.maxX), maxX = std::max(r.minX, r.maxX);
        double minY = std::min(r.minY, r.maxY), maxY = std::max(r.minY, r.maxY);
        // Clamped while still doubles: a coordinate such as 1e300 has no integer form.
        auto edge = [](double v, double lo, double hi) { return static_cast<std::int64_t>(std::clamp(v, lo, hi)); };
        std::int64_t x0 = edge(std::floor(minX) - pad, 0, double(width));
        std::int64_t y0 = edge(std::floor(minY) - pad, 0, double(height));
        std::int64_t x1 = edge(std::ceil(maxX) + pad, 0, double(width));
        std::int64_t y1 = edge(std::ceil(maxY) + pad, 0, double(height));
        for (std::int64_t y = y0; y < y1; ++y)
            std::fill_n(mask.hole.begin() + static_cast<std::ptrdiff_t>(y * width + x0),
                        std::max<std::int64_t>(x1 - x0, 0), std::uint8_t{1});
    }
    return mask;
}

std::vector<PixelRect> holeComponents(std::int64_t width, std::int64_t height, const HoleFlags& hole) {
    requireFlags(hole, width, height);
    std::vector<PixelRect> regions;
    std::vector<std::uint8_t> visited(hole.size(), 0);
    std::vector<std::int64_t> stack;
    for (std::int64_t start = 0; start < width * height; ++start) {
        if (!hole[start] || visited[start]) continue;
        std::int64_t minX = width, minY = height, maxX = -1, maxY = -1;
        visited[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            std::int64_t p = stack.back();
            stack.pop_back();
            std::int64_t x = p % width, y = p / width;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
            auto visit = [&](std::int64_t q) {
                if (hole[q] && !visited[q]) {
                    visited[q] = 1;
                    stack.push_back(q);
                }
            };
            if (x > 0) visit(p - 1);
            if (x + 1 < width) visit(p + 1);
            if (y > 0) visit(p - width);
            if (y + 1 < height) visit(p + width);
        }
        regions.push_back({int(minX), int(minY), int(maxX - minX + 1), int(maxY - minY + 1)});
    }
    return regions;
}

HoleFlags dilateMask(const HoleFlags& hole, std::int64_t width, std::int64_t height, std::int64_t radius) {
    requireFlags(hole, width, height);
    if (radius < 0) throw std::invalid_argument("dilation radius is negative");
    if (radius == 0 || hole.empty()) return hole;
    // A window wider than the image counts the same as one exactly as wide.
    const std::int64_t r = std::min(radius, std::max(width, height));
    // One running window count along a line of n flags, `stride` apart.
    auto pass = [r](const std::uint8_t* in, std::uint8_t* out, std::int64_t n, std::int64_t stride) {
        std::int64_t count = 0;
        for (std::int64_t k = 0; k <= std::min(n - 1, r); ++k) count += in[k * stride];
        for (std::int64_t k = 0; k < n; ++k) {
            out[k * stride] = count > 0;
            if (k - r >= 0) count -= in[(k - r) * stride];
            if (k + r + 1 < n) count += in[(k + r + 1) * stride];
        }
    };
    // Rows, then blocks of columns, side by side: every output flag is
    // counted by itself, so the split never changes a result.
    HoleFlags across(hole.size()), result(hole.size());
    const unsigned threads = hole.size() >= (1u << 18) ? 0 : 1;
    parallelChunks(static_cast<std::size_t>(height), 64, threads, [&](std::size_t begin, std::size_t end) {
        for (std::int64_t y = static_cast<std::int64_t>(begin); y < static_cast<std::int64_t>(end); ++y)
            pass(hole.data() + y * width, across.data() + y * width, width, 1);
    });
    // The same running counts down the columns of a block at once, a row at
    // a time, so that memory is read in order.
    constexpr std::size_t kBlock = 512;
    parallelChunks(static_cast<std::size_t>(width), kBlock, threads, [&](std::size_t first, std::size_t last) {
        const std::int64_t x0 = static_cast<std::int64_t>(first), x1 = static_cast<std::int64_t>(last);
        std::vector<std::int64_t> count(last - first, 0);
        auto addRow = [&](std::int64_t y, std::int64_t sign) {
            const std::uint8_t* row = across.data() + y * width;
            for (std::int64_t x = x0; x < x1; ++x) count[static_cast<std::size_t>(x - x0)] += sign * row[x];
        };
        for (std::int64_t k = 0; k <= std::min(height - 1, r); ++k) addRow(k, 1);
        for (std::int64_t y = 0; y < height; ++y) {
            std::uint8_t* out = result.data() + y * width;
            for (std::int64_t x = x0; x < x1; ++x) out[x] = count[static_cast<std::size_t>(x - x0)] > 0;
            if (y - r >= 0) addRow(y - r, -1);
            if (y + r + 1 < height) addRow(y + r + 1, 1);
        }
    });
    return result;
}

} // namespace corvane
