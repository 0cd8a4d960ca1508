#include "imaging/InpaintMask.hpp"

#include "imagecore/ThreadPool.hpp"
#include "imagecore/Tile.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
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
    // The regions are the 4-connected groups of the rows' runs of hole pixels:
    // runs on neighbouring rows that share a column belong together. Runs are
    // listed in row-major order, and a group is known by its earliest run,
    // which holds the group's first pixel: listing groups by that run gives
    // them in the order of their first pixel.
    std::vector<std::int32_t> x0, x1, rowOf, parent;
    auto find = [&](std::int32_t r) {
        std::int32_t root = r;
        while (parent[static_cast<std::size_t>(root)] != root) root = parent[static_cast<std::size_t>(root)];
        while (parent[static_cast<std::size_t>(r)] != root) {
            const std::int32_t next = parent[static_cast<std::size_t>(r)];
            parent[static_cast<std::size_t>(r)] = root;
            r = next;
        }
        return root;
    };
    std::size_t previousBegin = 0, previousEnd = 0;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* row = hole.data() + y * width;
        const std::size_t begin = x0.size();
        std::int64_t x = 0;
        while (x < width) {
            // Empty stretches go eight flags at a time.
            for (std::uint64_t word; x + 8 <= width && (std::memcpy(&word, row + x, 8), word == 0);) x += 8;
            while (x < width && !row[x]) ++x;
            if (x == width) break;
            const std::int64_t start = x;
            while (x < width && row[x]) ++x;
            const auto run = static_cast<std::int32_t>(x0.size());
            x0.push_back(static_cast<std::int32_t>(start));
            x1.push_back(static_cast<std::int32_t>(x));
            rowOf.push_back(static_cast<std::int32_t>(y));
            parent.push_back(run);
        }
        // Join each run to the runs above that share a column with it; a run
        // above may reach on into the next run of this row, so the scan of
        // each run starts at the first run above that has not ended before it.
        std::size_t above = previousBegin;
        for (std::size_t r = begin; r < x0.size(); ++r) {
            while (above < previousEnd && x1[above] <= x0[r]) ++above;
            for (std::size_t a = above; a < previousEnd && x0[a] < x1[r]; ++a) {
                const std::int32_t ra = find(static_cast<std::int32_t>(a)), rr = find(static_cast<std::int32_t>(r));
                if (ra != rr) parent[static_cast<std::size_t>(std::max(ra, rr))] = std::min(ra, rr);
            }
        }
        previousBegin = begin;
        previousEnd = x0.size();
    }
    std::vector<PixelRect> regions;
    std::vector<std::int32_t> regionOf(x0.size(), -1);
    for (std::size_t r = 0; r < x0.size(); ++r) {
        const auto root = static_cast<std::size_t>(find(static_cast<std::int32_t>(r)));
        if (regionOf[root] < 0) {
            regionOf[root] = static_cast<std::int32_t>(regions.size());
            regions.push_back({x0[r], rowOf[r], x1[r] - x0[r], 1});
            continue;
        }
        PixelRect& b = regions[static_cast<std::size_t>(regionOf[root])];
        const int minX = std::min(b.x, x0[r]), maxX = std::max(b.x + b.width, x1[r]);
        b.x = minX;
        b.width = maxX - minX;
        b.height = rowOf[r] - b.y + 1;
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
    // `across` is written whole by the row pass before it is read, and left
    // uninitialised until then, so that its pages are first touched on all threads.
    std::vector<std::uint8_t, DefaultInitAllocator<std::uint8_t>> across(hole.size());
    HoleFlags result(hole.size());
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
