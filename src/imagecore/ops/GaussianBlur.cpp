#include "imagecore/Ops.hpp"
#include "imagecore/ops/ConvolutionOp.hpp"
#include "imagecore/ops/OpInfos.hpp"
#include "imagecore/ops/OpSupport.hpp"

#include "imagecore/GaussianPlane.hpp"
#include "imagecore/RenderContext.hpp"
#include "imagecore/ThreadPool.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace corvane {
namespace {

int reachFor(double sigma) { return static_cast<int>(std::ceil(3.0 * sigma)); }

// Normalised weights of taps 0...reach of a Gaussian of standard deviation sigma.
std::vector<float> gaussianWeights(double sigma, int reach) {
    std::vector<float> weights(static_cast<std::size_t>(reach) + 1);
    double sum = 0;
    for (int k = 0; k <= reach; ++k) {
        double w = std::exp(-0.5 * k * k / (sigma * sigma));
        weights[static_cast<std::size_t>(k)] = static_cast<float>(w);
        sum += k == 0 ? w : 2 * w;
    }
    for (float& w : weights) w = static_cast<float>(w / sum);
    return weights;
}

int floorDiv(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// A wide blur is computed on a grid of k x k pixel cells (the cells'
// mean alpha, blurred with the standard deviation that remains once the
// cells and the bilinear reading back are counted, then interpolated):
// a shadow's smooth falloff loses nothing visible, and the work no longer
// grows with the square of the radius. The cells are fixed in the
// working space, so every tile reads the same values.
struct Reduction {
    int factor = 1;    // k
    double sigma = 0;  // in cells
    int taps = 0;      // reach in cells
    int reach = 0;     // in pixels
    static Reduction of(double radius) {
        Reduction r;
        r.reach = reachFor(radius);
        const int k = static_cast<int>(std::clamp(std::floor(radius / 4), 1.0, 16.0));
        if (k < 2) return r;
        const double k2 = static_cast<double>(k) * k;
        const double variance = radius * radius - (k2 - 1) / 12 - k2 / 6;  // less the cells and the interpolation
        r.factor = k;
        r.sigma = std::sqrt(std::max(variance, 1.0)) / k;
        r.taps = static_cast<int>(std::ceil(3 * r.sigma));
        r.reach = (r.taps + 3) * k;
        return r;
    }
};

// The cells one output tile reads between (cx0, cy0, cw x ch) and the cells
// their blur reads (rx0, ry0, rw x rh).
struct CellWindow {
    int cx0 = 0, cy0 = 0, cw = 0, ch = 0;
    int rx0 = 0, ry0 = 0, rw = 0, rh = 0;
    static CellWindow of(const PixelRect& out, int k, int taps) {
        CellWindow w;
        w.cx0 = floorDiv(out.x, k) - 1;
        const int cx1 = floorDiv(out.maxX() - 1, k) + 1;
        w.cy0 = floorDiv(out.y, k) - 1;
        const int cy1 = floorDiv(out.maxY() - 1, k) + 1;
        w.cw = cx1 - w.cx0 + 1;
        w.ch = cy1 - w.cy0 + 1;
        w.rx0 = w.cx0 - taps;
        w.ry0 = w.cy0 - taps;
        w.rw = w.cw + 2 * taps;
        w.rh = w.ch + 2 * taps;
        return w;
    }
};

// Blurs the window's cell means (horizontal, then vertical, taps in a fixed
// order) and reads them back bilinearly at the pixel centres of dst, in the
// colour: the one arithmetic of every reduced silhouette, whichever way its
// cells were gathered.
void sampleBlurredCells(const std::vector<float>& cells, const CellWindow& win, const Reduction& reduction,
                        const std::vector<float>& weights, const std::array<float, 4>& color, Tile& dst) {
    const int k = reduction.factor, rl = reduction.taps;
    const int cw = win.cw, ch = win.ch, rw = win.rw, rh = win.rh, cx0 = win.cx0, cy0 = win.cy0;
    const float* wt = weights.data();
    std::vector<float> across(static_cast<std::size_t>(cw) * static_cast<std::size_t>(rh));
    for (int j = 0; j < rh; ++j) {
        const float* line = cells.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(rw) + rl;
        float* out = across.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(cw);
        for (int i = 0; i < cw; ++i) {
            float a = wt[0] * line[i];
            for (int t = 1; t <= rl; ++t) a += wt[t] * (line[i - t] + line[i + t]);
            out[i] = a;
        }
    }
    std::vector<float> blurred(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch));
    auto acrossRow = [&](int j) { return across.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(cw); };
    for (int j = 0; j < ch; ++j) {
        float* out = blurred.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(cw);
        const float* c = acrossRow(j + rl);
        for (int i = 0; i < cw; ++i) out[i] = wt[0] * c[i];
        for (int t = 1; t <= rl; ++t) {
            const float* l = acrossRow(j + rl - t);
            const float* h = acrossRow(j + rl + t);
            for (int i = 0; i < cw; ++i) out[i] += wt[t] * (l[i] + h[i]);
        }
    }
    // Cell centres sit at k (i + 1/2).
    for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
        const double v = (y + 0.5) / k - 0.5;
        const int j0 = static_cast<int>(std::floor(v));
        const float fy = static_cast<float>(v - j0);
        const float* b0 = blurred.data() + static_cast<std::size_t>(j0 - cy0) * static_cast<std::size_t>(cw);
        const float* b1 = b0 + cw;
        float* q = dst.row(y);
        for (int x = dst.rect.x; x < dst.rect.maxX(); ++x, q += 4) {
            const double u = (x + 0.5) / k - 0.5;
            const int i0 = static_cast<int>(std::floor(u));
            const float fx = static_cast<float>(u - i0);
            const int i = i0 - cx0;
            const float top = b0[i] + (b0[i + 1] - b0[i]) * fx;
            const float bottom = b1[i] + (b1[i + 1] - b1[i]) * fx;
            const float a = (top + (bottom - top) * fy) * color[3];
            q[0] = color[0] * a;
            q[1] = color[1] * a;
            q[2] = color[2] * a;
            q[3] = a;
        }
    }
}

class GaussianBlur final : public ConvolutionOp {
public:
    GaussianBlur(const Image& in, double radius)
        : ConvolutionOp(opinfo::gaussianBlur(), in, {{"inputRadius", radius}}, reachFor(radius), reachFor(radius)),
          weights_(gaussianWeights(radius, reachX())) {}

    // Only the input's own pixels are fetched: beyond its extent everything is
    // transparent, and a wide blur of a small image must not ask for a region
    // many times the image's size.
    PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const override {
        PixelRect grown = ConvolutionOp::regionOfInterest(index, out);
        const Image& in = input(0);
        if (in.isInfinite()) return grown;
        return grown.intersected(RenderContext::integralExtent(in));
    }

    // Separable: a horizontal pass over the fetched rows, then a vertical one.
    // The taps of an output pixel are those of its reach that fall inside the
    // input's extent; that set depends on the extent alone, and each value is
    // summed in the same order whatever the tile, so tiling cannot change a result.
    void convolve(const Tile& src, Tile& dst) const override {
        if (src.rect.isEmpty() || dst.rect.isEmpty()) return;
        const int r = reachX();
        const std::size_t w = static_cast<std::size_t>(dst.rect.width);
        Tile mid(PixelRect{dst.rect.x, src.rect.y, dst.rect.width, src.rect.height});
        const float* wt = weights_.data();
        for (int y = src.rect.y; y < src.rect.maxY(); ++y) {
            const float* row = src.row(y);
            float* q = mid.row(y);
            for (std::size_t i = 0; i < w; ++i) {
                const int x = dst.rect.x + static_cast<int>(i);
                const int lo = std::max(-r, src.rect.x - x);
                const int hi = std::min(r, src.rect.maxX() - 1 - x);
                float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
                if (lo == -r && hi == r) {
                    const float* p = row + 4 * static_cast<std::size_t>(x - src.rect.x);
                    a0 = wt[0] * p[0], a1 = wt[0] * p[1], a2 = wt[0] * p[2], a3 = wt[0] * p[3];
                    for (int k = 1; k <= r; ++k) {
                        const float* l = p - 4 * k;
                        const float* h = p + 4 * k;
                        const float wk = wt[k];
                        a0 += wk * (l[0] + h[0]);
                        a1 += wk * (l[1] + h[1]);
                        a2 += wk * (l[2] + h[2]);
                        a3 += wk * (l[3] + h[3]);
                    }
                } else {
                    for (int k = lo; k <= hi; ++k) {
                        const float* p = row + 4 * static_cast<std::size_t>(x + k - src.rect.x);
                        const float wk = wt[k < 0 ? -k : k];
                        a0 += wk * p[0];
                        a1 += wk * p[1];
                        a2 += wk * p[2];
                        a3 += wk * p[3];
                    }
                }
                q[4 * i] = a0;
                q[4 * i + 1] = a1;
                q[4 * i + 2] = a2;
                q[4 * i + 3] = a3;
            }
        }
        const std::size_t stride = w * 4;
        std::vector<float> acc(stride);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const int lo = std::max(-r, src.rect.y - y);
            const int hi = std::min(r, src.rect.maxY() - 1 - y);
            if (lo > hi) continue;  // no input row within reach: stays transparent
            if (lo == -r && hi == r) {
                const float* c = mid.row(y);
                for (std::size_t i = 0; i < stride; ++i) acc[i] = wt[0] * c[i];
                for (int k = 1; k <= r; ++k) {
                    const float* l = mid.row(y - k);
                    const float* h = mid.row(y + k);
                    const float wk = wt[k];
                    for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * (l[i] + h[i]);
                }
            } else {
                std::fill(acc.begin(), acc.end(), 0.0f);
                for (int k = lo; k <= hi; ++k) {
                    const float* c = mid.row(y + k);
                    const float wk = wt[k < 0 ? -k : k];
                    for (std::size_t i = 0; i < stride; ++i) acc[i] += wk * c[i];
                }
            }
            float* q = dst.row(y);
            for (std::size_t i = 0; i < stride; ++i) q[i] = acc[i];
        }
    }

private:
    std::vector<float> weights_;
};

// The input's alpha blurred exactly as GaussianBlur blurs it, in one colour:
// a flat-coloured silhouette's colour channels are its alpha times the
// colour, so blurring the alpha alone gives the blurred silhouette at a
// quarter of the work.
class BlurredSilhouette final : public ConvolutionOp {
public:
    BlurredSilhouette(const Image& in, std::array<float, 4> color, double radius)
        : BlurredSilhouette(in, color, radius, Reduction::of(radius)) {}

    PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const override {
        PixelRect grown = ConvolutionOp::regionOfInterest(index, out);
        const Image& in = input(0);
        if (in.isInfinite()) return grown;
        return grown.intersected(RenderContext::integralExtent(in));
    }

    void convolve(const Tile& src, Tile& dst) const override {
        if (src.rect.isEmpty() || dst.rect.isEmpty()) return;
        if (reduction_.factor > 1) {
            convolveReduced(src, dst);
            return;
        }
        const int r = reachX();
        const int w = dst.rect.width;
        const float* wt = weights_.data();
        // Horizontal pass of the alpha over the fetched rows. Outputs whose
        // whole reach lies inside the row are summed tap by tap across the row
        // (which vectorises), each in the same order as the edge ones.
        std::vector<float> mid(static_cast<std::size_t>(w) * static_cast<std::size_t>(src.rect.height));
        std::vector<float> alpha(static_cast<std::size_t>(src.rect.width));
        const int offset = dst.rect.x - src.rect.x;  // alpha index of output 0
        const int inA = std::clamp(r - offset, 0, w), inB = std::clamp(src.rect.width - r - offset, inA, w);
        for (int y = src.rect.y; y < src.rect.maxY(); ++y) {
            const float* row = src.row(y);
            for (int x = 0; x < src.rect.width; ++x) alpha[static_cast<std::size_t>(x)] = row[4 * x + 3];
            float* q = mid.data() + static_cast<std::size_t>(y - src.rect.y) * static_cast<std::size_t>(w);
            auto edge = [&](int i) {
                const int x = dst.rect.x + i;
                const int lo = std::max(-r, src.rect.x - x);
                const int hi = std::min(r, src.rect.maxX() - 1 - x);
                float a = 0;
                for (int k = lo; k <= hi; ++k) a += wt[k < 0 ? -k : k] * alpha[static_cast<std::size_t>(x + k - src.rect.x)];
                q[i] = a;
            };
            for (int i = 0; i < inA; ++i) edge(i);
            if (inB > inA) {
                const int n = inB - inA;
                const float* c = alpha.data() + (offset + inA);
                float* o = q + inA;
                for (int j = 0; j < n; ++j) o[j] = wt[0] * c[j];
                for (int k = 1; k <= r; ++k) {
                    const float wk = wt[k];
                    const float* l = alpha.data() + (offset + inA - k);
                    const float* h = alpha.data() + (offset + inA + k);
                    for (int j = 0; j < n; ++j) o[j] += wk * (l[j] + h[j]);
                }
            }
            for (int i = std::max(inA, inB); i < w; ++i) edge(i);
        }
        std::vector<float> acc(static_cast<std::size_t>(w));
        auto midRow = [&](int y) { return mid.data() + static_cast<std::size_t>(y - src.rect.y) * static_cast<std::size_t>(w); };
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const int lo = std::max(-r, src.rect.y - y);
            const int hi = std::min(r, src.rect.maxY() - 1 - y);
            if (lo > hi) continue;
            if (lo == -r && hi == r) {
                const float* c = midRow(y);
                for (int i = 0; i < w; ++i) acc[static_cast<std::size_t>(i)] = wt[0] * c[i];
                for (int k = 1; k <= r; ++k) {
                    const float* l = midRow(y - k);
                    const float* h = midRow(y + k);
                    const float wk = wt[k];
                    for (int i = 0; i < w; ++i) acc[static_cast<std::size_t>(i)] += wk * (l[i] + h[i]);
                }
            } else {
                std::fill(acc.begin(), acc.end(), 0.0f);
                for (int k = lo; k <= hi; ++k) {
                    const float* c = midRow(y + k);
                    const float wk = wt[k < 0 ? -k : k];
                    for (int i = 0; i < w; ++i) acc[static_cast<std::size_t>(i)] += wk * c[i];
                }
            }
            float* q = dst.row(y);
            for (int i = 0; i < w; ++i) {
                const float a = acc[static_cast<std::size_t>(i)] * color_[3];
                q[4 * i] = color_[0] * a;
                q[4 * i + 1] = color_[1] * a;
                q[4 * i + 2] = color_[2] * a;
                q[4 * i + 3] = a;
            }
        }
    }

private:
    BlurredSilhouette(const Image& in, std::array<float, 4> color, double radius, const Reduction& reduction)
        : ConvolutionOp(opinfo::blurredSilhouette(), in,
                        {{"inputColor", {color[0], color[1], color[2], color[3]}}, {"inputRadius", radius}},
                        reduction.reach, reduction.reach),
          color_(color), reduction_(reduction),
          weights_(reduction.factor > 1 ? gaussianWeights(reduction.sigma, reduction.taps) : gaussianWeights(radius, reduction.reach)) {}

    void convolveReduced(const Tile& src, Tile& dst) const {
        const int k = reduction_.factor;
        const CellWindow win = CellWindow::of(dst.rect, k, reduction_.taps);
        std::vector<float> cells(static_cast<std::size_t>(win.rw) * static_cast<std::size_t>(win.rh), 0.0f);
        const int xa = std::max(src.rect.x, win.rx0 * k), xb = std::min(src.rect.maxX(), (win.rx0 + win.rw) * k);
        const int ya = std::max(src.rect.y, win.ry0 * k), yb = std::min(src.rect.maxY(), (win.ry0 + win.rh) * k);
        for (int y = ya; y < yb; ++y) {
            const float* row = src.row(y);
            float* line = cells.data() + static_cast<std::size_t>(floorDiv(y, k) - win.ry0) * static_cast<std::size_t>(win.rw);
            for (int x = xa; x < xb; ++x) line[floorDiv(x, k) - win.rx0] += row[4 * (x - src.rect.x) + 3];
        }
        const float mean = 1.0f / static_cast<float>(k * k);
        for (float& c : cells) c *= mean;
        sampleBlurredCells(cells, win, reduction_, weights_, color_, dst);
    }

    std::array<float, 4> color_;
    Reduction reduction_;
    std::vector<float> weights_;
};

// The cell means of a reduced silhouette, gathered ahead of the render.
struct CellGrid {
    int x0 = 0, y0 = 0, w = 0, h = 0;  // in cells
    std::vector<float> means;           // rows bottom-up, like the working space
};

// A reduced silhouette whose cells were gathered once from its input: a blur
// wide next to a tile would otherwise have every tile read the input over a
// margin of several radii, and the input (often a whole layer) be computed
// many times over or held whole. Same cells, same arithmetic, same pixels as
// BlurredSilhouette.
class GatheredSilhouette final : public ImageOp {
public:
    GatheredSilhouette(const Image& in, std::array<float, 4> color, double radius, const Reduction& reduction,
                       std::shared_ptr<const CellGrid> grid)
        : ImageOp(opinfo::blurredSilhouette(), {in},
                  {{"inputColor", {color[0], color[1], color[2], color[3]}}, {"inputRadius", radius}}),
          color_(color), reduction_(reduction), weights_(gaussianWeights(reduction.sigma, reduction.taps)),
          grid_(std::move(grid)) {
        setExtent(in.extent().insetBy(-reduction.reach, -reduction.reach));
    }

    // Nothing of the input is read at render time.
    PixelRect regionOfInterest(std::size_t, const PixelRect&) const override { return {}; }
    bool fillsEveryPixel() const override { return true; }

    void compute(InputPixels&, Tile& dst) const override {
        const CellWindow win = CellWindow::of(dst.rect, reduction_.factor, reduction_.taps);
        std::vector<float> cells(static_cast<std::size_t>(win.rw) * static_cast<std::size_t>(win.rh), 0.0f);
        const CellGrid& g = *grid_;
        const int i0 = std::max(win.rx0, g.x0), i1 = std::min(win.rx0 + win.rw, g.x0 + g.w);
        const int j0 = std::max(win.ry0, g.y0), j1 = std::min(win.ry0 + win.rh, g.y0 + g.h);
        for (int j = j0; j < j1; ++j) {
            const float* from = g.means.data() + static_cast<std::size_t>(j - g.y0) * static_cast<std::size_t>(g.w);
            float* to = cells.data() + static_cast<std::size_t>(j - win.ry0) * static_cast<std::size_t>(win.rw);
            for (int i = i0; i < i1; ++i) to[i - win.rx0] = from[i - g.x0];
        }
        sampleBlurredCells(cells, win, reduction_, weights_, color_, dst);
    }

private:
    std::array<float, 4> color_;
    Reduction reduction_;
    std::vector<float> weights_;
    std::shared_ptr<const CellGrid> grid_;
};

} // namespace

GaussianPlaneBlur::GaussianPlaneBlur(double radius)
    : reach_(reachFor(std::min(radius, 2000.0))), weights_(gaussianWeights(std::min(radius, 2000.0), reach_)) {}

// Tap by tap across each row (which vectorises), each value summed in the
// order GaussianBlur sums it: w0·c, then + wk·(l + h) for k = 1 ... reach.
void GaussianPlaneBlur::blur(const float* src, std::size_t srcStride, int width, int height, float* dst,
                             std::size_t dstStride) const {
    if (width <= 0 || height <= 0) return;
    const int r = reach_;
    const float* wt = weights_.data();
    const std::size_t w = static_cast<std::size_t>(width);
    const std::size_t rows = static_cast<std::size_t>(height) + 2 * static_cast<std::size_t>(r);
    std::vector<float> mid(w * rows);
    for (std::size_t j = 0; j < rows; ++j) {
        const float* c = src + j * srcStride + r;
        float* o = mid.data() + j * w;
        for (std::size_t i = 0; i < w; ++i) o[i] = wt[0] * c[i];
        for (int k = 1; k <= r; ++k) {
            const float wk = wt[k];
            const float* l = c - k;
            const float* h = c + k;
            for (std::size_t i = 0; i < w; ++i) o[i] += wk * (l[i] + h[i]);
        }
    }
    for (int y = 0; y < height; ++y) {
        const float* c = mid.data() + static_cast<std::size_t>(y + r) * w;
        float* o = dst + static_cast<std::size_t>(y) * dstStride;
        for (std::size_t i = 0; i < w; ++i) o[i] = wt[0] * c[i];
        for (int k = 1; k <= r; ++k) {
            const float wk = wt[k];
            const float* l = c - static_cast<std::size_t>(k) * w;
            const float* h = c + static_cast<std::size_t>(k) * w;
            for (std::size_t i = 0; i < w; ++i) o[i] += wk * (l[i] + h[i]);
        }
    }
}

float GaussianPlaneBlur::ofConstant(float v) const {
    const float* wt = weights_.data();
    float across = wt[0] * v;
    for (int k = 1; k <= reach_; ++k) across += wt[k] * (v + v);
    float down = wt[0] * across;
    for (int k = 1; k <= reach_; ++k) down += wt[k] * (across + across);
    return down;
}

const OpInfo& opinfo::gaussianBlur() {
    static const OpInfo info{"CIGaussianBlur", "Gaussian blur, standard deviation = radius, reach 3 sigma",
                             {{"inputRadius", "number", "pixels"}}, {"inputImage"}};
    return info;
}

const OpInfo& opinfo::blurredSilhouette() {
    static const OpInfo info{"blurredSilhouette",
                             "the input's alpha times the colour's alpha, Gaussian-blurred (standard deviation = radius), in the colour",
                             {{"inputColor", "vector", "linear RGB and alpha"}, {"inputRadius", "number", "pixels"}},
                             {"inputImage"}};
    return info;
}

Image blurredSilhouette(const Image& image, std::array<float, 4> linearColor, double radius) {
    if (image.isEmpty()) return clearImage();
    if (!opsupport::finite(radius) || !(radius > 0)) {
        ColorMatrix silhouette;
        silhouette.r = silhouette.g = silhouette.b = {0, 0, 0, 0};
        silhouette.a = {0, 0, 0, linearColor[3]};
        silhouette.bias = {linearColor[0], linearColor[1], linearColor[2], 0};
        return colorMatrix(image, silhouette);
    }
    if (radius > 2000) radius = 2000;
    return opsupport::make<BlurredSilhouette>(image, linearColor, radius);
}

Image blurredSilhouetteGathered(const Image& image, std::array<float, 4> linearColor, double radius,
                                const PixelRect& area) {
    if (image.isEmpty() || image.isInfinite() || !opsupport::finite(radius) || !(radius > 0))
        return blurredSilhouette(image, linearColor, radius);
    if (radius > 2000) radius = 2000;
    const Reduction reduction = Reduction::of(radius);
    if (reduction.factor < 2) return blurredSilhouette(image, linearColor, radius);
    const int k = reduction.factor;
    const PixelRect extent = RenderContext::integralExtent(image);
    const CellWindow win = CellWindow::of(area, k, reduction.taps);
    auto grid = std::make_shared<CellGrid>();
    grid->x0 = std::max(win.rx0, floorDiv(extent.x, k));
    grid->y0 = std::max(win.ry0, floorDiv(extent.y, k));
    const int x1 = std::min(win.rx0 + win.rw, floorDiv(extent.maxX() - 1, k) + 1);
    const int y1 = std::min(win.ry0 + win.rh, floorDiv(extent.maxY() - 1, k) + 1);
    if (area.isEmpty() || extent.isEmpty() || x1 <= grid->x0 || y1 <= grid->y0) return clearImage();
    grid->w = x1 - grid->x0;
    grid->h = y1 - grid->y0;
    grid->means.assign(static_cast<std::size_t>(grid->w) * static_cast<std::size_t>(grid->h), 0.0f);

    // Blocks of cells, each read from the input once and summed in the order
    // the lazy silhouette sums them (rows up, pixels left to right).
    constexpr int block = 32;
    const int bw = (grid->w + block - 1) / block, bh = (grid->h + block - 1) / block;
    const float mean = 1.0f / static_cast<float>(k * k);
    CellGrid& g = *grid;
    ThreadPool::shared().parallelFor(static_cast<std::size_t>(bw) * static_cast<std::size_t>(bh), [&](std::size_t b) {
        const int ci = g.x0 + static_cast<int>(b % static_cast<std::size_t>(bw)) * block;
        const int cj = g.y0 + static_cast<int>(b / static_cast<std::size_t>(bw)) * block;
        const int cw = std::min(block, g.x0 + g.w - ci), ch = std::min(block, g.y0 + g.h - cj);
        const PixelRect region = PixelRect{ci * k, cj * k, cw * k, ch * k}.intersected(extent);
        if (region.isEmpty()) return;
        const Tile src = RenderContext::evaluate(image, region);
        for (int y = region.y; y < region.maxY(); ++y) {
            const float* row = src.row(y);
            float* line = g.means.data() + static_cast<std::size_t>(floorDiv(y, k) - g.y0) * static_cast<std::size_t>(g.w);
            for (int x = region.x; x < region.maxX(); ++x) line[floorDiv(x, k) - g.x0] += row[4 * (x - region.x) + 3];
        }
        for (int j = cj; j < cj + ch; ++j) {
            float* line = g.means.data() + static_cast<std::size_t>(j - g.y0) * static_cast<std::size_t>(g.w);
            for (int i = ci; i < ci + cw; ++i) line[i - g.x0] *= mean;
        }
    });
    return opsupport::make<GatheredSilhouette>(image, linearColor, radius, reduction, std::move(grid));
}

Image gaussianBlur(const Image& image, double radius) {
    if (!opsupport::finite(radius) || !(radius > 0)) return image;
    if (radius > 2000) radius = 2000;
    if (image.isEmpty()) return clearImage();
    return opsupport::make<GaussianBlur>(image, radius);
}

} // namespace corvane
