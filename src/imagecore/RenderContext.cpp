/*
 * Renders by pulling: renderTiles cuts the area into tiles and calls evaluate for each, evaluate
 * runs the node's compute, and compute asks NodeInputs for input pixels, which calls evaluate
 * again one level down. Finished tiles go to a sink that encodes or copies them into the output.
 * Nothing is cached between nodes or tiles, so tiles share only the immutable graph and the output
 * buffer, where each writes its own rectangle.
 */
#include "imagecore/RenderContext.hpp"

#include "imagecore/ColorSpace.hpp"
#include "imagecore/ImageOp.hpp"
#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

namespace corvane {

namespace {

// Lives for one compute call and holds the op by reference. An input is evaluated only when asked
// for, so an op that skips an input never pays for it.
class NodeInputs final : public InputPixels {
public:
    NodeInputs(const ImageOp& op, const PixelRect& out) : op_(op), out_(out), tiles_(op.inputs().size()) {}
    const Tile& tile(std::size_t index) override {
        auto& slot = tiles_.at(index);
        // Kept for the rest of the call, so the reference returned below stays valid and a second
        // request costs nothing. The slots have no lock: one compute call must not ask for tiles
        // from several threads.
        if (!slot) slot = RenderContext::evaluate(op_.input(index), op_.regionOfInterest(index, out_));
        return *slot;
    }
    Tile fetch(std::size_t index, const PixelRect& region) override {
        return RenderContext::evaluate(op_.input(index), region);
    }

private:
    const ImageOp& op_;
    PixelRect out_;
    std::vector<std::optional<Tile>> tiles_;
};

// Output encodings. Colour is un-premultiplied in linear light, encoded, and
// (for premultiplied output) multiplied again by the alpha.
inline float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

inline void encodePixel8(const float* p, std::uint8_t* q, bool premultiplied, const Srgb8Encoder& encode) {
    float a = clamp01(p[3]);
    if (!(a > 0)) {
        q[0] = q[1] = q[2] = q[3] = 0;
        return;
    }
    std::uint8_t a8 = static_cast<std::uint8_t>(std::lround(a * 255.0f));
    for (int c = 0; c < 3; ++c) {
        float straight = p[c] / p[3];
        if (!premultiplied || a8 == 255) {
            q[c] = encode(straight);
        } else {
            float s = clamp01(linearToSrgb(clamp01(straight)));
            q[c] = static_cast<std::uint8_t>(std::lround(s * a * 255.0f));
        }
    }
    q[3] = a8;
}

// Unlike the 8-bit form this clamps nothing, so values outside [0, 1] reach the output. Where
// alpha is not above 0 there is no straight colour to recover, so straight output gets zero colour
// and keeps the alpha.
inline void encodePixelFloat(const float* p, float* q, AlphaMode alpha, ColorEncoding encoding) {
    float a = p[3];
    if (encoding == ColorEncoding::linear) {
        if (alpha == AlphaMode::premultiplied || !(a > 0)) {
            for (int c = 0; c < 4; ++c) q[c] = alpha == AlphaMode::premultiplied || c == 3 ? p[c] : 0;
            return;
        }
        for (int c = 0; c < 3; ++c) q[c] = p[c] / a;
        q[3] = a;
        return;
    }
    if (!(a > 0)) {
        q[0] = q[1] = q[2] = 0;
        q[3] = alpha == AlphaMode::premultiplied ? 0 : a;
        return;
    }
    for (int c = 0; c < 3; ++c) {
        float s = linearToSrgb(p[c] / a);
        q[c] = alpha == AlphaMode::premultiplied ? s * a : s;
    }
    q[3] = a;
}

} // namespace

RenderContext::RenderContext(RenderOptions options) : options_(options) {
    // Zero must survive, as it means an automatic size; other values below 16, negative ones
    // included, become 16.
    if (options_.tileSize != 0 && options_.tileSize < 16) options_.tileSize = 16;
}

// The op is asked only for pixels inside its extent, and the rest of the region stays transparent.
// When the region lies wholly inside, the op writes straight into the result and the extra copy is
// saved.
Tile RenderContext::evaluate(const Image& image, const PixelRect& region) {
    if (region.isEmpty()) return Tile(region);
    const ImageOp& op = image.op();
    PixelRect inside = region.intersected(pixelsCovered(op.extent()));
    if (inside.isEmpty()) return Tile(region);
    if (inside == region) {
        Tile whole = op.fillsEveryPixel() ? Tile::uninitialized(region) : Tile(region);
        NodeInputs inputs(op, region);
        op.compute(inputs, whole);
        return whole;
    }
    // Skipping the clear is allowed only if the op promises to write every pixel; otherwise stale
    // memory would show through.
    Tile part = op.fillsEveryPixel() ? Tile::uninitialized(inside) : Tile(inside);
    NodeInputs inputs(op, inside);
    op.compute(inputs, part);
    Tile out(region);
    out.copyFrom(part);
    return out;
}

PixelRect RenderContext::integralExtent(const Image& image) {
    Rect e = image.extent();
    if (e.isEmpty() || e.isInfinite()) return {};
    return pixelsEnclosing(e);
}

namespace {
// How far beyond an output tile the deepest chain of inputs reaches (blurs,
// morphology, resampling), per side; shared nodes are measured once.
int reachOf(const ImageOp& op, std::unordered_map<const ImageOp*, int>& seen) {
    // Without this lookup a node used twice at each of 20 levels would be visited about a million
    // times.
    if (auto it = seen.find(&op); it != seen.end()) return it->second;
    const PixelRect probe{0, 0, 128, 128};
    int reach = 0;
    for (std::size_t i = 0; i < op.inputs().size(); ++i) {
        PixelRect roi = op.regionOfInterest(i, probe);
        // A region of (-30, -30, 188, 188) for the probe gives 30. A plain shift counts too: a
        // region moved 500 pixels left gives 500. The cap of 4096 keeps one op that reads a huge
        // region from swamping the sum along the chain.
        int grow = roi.isEmpty() ? 0 : std::max({probe.x - roi.x, probe.y - roi.y, roi.maxX() - probe.maxX(), roi.maxY() - probe.maxY(), 0});
        reach = std::max(reach, std::min(grow, 4096) + reachOf(op.input(i).op(), seen));
    }
    seen[&op] = reach;
    return reach;
}
} // namespace

int RenderContext::tileSizeFor(const Image& image, const PixelRect& area) const {
    if (options_.tileSize > 0) return options_.tileSize;
    // Small tiles keep a deep graph's buffers in cache; a wide reach needs
    // larger ones so that the grown regions do not dominate the work.
    std::unordered_map<const ImageOp*, int> seen;
    int reach = reachOf(image.op(), seen);
    // A reach of 30 gives 120, raised to 128; a reach of 100 gives 400.
    int tile = std::clamp(4 * reach, 128, 1024);
    // Enough tiles to keep every core busy.
    unsigned threads = options_.threads == 0 ? ThreadPool::shared().threadCount() + 1 : options_.threads;
    // Aims at three tiles per thread. For 1920 x 1080 and 8 threads that is 86400 pixels a tile,
    // so a side of 293, which then limits the 400 above but not the 128.
    double perThread = static_cast<double>(area.area()) / (3.0 * threads);
    int balanced = static_cast<int>(std::sqrt(perThread));
    return std::max(64, std::min(tile, balanced));
}

// The sink is called from several threads at once, in no fixed order, with tiles that do not
// overlap. It and the lambda below refer to the callers' locals, so parallelFor must not return
// before the last tile is done.
template <typename Sink>
void RenderContext::renderTiles(const Image& image, const PixelRect& area, Sink&& sink) const {
    if (area.isEmpty()) return;
    const int ts = tileSizeFor(image, area);
    // Rounds up: a width of 300 with tiles of 128 gives 3 columns, the last cut to 44 pixels
    // below.
    const int cols = (area.width + ts - 1) / ts;
    const int rows = (area.height + ts - 1) / ts;
    const std::size_t count = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
    ThreadPool& pool = ThreadPool::shared();
    unsigned parallel = options_.threads == 0 ? pool.threadCount() + 1 : options_.threads;
    pool.parallelFor(
        count,
        [&](std::size_t i) {
            int cx = static_cast<int>(i % static_cast<std::size_t>(cols));
            int cy = static_cast<int>(i / static_cast<std::size_t>(cols));
            PixelRect r{area.x + cx * ts, area.y + cy * ts, 0, 0};
            r.width = std::min(ts, area.maxX() - r.x);
            r.height = std::min(ts, area.maxY() - r.y);
            sink(evaluate(image, r));
        },
        parallel);
}

Bitmap RenderContext::render(const Image& image, const PixelRect& area, AlphaMode alpha) const {
    if (area.isEmpty()) return {};
    Bitmap out(area.width, area.height);
    const bool premultiplied = alpha == AlphaMode::premultiplied;
    const Srgb8Encoder& encode = Srgb8Encoder::shared();
    renderTiles(image, area, [&](const Tile& t) {
        for (int y = t.rect.y; y < t.rect.maxY(); ++y) {
            // Working space has y going up, the bitmap down. For an area with y = 10 and height
            // 100, y = 109 goes to row 0 and y = 10 to row 99.
            int row = area.maxY() - 1 - y;
            std::uint8_t* q = out.at(t.rect.x - area.x, row);
            const float* p = t.row(y);
            for (int x = 0; x < t.rect.width; ++x) encodePixel8(p + 4 * x, q + 4 * x, premultiplied, encode);
        }
    });
    return out;
}

Tile RenderContext::renderWorking(const Image& image, const PixelRect& area) const {
    Tile out = Tile::uninitialized(area);  // the tiles cover the area
    renderTiles(image, area, [&](const Tile& t) { out.copyFrom(t); });
    return out;
}

FloatBitmap RenderContext::renderFloat(const Image& image, const PixelRect& area, AlphaMode alpha,
                                       ColorEncoding encoding) const {
    FloatBitmap out;
    if (area.isEmpty()) return out;
    out.width = area.width;
    out.height = area.height;
    // Widened before multiplying, since 30000 x 30000 x 4 no longer fits an int.
    out.pixels.assign(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) * 4, 0.0f);
    renderTiles(image, area, [&](const Tile& t) {
        for (int y = t.rect.y; y < t.rect.maxY(); ++y) {
            std::size_t row = static_cast<std::size_t>(area.maxY() - 1 - y);
            float* q = out.pixels.data() + (row * static_cast<std::size_t>(area.width) + static_cast<std::size_t>(t.rect.x - area.x)) * 4;
            const float* p = t.row(y);
            for (int x = 0; x < t.rect.width; ++x) encodePixelFloat(p + 4 * x, q + 4 * x, alpha, encoding);
        }
    });
    return out;
}

} // namespace corvane
