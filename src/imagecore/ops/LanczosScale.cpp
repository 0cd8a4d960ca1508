/*
 * Resamples an image with a windowed-sinc filter, one axis at a time. The two public functions
 * turn away unusable arguments and build the same op, either scaling about the coordinate origin
 * or mapping a source rectangle onto a fixed output size. For each output column or row, taps()
 * yields normalised weights over a run of input pixels, and the constructor tabulates them when
 * the output is small enough. regionOfInterest() derives the input it asks for from the same taps,
 * and compute() relies on that match when it filters rows into a buffer and then the buffer's
 * columns into the tile.
 */
#include "imagecore/Ops.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

using namespace opsupport;

constexpr double kLobes = 3.0;

double lanczos(double t) {
    t = std::abs(t);
    // The formula below would be 0 / 0 at the centre; its limit there is 1.
    if (t < 1e-9) return 1.0;
    if (t >= kLobes) return 0.0;
    double pt = M_PI * t;
    // Zero at whole distances other than 0 and negative in between: t = 1.5 gives about -0.135. At
    // scale 1 with aligned pixels, each output therefore takes just its own input pixel.
    return kLobes * std::sin(pt) * std::sin(pt / kLobes) / (pt * pt);
}

// Weights of one output coordinate along one axis: input pixels first..first+n-1.
struct Taps {
    int first = 0;
    // Empty only when the input has no pixels; otherwise the weights sum to 1, up to rounding.
    std::vector<float> weights;
};

class LanczosScale final : public ImageOp {
public:
    LanczosScale(const Image& input, double scale, double aspect)
        : ImageOp(opinfo::lanczosScale(), {input}, {{"inputScale", scale}, {"inputAspectRatio", aspect}}),
          sx_(scale * aspect), sy_(scale) {
        Rect e = input.extent();
        if (e.isInfinite()) {
            setExtent(Rect::infinite());
        } else {
            // Edges are rounded to whole pixels, so a right edge at 101 scaled by 0.5 becomes 51.
            // A very small image can round to an empty extent.
            setExtent(Rect{std::round(e.minX * sx_), std::round(e.minY * sy_), std::round(e.maxX * sx_), std::round(e.maxY * sy_)});
        }
        // Must be set, like the extent, before makeTapTables(), which reads both.
        inputPixels_ = pixelsCovered(e);
        makeTapTables();
    }

    // The resampling of `source` onto width x height pixels at (0, 0).
    LanczosScale(const Image& input, const Rect& source, int width, int height)
        : ImageOp(opinfo::lanczosResample(), {input},
                  {{"inputRectangle", {source.minX, source.minY, source.width(), source.height()}},
                   {"inputWidth", width},
                   {"inputHeight", height}}),
          sx_(width / source.width()), sy_(height / source.height()), originX_(source.minX), originY_(source.minY) {
        // The factors above divide by the sides of source, which lanczosResample() has checked to
        // be positive. A source from x = 50, 200 wide, onto 100 pixels gives sx_ = 0.5, and output
        // 0 is centred on input 50 + 0.5 / 0.5 = 51.
        setExtent(Rect::fromXYWH(0, 0, width, height));
        // Taken from the whole input, not from source, so taps near the rectangle's edge read the
        // real pixels beyond it.
        inputPixels_ = pixelsCovered(input.extent());
        makeTapTables();
    }

    PixelRect regionOfInterest(std::size_t, const PixelRect& out) const override {
        Taps x0 = taps(out.x, sx_, originX_, inputPixels_.x, inputPixels_.maxX());
        Taps x1 = taps(out.maxX() - 1, sx_, originX_, inputPixels_.x, inputPixels_.maxX());
        Taps y0 = taps(out.y, sy_, originY_, inputPixels_.y, inputPixels_.maxY());
        Taps y1 = taps(out.maxY() - 1, sy_, originY_, inputPixels_.y, inputPixels_.maxY());
        // One past the last input column needed; yb is the same for rows.
        int xa = x0.first, xb = x1.first + static_cast<int>(x1.weights.size());
        int ya = y0.first, yb = y1.first + static_cast<int>(y1.weights.size());
        return PixelRect{xa, ya, xb - xa, yb - ya}.intersected(inputPixels_);
    }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& src = in.tile(0);
        if (src.rect.isEmpty()) {
            // The whole tile has to be written even without input, because fillsEveryPixel()
            // promises it.
            std::fill(dst.data.begin(), dst.data.end(), 0.0f);
            return;
        }
        // Horizontal pass over every source row, then vertical. The taps of
        // every output lie inside the fetched tile (its region was made from
        // the first and last output's taps, and taps move with the output).
        const int w = dst.rect.width;
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        std::vector<const Taps*> xt(static_cast<std::size_t>(w));
        std::vector<Taps> own;
        // xt keeps pointers into own, so it must not reallocate. At most one entry is added per
        // output column and one per output row, which is what is reserved.
        own.reserve(static_cast<std::size_t>(w) + static_cast<std::size_t>(dst.rect.height));
        auto tapsX = [&](int o) -> const Taps* {
            // Coordinates outside the table, or all of them when no table was made, get their taps
            // computed on the spot.
            if (o >= columns_.first && o < columns_.first + static_cast<int>(columns_.taps.size()))
                return &columns_.taps[static_cast<std::size_t>(o - columns_.first)];
            own.push_back(taps(o, sx_, originX_, inputPixels_.x, inputPixels_.maxX()));
            return &own.back();
        };
        auto tapsY = [&](int o) -> const Taps* {
            if (o >= rows_.first && o < rows_.first + static_cast<int>(rows_.taps.size()))
                return &rows_.taps[static_cast<std::size_t>(o - rows_.first)];
            own.push_back(taps(o, sy_, originY_, inputPixels_.y, inputPixels_.maxY()));
            return &own.back();
        };
        for (int i = 0; i < w; ++i) xt[static_cast<std::size_t>(i)] = tapsX(dst.rect.x + i);
        // One row per source row, already at output width, so the vertical pass can add up whole
        // rows.
        std::vector<float> mid(stride * static_cast<std::size_t>(src.rect.height));
        for (int y = src.rect.y; y < src.rect.maxY(); ++y) {
            const float* row = src.row(y);
            float* q = mid.data() + stride * static_cast<std::size_t>(y - src.rect.y);
            for (int i = 0; i < w; ++i, q += 4) {
                const Taps& t = *xt[static_cast<std::size_t>(i)];
                const int n = static_cast<int>(t.weights.size());
                float acc[4] = {0, 0, 0, 0};
                // With all taps inside the tile, the per-pixel bounds test of the other branch can
                // be skipped.
                if (t.first >= src.rect.x && t.first + n <= src.rect.maxX()) {
                    const float* p = row + 4 * static_cast<std::size_t>(t.first - src.rect.x);
                    for (int k = 0; k < n; ++k, p += 4)
                        for (int c = 0; c < 4; ++c) acc[c] += t.weights[static_cast<std::size_t>(k)] * p[c];
                } else {
                    for (int k = 0; k < n; ++k) {
                        const int x = t.first + k;
                        if (!src.contains(x, y)) continue;
                        const float* p = src.at(x, y);
                        for (int c = 0; c < 4; ++c) acc[c] += t.weights[static_cast<std::size_t>(k)] * p[c];
                    }
                }
                for (int c = 0; c < 4; ++c) q[c] = acc[c];
            }
        }
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const Taps& t = *tapsY(y);
            float* q = dst.row(y);
            std::fill(q, q + stride, 0.0f);
            for (std::size_t k = 0; k < t.weights.size(); ++k) {
                const int yy = t.first + static_cast<int>(k);
                if (yy < src.rect.y || yy >= src.rect.maxY()) continue;
                const float* p = mid.data() + stride * static_cast<std::size_t>(yy - src.rect.y);
                const float wk = t.weights[k];
                for (std::size_t i = 0; i < stride; ++i) q[i] += wk * p[i];
            }
        }
    }

    bool fillsEveryPixel() const override { return true; }

private:
    // Output pixel `o` along an axis scaled by `s`, output 0 starting at input
    // coordinate `origin`; input pixels lo..hi-1 exist and the edge ones are
    // repeated beyond them, so edges stay opaque.
    static Taps taps(int o, double s, double origin, int lo, int hi) {
        Taps t;
        // Without this the clamps below would get an upper bound under the lower one.
        if (hi <= lo) return t;
        double centre = origin + (o + 0.5) / s;
        // When shrinking, the filter widens by 1 / s so that every input pixel counts. For s =
        // 0.5, output 10 from origin 0 is centred on 21 with support 6, so a = 15 and b = 27.
        double support = s < 1 ? kLobes / s : kLobes;
        // Brings distances in the widened filter back to the range lanczos() expects.
        double stretch = s < 1 ? s : 1.0;
        int a = static_cast<int>(std::floor(centre - support));
        int b = static_cast<int>(std::ceil(centre + support));
        std::vector<double> w;
        double sum = 0;
        for (int j = a; j <= b; ++j) {
            double v = lanczos((j + 0.5 - centre) * stretch);
            w.push_back(v);
            sum += v;
        }
        // Fold taps that fall outside onto the edge pixels.
        int first = std::clamp(a, lo, hi - 1), last = std::clamp(b, lo, hi - 1);
        t.first = first;
        t.weights.assign(static_cast<std::size_t>(last - first + 1), 0.0f);
        std::vector<double> folded(t.weights.size(), 0.0);
        // With lo = 0 and a = -3, the weights of -3, -2 and -1 are added to that of pixel 0, as if
        // it were repeated. A run wholly outside collapses to one edge pixel of weight 1.
        for (int j = a; j <= b; ++j) folded[static_cast<std::size_t>(std::clamp(j, lo, hi - 1) - first)] += w[static_cast<std::size_t>(j - a)];
        // Dividing by the sum keeps a flat colour flat, since the sampled filter need not add up
        // to a constant.
        for (std::size_t k = 0; k < folded.size(); ++k) t.weights[k] = static_cast<float>(sum != 0 ? folded[k] / sum : 0);
        return t;
    }

    // The taps of every output column and row of the extent, made once.
    struct AxisTaps {
        // An output coordinate, unlike Taps::first, which is an input one.
        int first = 0;
        std::vector<Taps> taps;
    };
    void makeTapTables() {
        const PixelRect out = pixelsCovered(extent());
        // Leaving here keeps both tables empty, even if just one side is over the limit; compute()
        // then makes taps as needed.
        if (out.isEmpty() || out.width > kTableLimit || out.height > kTableLimit) return;
        columns_.first = out.x;
        rows_.first = out.y;
        for (int x = out.x; x < out.maxX(); ++x) columns_.taps.push_back(taps(x, sx_, originX_, inputPixels_.x, inputPixels_.maxX()));
        for (int y = out.y; y < out.maxY(); ++y) rows_.taps.push_back(taps(y, sy_, originY_, inputPixels_.y, inputPixels_.maxY()));
    }
    static constexpr int kTableLimit = 65536;

    double sx_, sy_;
    // Input coordinate where output 0 starts; stays 0 when scaling by factors.
    double originX_ = 0, originY_ = 0;
    PixelRect inputPixels_;
    AxisTaps columns_, rows_;
};

} // namespace

const OpInfo& opinfo::lanczosScale() {
    static const OpInfo info{"CILanczosScaleTransform", "Lanczos-3 resampling by (scale x aspect ratio, scale), edges repeated",
                             {{"inputScale", "number", "vertical factor"}, {"inputAspectRatio", "number", "horizontal / vertical factor"}},
                             {"inputImage"}};
    return info;
}

const OpInfo& opinfo::lanczosResample() {
    static const OpInfo info{"lanczosResample", "Lanczos-3 resampling of a rectangle of the input onto width x height pixels at (0, 0), edges repeated",
                             {{"inputRectangle", "rect", "x, y, width, height of the input"},
                              {"inputWidth", "integer", "output pixels"},
                              {"inputHeight", "integer", "output pixels"}},
                             {"inputImage"}};
    return info;
}

Image lanczosResample(const Image& image, const Rect& source, int width, int height) {
    // Written as !(x > 0) so that NaN is rejected along with zero and negative sizes.
    if (width <= 0 || height <= 0 || image.isEmpty() || source.isInfinite() || !(source.width() > 0) ||
        !(source.height() > 0) || !finite(source.minX) || !finite(source.minY) || !finite(source.width()) ||
        !finite(source.height()))
        return clearImage();
    if (pixelsCovered(image.extent()).isEmpty()) return clearImage();
    return make<LanczosScale>(image, source, width, height);
}

Image lanczosScale(const Image& image, double scale, double aspectRatio) {
    // Unusable factors give the image back unchanged, whereas lanczosResample() answers bad
    // arguments with a clear image.
    if (!finite(scale) || !finite(aspectRatio) || !(scale > 0) || !(aspectRatio > 0)) return image;
    if (image.isEmpty()) return clearImage();
    if (image.isInfinite()) return image;
    return make<LanczosScale>(image, scale, aspectRatio);
}

} // namespace corvane
