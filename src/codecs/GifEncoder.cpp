/*
 * Turns a raster into the bytes of a single-frame GIF. The quantizer first tries to give each
 * distinct colour its own palette entry; when there are too many, it builds a histogram, cuts it
 * into boxes, averages each box into an entry and dithers the pixels against the result.
 * Transparent pixels stay out of both routes and receive an entry appended at the end. The encoder
 * then hands palette and indices to giflib in stream order, collecting the output in a string
 * through a write callback.
 */
#include "codecs/GifEncoder.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <gif_lib.h>

namespace corvane {

namespace {

constexpr int kBits = 5;
constexpr int kLevels = 1 << kBits;
constexpr int kBins = kLevels * kLevels * kLevels;

// Packs the top five bits of each channel into a 15-bit index: (200, 100, 50) gives levels 25, 12
// and 6, so 25 * 1024 + 12 * 32 + 6 = 25990. Channels must lie in 0 to 255, or they spill into a
// neighbour's bits.
int binOf(int r, int g, int b) { return ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); }

// GIF transparency is on or off, so alpha 127 counts as transparent and 128 as opaque.
bool isTransparent(const std::uint8_t* px) { return px[3] < 128; }

// Besides the pixel count, each bin sums the full 8-bit channels, so a palette entry can be the
// mean of the real colours and not a bin centre.
struct Histogram {
    std::vector<std::uint32_t> count = std::vector<std::uint32_t>(kBins, 0);
    std::vector<std::uint64_t> sum[3] = {std::vector<std::uint64_t>(kBins, 0), std::vector<std::uint64_t>(kBins, 0),
                                         std::vector<std::uint64_t>(kBins, 0)};
};

struct Box {
    int lo[3];
    int hi[3];  // inclusive, in 5-bit levels
    std::uint64_t population = 0;
};

// Pulls the bounds in to the occupied bins and recounts the pixels. Afterwards the first and last
// slice on each axis hold pixels, which medianCut relies on to get two non-empty halves from a
// cut. An empty box keeps its bounds and gets population 0.
void shrink(Box& box, const Histogram& h) {
    int lo[3] = {kLevels, kLevels, kLevels}, hi[3] = {-1, -1, -1};
    std::uint64_t population = 0;
    for (int r = box.lo[0]; r <= box.hi[0]; ++r)
        for (int g = box.lo[1]; g <= box.hi[1]; ++g)
            for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                const std::uint32_t c = h.count[(r << 10) | (g << 5) | b];
                if (!c) continue;
                population += c;
                const int v[3] = {r, g, b};
                for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], v[k]), hi[k] = std::max(hi[k], v[k]);
            }
    box.population = population;
    if (population == 0) return;
    for (int k = 0; k < 3; ++k) box.lo[k] = lo[k], box.hi[k] = hi[k];
}

std::vector<std::array<std::uint8_t, 3>> medianCut(const Histogram& h, int maxColors) {
    std::vector<Box> boxes;
    Box all{{0, 0, 0}, {kLevels - 1, kLevels - 1, kLevels - 1}, 0};
    shrink(all, h);
    if (all.population == 0) return {};
    boxes.push_back(all);
    while (static_cast<int>(boxes.size()) < maxColors) {
        // Split the box whose population times its longest side is largest:
        // busy regions and wide colour ranges both earn more entries.
        int pick = -1;
        std::uint64_t best = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            const Box& b = boxes[i];
            const int side = std::max({b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]});
            // A box of a single bin cannot be cut further. When no other kind is left, pick stays
            // -1 and the palette ends up shorter than maxColors.
            if (side == 0) continue;
            // For example, 30 pixels over a side of 20 score 600 and are split before 100 pixels
            // over a side of 4, which score 400.
            const std::uint64_t score = b.population * static_cast<std::uint64_t>(side);
            if (score > best) best = score, pick = static_cast<int>(i);
        }
        if (pick < 0) break;
        Box box = boxes[static_cast<std::size_t>(pick)];
        int axis = 0;
        for (int k = 1; k < 3; ++k)
            if (box.hi[k] - box.lo[k] > box.hi[axis] - box.lo[axis]) axis = k;
        // Population per slice along the axis, then cut at the median.
        std::vector<std::uint64_t> slice(kLevels, 0);
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int v[3] = {r, g, b};
                    slice[static_cast<std::size_t>(v[axis])] += h.count[(r << 10) | (g << 5) | b];
                }
        std::uint64_t acc = 0;
        int cut = box.lo[axis];
        // Stopping short of the last slice leaves at least one for the upper half. With 5, 5 and
        // 90 pixels at levels 3, 4 and 5, half is never reached and the cut stays at 4, giving
        // 3..4 and 5..5.
        for (int v = box.lo[axis]; v < box.hi[axis]; ++v) {
            acc += slice[static_cast<std::size_t>(v)];
            cut = v;
            if (acc * 2 >= box.population) break;
        }
        Box a = box, b = box;
        a.hi[axis] = cut;
        b.lo[axis] = cut + 1;
        shrink(a, h);
        shrink(b, h);
        boxes[static_cast<std::size_t>(pick)] = a;
        if (b.population) boxes.push_back(b);
        if (!a.population) boxes.erase(boxes.begin() + pick);
    }
    std::vector<std::array<std::uint8_t, 3>> palette;
    for (const Box& box : boxes) {
        std::uint64_t n = 0, s[3] = {0, 0, 0};
        for (int r = box.lo[0]; r <= box.hi[0]; ++r)
            for (int g = box.lo[1]; g <= box.hi[1]; ++g)
                for (int b = box.lo[2]; b <= box.hi[2]; ++b) {
                    const int i = (r << 10) | (g << 5) | b;
                    n += h.count[static_cast<std::size_t>(i)];
                    for (int k = 0; k < 3; ++k) s[k] += h.sum[k][static_cast<std::size_t>(i)];
                }
        if (!n) continue;
        // Adding n / 2 rounds the mean to nearest: a sum of 11 over 4 pixels gives 13 / 4 = 3.
        palette.push_back({static_cast<std::uint8_t>((s[0] + n / 2) / n), static_cast<std::uint8_t>((s[1] + n / 2) / n),
                           static_cast<std::uint8_t>((s[2] + n / 2) / n)});
    }
    return palette;
}

// Nearest palette entry, cached per 5-bit bin (dithering hides the coarser key).
class NearestColor {
public:
    // The palette is held by reference and answers are cached, so it must outlive this object and
    // stay unchanged between lookups. A cache value of -1 means the bin has not been searched yet.
    explicit NearestColor(const std::vector<std::array<std::uint8_t, 3>>& palette)
        : palette_(palette), cache_(kBins, -1) {}
    int operator()(int r, int g, int b) {
        const int bin = binOf(r, g, b);
        int& hit = cache_[static_cast<std::size_t>(bin)];
        if (hit >= 0) return hit;
        // Measures from the centre of the bin, for example 204 for a red of 200, so the cached
        // answer does not depend on which colour reached the bin first.
        const int cr = ((bin >> 10) << 3) | 4, cg = (((bin >> 5) & 31) << 3) | 4, cb = ((bin & 31) << 3) | 4;
        int best = 0, bestDistance = 1 << 30;
        for (std::size_t i = 0; i < palette_.size(); ++i) {
            const int dr = cr - palette_[i][0], dg = cg - palette_[i][1], db = cb - palette_[i][2];
            const int d = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
            if (d < bestDistance) bestDistance = d, best = static_cast<int>(i);
        }
        hit = best;
        return best;
    }

private:
    const std::vector<std::array<std::uint8_t, 3>>& palette_;
    std::vector<int> cache_;
};

// Numbers colours in order of first appearance and gives up at the first one beyond maxColors. On
// false, out holds a partial palette that the caller must clear, but indices already has its full
// size, which the dithering pass relies on.
bool exactPalette(const RasterView& image, int maxColors, PalettedImage& out) {
    std::unordered_map<std::uint32_t, std::uint8_t> index;
    out.indices.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
    std::size_t k = 0;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x, ++k) {
            const std::uint8_t* px = row + 4 * x;
            if (isTransparent(px)) continue;
            const std::uint32_t key = (std::uint32_t{px[0]} << 16) | (std::uint32_t{px[1]} << 8) | px[2];
            auto it = index.find(key);
            if (it == index.end()) {
                if (static_cast<int>(index.size()) >= maxColors) return false;
                // The size is read before the insertion, so it equals the position the colour
                // takes in the palette below. With maxColors at most 256 it fits a byte.
                it = index.emplace(key, static_cast<std::uint8_t>(index.size())).first;
                out.palette.push_back({px[0], px[1], px[2]});
            }
            out.indices[k] = it->second;
        }
    }
    return true;
}

} // namespace

PalettedImage quantizeForGif(const RasterView& image) {
    if (image.premultiplied) throw std::runtime_error("GIF takes straight alpha");
    PalettedImage out;
    out.width = image.width;
    out.height = image.height;
    bool anyTransparent = false;
    for (int y = 0; y < image.height && !anyTransparent; ++y)
        for (int x = 0; x < image.width; ++x)
            if (isTransparent(image.row(y) + 4 * x)) {
                anyTransparent = true;
                break;
            }
    // One entry is held back for transparency, so its index is at most 255 and still fits a byte.
    const int maxColors = anyTransparent ? 255 : 256;
    auto finish = [&] {
        if (anyTransparent) {
            // Appended only after the colour lookups are done, so no opaque pixel can be matched
            // to this entry.
            out.transparentIndex = static_cast<int>(out.palette.size());
            out.palette.push_back({0, 0, 0});
            std::size_t k = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x, ++k)
                    if (isTransparent(image.row(y) + 4 * x)) out.indices[k] = static_cast<std::uint8_t>(out.transparentIndex);
        }
        if (out.palette.empty()) out.palette.push_back({0, 0, 0});
        return out;
    };
    if (exactPalette(image, maxColors, out)) return finish();

    out.palette.clear();
    Histogram h;
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* px = row + 4 * x;
            if (isTransparent(px)) continue;
            const auto bin = static_cast<std::size_t>(binOf(px[0], px[1], px[2]));
            ++h.count[bin];
            for (int c = 0; c < 3; ++c) h.sum[c][bin] += px[c];
        }
    }
    out.palette = medianCut(h, maxColors);
    NearestColor nearest(out.palette);
    // Error rows carry 1/16 units; two rows of three channels, padded by one pixel each side.
    const std::size_t w = static_cast<std::size_t>(image.width);
    // The padding lets the writes to either neighbour of the first and last pixel land inside the
    // rows without a bounds test.
    std::vector<int> current((w + 2) * 3, 0), next((w + 2) * 3, 0);
    for (int y = 0; y < image.height; ++y) {
        const bool leftToRight = (y % 2) == 0;
        std::fill(next.begin(), next.end(), 0);
        const std::uint8_t* row = image.row(y);
        for (std::size_t i = 0; i < w; ++i) {
            const std::size_t x = leftToRight ? i : w - 1 - i;
            const std::uint8_t* px = row + 4 * x;
            const std::size_t k = static_cast<std::size_t>(y) * w + x;
            // A transparent pixel passes no error on, and error aimed at it is dropped; finish
            // sets its index.
            if (isTransparent(px)) continue;
            int want[3];
            // A stored error of 40 sixteenths adds (40 + 8) / 16 = 3. The clamp keeps the value in
            // the range binOf needs.
            for (int c = 0; c < 3; ++c) want[c] = std::clamp(px[c] + (current[(x + 1) * 3 + c] + 8) / 16, 0, 255);
            const int chosen = nearest(want[0], want[1], want[2]);
            out.indices[k] = static_cast<std::uint8_t>(chosen);
            const auto& p = out.palette[static_cast<std::size_t>(chosen)];
            const std::ptrdiff_t ahead = leftToRight ? 1 : -1;
            for (int c = 0; c < 3; ++c) {
                const int e = want[c] - p[static_cast<std::size_t>(c)];
                const std::size_t at = (x + 1) * 3 + static_cast<std::size_t>(c);
                // The weights 7, 3, 5 and 1 add up to 16, so the whole error is shared out: an
                // error of 10 becomes 70 + 30 + 50 + 10 = 160 sixteenths.
                current[at + 3 * ahead] += e * 7;
                next[at - 3 * ahead] += e * 3;
                next[at] += e * 5;
                next[at + 3 * ahead] += e;
            }
        }
        std::swap(current, next);
    }
    return finish();
}

namespace {

int appendBytes(GifFileType* gif, const GifByteType* data, int size) {
    static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
    return size;
}

} // namespace

std::string encodeGif(const RasterView& image) {
    if (image.width <= 0 || image.height <= 0 || image.width > 65535 || image.height > 65535)
        throw std::runtime_error("GIF cannot hold an image of this size");
    PalettedImage paletted = quantizeForGif(image);
    // A GIF colour table has a power-of-two length, so 5 colours need 3 bits and 8 entries, the
    // spare ones black.
    int bits = 1;
    while ((1 << bits) < static_cast<int>(paletted.palette.size())) ++bits;
    std::vector<GifColorType> colors(static_cast<std::size_t>(1) << bits, GifColorType{0, 0, 0});
    for (std::size_t i = 0; i < paletted.palette.size(); ++i)
        colors[i] = GifColorType{paletted.palette[i][0], paletted.palette[i][1], paletted.palette[i][2]};

    std::string out;
    int error = 0;
    // The writer appends to out until it is closed, so out must outlive it.
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    if (!gif) throw std::runtime_error("GIF writer could not be opened");
    ColorMapObject* map = GifMakeMapObject(1 << bits, colors.data());
    // Once ok turns false the later writes are skipped, but control still reaches the release of
    // the map and the writer.
    bool ok = map != nullptr;
    // Must come before the screen descriptor, because that call writes the version stamp.
    EGifSetGifVersion(gif, true);
    ok = ok && EGifPutScreenDesc(gif, image.width, image.height, bits, 0, map) == GIF_OK;
    if (ok && !image.icc.empty()) {
        static const char kApp[] = "ICCRGBG1012";
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, kApp) == GIF_OK;
        // A sub-block's length is a single byte, so a 600-byte profile goes out as 255, 255 and
        // 90.
        for (std::size_t at = 0; ok && at < image.icc.size(); at += 255) {
            const int n = static_cast<int>(std::min<std::size_t>(255, image.icc.size() - at));
            ok = EGifPutExtensionBlock(gif, n, image.icc.data() + at) == GIF_OK;
        }
        ok = ok && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    // A graphics control block applies to the image that follows it, so it is written before the
    // image descriptor.
    if (ok && paletted.transparentIndex >= 0) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.UserInputFlag = false;
        gcb.DelayTime = 0;
        gcb.TransparentColor = paletted.transparentIndex;
        GifByteType block[4];
        EGifGCBToExtension(&gcb, block);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, image.width, image.height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < image.height; ++y)
        ok = EGifPutLine(gif, paletted.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
                         image.width) == GIF_OK;
    if (map) GifFreeMapObject(map);
    // Closing writes the trailer and can itself fail, so its result counts too.
    const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
    if (!ok || !closed) throw std::runtime_error("GIF encoding failed");
    return out;
}

} // namespace corvane
