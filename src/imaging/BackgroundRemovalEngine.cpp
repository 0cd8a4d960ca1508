#include "imaging/BackgroundRemovalEngine.hpp"

#include "imagecore/GaussianPlane.hpp"
#include "imagecore/ImageOp.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "imaging/GrabCutSegmenter.hpp"
#include "imaging/ModelFolders.hpp"
#include "imaging/SegmentationModel.hpp"
#include "model/CorvaneError.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace corvane {
namespace {

// A per-pixel colour op as the image core applies one: straight colour into
// the kernel, the result premultiplied by the alpha it returns.
template <typename Kernel>
void asPointOp(float* p, Kernel&& kernel) {
    const float a = p[3];
    float q[4] = {0, 0, 0, 0};
    if (a > 0) q[0] = p[0] / a, q[1] = p[1] / a, q[2] = p[2] / a, q[3] = a;
    kernel(q);
    p[0] = q[0] * q[3], p[1] = q[1] * q[3], p[2] = q[2] * q[3], p[3] = q[3];
}

// applyLevels on one pixel, with the arithmetic of its colour matrix and clamp.
void levelled(float* p, const ColorMatrix& m) {
    asPointOp(p, [&](float* q) {
        const float r = q[0], g = q[1], b = q[2], a = q[3];
        auto dot = [&](const std::array<float, 4>& v, float bias) { return v[0] * r + v[1] * g + v[2] * b + v[3] * a + bias; };
        q[0] = dot(m.r, m.bias[0]);
        q[1] = dot(m.g, m.bias[1]);
        q[2] = dot(m.b, m.bias[2]);
        q[3] = dot(m.a, m.bias[3]);
    });
    asPointOp(p, [](float* q) {
        for (int c = 0; c < 4; ++c) q[c] = std::min(std::max(q[c], 0.0f), 1.0f);
    });
}

ColorMatrix levelsMatrix(float s, double b) {
    ColorMatrix m;
    m.r = {s, 0, 0, 0};
    m.g = {0, s, 0, 0};
    m.b = {0, 0, s, 0};
    m.a = {0, 0, 0, 1};
    const float bias = static_cast<float>(b);
    m.bias = {bias, bias, bias, 0};
    return m;
}

// What blending over transparent black through mask value k gives.
inline float overClear(float f, float k) { return 0.0f + (f - 0.0f) * k; }

// The foreground colour under a soft mask M (its green value, as the blend
// reads it): with wb = levels(M) the weight of sure background, B =
// blur(I·wb) ÷ levels(blur(wb)) its local mean colour, and the colour that
// mixed with B in the mask's proportion gives the observed one is
// F = (I − B·(1 − M)) ÷ max(M, floor) per colour channel; alpha is the
// picture's. The blurs run over the picture and mask extended by their
// edges, one plane per channel, the weight as one channel, inside this one
// op: a graph of separate ops would compute the mask (erosion, levels,
// feather) four times over for every tile.
//
// Through the mask, the result is F blended over transparent black by M.
// There a pixel whose M is 0 is transparent and one whose M is 1 the
// picture's, whatever B is, so the blurs run only over the soft pixels.
//
// Through the mask, the cut-out must give the picture back when laid over
// the background it came from: a refined mask that says less than the
// colours do (erosion and levels shrink it; the segmenter's edge is a step)
// would make F darker than black, clamped to a dark rim, and would drop
// thin parts of the subject. So where the refined mask says less than the
// segmenter's own (`raw`), the alpha is raised towards the least one for
// which F lies within 0...1, never above the segmenter's value, and the
// cut-out there is I − B·(1 − alpha), exactly the picture over B. Pixels
// the colours cannot tell from B (a halo of the backdrop) keep the refined
// mask's alpha, so edge cleanup still takes those away. B is the mean of
// the pixels that both masks call background.
class ForegroundColors final : public ImageOp {
public:
    ForegroundColors(const Image& picture, const Image& mask, const Image& raw, bool throughMask)
        : ImageOp(info(),
                  {picture, mask, clampToExtent(crop(picture, mask.extent())), clampToExtent(mask), raw,
                   clampToExtent(crop(raw, mask.extent()))},
                  {{"inputMaskFloor", BackgroundRemovalEngine::maskFloor},
                   {"inputRadius", BackgroundRemovalEngine::backgroundBlurRadius},
                   {"inputThroughMask", throughMask}}),
          throughMask_(throughMask), blur_(BackgroundRemovalEngine::backgroundBlurRadius),
          weight_(levelsMatrix(BackgroundRemovalEngine::decontaminationSlope, BackgroundRemovalEngine::decontaminationOffset)),
          denominator_(levelsMatrix(1, BackgroundRemovalEngine::denominatorOffset)) {
        // Blended, the pixels outside the mask are there, transparent.
        setExtent(throughMask ? picture.extent() : picture.extent().intersected(mask.extent()));
    }
    static const OpInfo& info() {
        static const OpInfo i{"foregroundColors",
                              "(I - (blur(I wb) / den) (1 - M)) / max(M, floor) per colour channel, optionally blended "
                              "over clear through M",
                              {{"inputMaskFloor", "number", "the least mask value divided by"},
                               {"inputRadius", "number", "the background blur's radius"},
                               {"inputThroughMask", "enum", "true: blended over transparent black through the mask"}},
                              {"inputImage", "inputMask", "inputImageExtended", "inputMaskExtended", "inputRawMask",
                               "inputRawMaskExtended"}};
        return i;
    }
    // The extended inputs are fetched only where soft pixels need them; their
    // declared reach sizes the tiles.
    PixelRect regionOfInterest(std::size_t index, const PixelRect& out) const override {
        return index < 2 || index == 4 ? out : out.grownBy(blur_.reach(), blur_.reach());
    }
    bool fillsEveryPixel() const override { return true; }

    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& image = in.tile(0);
        const Tile& mask = in.tile(1);
        const Tile& raw = in.tile(4);
        const PixelRect& t = dst.rect;
        PixelRect soft = t;
        if (throughMask_) {
            int x0 = t.maxX(), x1 = t.x, y0 = t.maxY(), y1 = t.y;
            for (int y = t.y; y < t.maxY(); ++y) {
                const float* mp = mask.at(t.x, y);
                const float* rp = raw.at(t.x, y);
                for (int x = t.x; x < t.maxX(); ++x, mp += 4, rp += 4) {
                    if (isHard(mp[1], rp[1])) continue;
                    x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
                }
            }
            soft = x0 < x1 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
            for (int y = t.y; y < t.maxY(); ++y) {
                const float* ip = image.at(t.x, y);
                const float* mp = mask.at(t.x, y);
                float* q = dst.row(y);
                for (int i = 0; i < 4 * t.width; i += 4) {
                    const float k = mp[i + 1];
                    for (int c = 0; c < 4; ++c) q[i + c] = overClear(k == 1.0f ? ip[i + c] : 0.0f, k);
                }
            }
        }
        if (!soft.isEmpty()) computeSoft(in, image, mask, raw, soft, dst);
    }

private:
    // Sure background (both masks 0) or sure subject (refined mask 1).
    static bool isHard(float m, float raw) { return m == 1.0f || (m == 0.0f && raw < 0.5f); }

    // The least alpha for which B + (I − B) ÷ alpha lies within 0...1 in
    // every colour channel (premultiplied I of alpha `a`, straight B).
    static float leastAlpha(const float* ip, const float* b) {
        float least = 0;
        for (int c = 0; c < 3; ++c) {
            const float v = ip[c] - b[c] * ip[3];
            if (v < 0 && b[c] > 0) least = std::max(least, -v / b[c]);
            if (v > 0 && b[c] < 1) least = std::max(least, v / (1 - b[c]));
        }
        return std::min(least, ip[3]);
    }

    // F (or F through the mask) over `area`, from blurs of the extended inputs.
    void computeSoft(InputPixels& in, const Tile& image, const Tile& mask, const Tile& raw, const PixelRect& area,
                     Tile& dst) const {
        const int r = blur_.reach();
        const PixelRect grown = area.grownBy(r, r);
        const Tile picture = in.fetch(2, grown);
        Tile extended = in.fetch(3, grown);
        if (throughMask_) {
            const Tile rawExtended = in.fetch(5, grown);
            for (std::size_t j = 0; j < extended.data.size(); ++j) extended.data[j] = std::max(extended.data[j], rawExtended.data[j]);
        }
        const std::size_t gw = static_cast<std::size_t>(grown.width), n = gw * static_cast<std::size_t>(grown.height);
        // Planes over the grown area: the weight, its alpha, and the picture
        // times the weight in red, green and blue.
        std::vector<float> planes(5 * n);
        float* weight = planes.data();
        float* weightAlpha = weight + n;
        float* weighted[3] = {weightAlpha + n, weightAlpha + 2 * n, weightAlpha + 3 * n};
        bool flatAlpha = true;
        for (std::size_t j = 0; j < n; ++j) {
            float wb[4];
            std::copy_n(extended.data.data() + 4 * j, 4, wb);
            levelled(wb, weight_);
            weight[j] = wb[1];
            weightAlpha[j] = wb[3];
            flatAlpha = flatAlpha && wb[3] == weightAlpha[0];
            const float* ip = picture.data.data() + 4 * j;
            for (int c = 0; c < 3; ++c) weighted[c][j] = ip[c] * wb[1];
        }
        const std::size_t aw = static_cast<std::size_t>(area.width), an = aw * static_cast<std::size_t>(area.height);
        std::vector<float> blurred(5 * an);
        float* den = blurred.data();
        float* denAlpha = den + an;
        float* mean[3] = {denAlpha + an, denAlpha + 2 * an, denAlpha + 3 * an};
        blur_.blur(weight, gw, area.width, area.height, den, aw);
        if (flatAlpha)
            std::fill_n(denAlpha, an, blur_.ofConstant(weightAlpha[0]));
        else
            blur_.blur(weightAlpha, gw, area.width, area.height, denAlpha, aw);
        for (int c = 0; c < 3; ++c) blur_.blur(weighted[c], gw, area.width, area.height, mean[c], aw);
        for (int y = area.y; y < area.maxY(); ++y) {
            const float* ip = image.at(area.x, y);
            const float* mp = mask.at(area.x, y);
            const float* rp = raw.at(area.x, y);
            float* q = dst.at(area.x, y);
            const std::size_t row = static_cast<std::size_t>(y - area.y) * aw;
            for (std::size_t i = 0; i < aw; ++i, ip += 4, mp += 4, rp += 4, q += 4) {
                const float m = mp[1];
                if (throughMask_ && isHard(m, rp[1])) continue;
                float d[4] = {den[row + i], den[row + i], den[row + i], denAlpha[row + i]};
                levelled(d, denominator_);
                float b[3];
                for (int c = 0; c < 3; ++c) b[c] = d[c] != 0 ? mean[c][row + i] / d[c] : 0.0f;
                if (throughMask_) {
                    // Never above what the segmenter itself gave: where its
                    // own soft edge is the coverage, that stays the alpha.
                    const float alpha = std::max(m, std::min(rp[1], leastAlpha(ip, b)));
                    for (int c = 0; c < 3; ++c) q[c] = std::clamp(ip[c] - b[c] * (ip[3] - alpha), 0.0f, alpha);
                    q[3] = alpha;
                    continue;
                }
                const float divisor = std::max(m, BackgroundRemovalEngine::maskFloor);
                for (int c = 0; c < 3; ++c) q[c] = (ip[c] - b[c] * (1.0f - m)) / divisor;
                q[3] = ip[3];
            }
        }
    }

    bool throughMask_;
    GaussianPlaneBlur blur_;
    ColorMatrix weight_, denominator_;
};

// The direct blur's reach stays within this many pixels; wider radii blur a
// reduced copy.
constexpr double directBlurLimit = 16;

} // namespace

const char* BackgroundRemovalEngine::Error::what() const noexcept {
    return kind_ == RemovalError::noImage ? "No image provided" : "Background segmentation failed";
}

std::shared_ptr<ForegroundSegmenter> BackgroundRemovalEngine::installedSegmenter() {
    const std::optional<std::filesystem::path> folder = modelFolder(SegmentationModel::modelName);
    if (!folder) return std::make_shared<GrabCutSegmenter>();
    try {
        return SegmentationModel::load(*folder);
    } catch (const ModelLoadError& e) {
        throw CorvaneError::modelLoadFailed(SegmentationModel::modelName,
                                            {"BackgroundRemovalEngine", 404,
                                             std::string(e.what()) + " See resources/models/README.md."});
    }
}

Image BackgroundRemovalEngine::applyLevels(const Image& image, float s, double b) {
    return colorClamp(colorMatrix(image, levelsMatrix(s, b)), {0, 0, 0, 0}, {1, 1, 1, 1});
}

Image BackgroundRemovalEngine::blurClamped(const Image& image, const Rect& extent, double radius) {
    if (radius <= directBlurLimit) return crop(gaussianBlur(clampToExtent(image), radius), extent);
    // A Gaussian of standard deviation r over the picture equals, to well
    // within a level, one of r / k over a copy reduced k times and enlarged
    // back: the blur removes the detail the reduction loses.
    const double k = std::ceil(radius / directBlurLimit);
    const Rect small = Rect::fromXYWH(std::floor(extent.minX / k), std::floor(extent.minY / k),
                                      std::ceil(extent.width() / k) + 1, std::ceil(extent.height() / k) + 1);
    const Image reduced = crop(affineTransform(clampToExtent(image), AffineTransform::scale(1 / k, 1 / k)), small);
    const Image blurred = crop(gaussianBlur(clampToExtent(reduced), radius / k), small);
    return crop(affineTransform(clampToExtent(blurred), AffineTransform::scale(k, k)), extent);
}

Image BackgroundRemovalEngine::decontaminateColors(const Image& image, const Image& mask) {
    return crop(Image(std::make_shared<const ForegroundColors>(image, mask, mask, false)), image.extent());
}

Image BackgroundRemovalEngine::refineAndComposite(const Image& image, const Image& mask, bool decontaminate, float feather,
                                                  float erode, float low, float high) {
    const Rect extent = image.extent();
    Image m = crop(mask, extent);
    if (erode > 0) m = crop(morphologyMinimum(clampToExtent(m), erode), extent);
    if (low > 0 || high < 1) {
        const float s = 1.0f / (high - low);
        const double b = -static_cast<double>(low) * static_cast<double>(s);
        m = applyLevels(m, s, b);
    }
    if (feather > 0) {
        // Past the picture's longer side the mask is flat already; a wider
        // radius would only cost time.
        const double longer = std::max(extent.width(), extent.height());
        m = blurClamped(m, extent, std::min<double>(feather, longer));
    }
    if (decontaminate) return crop(Image(std::make_shared<const ForegroundColors>(image, m, crop(mask, extent), true)), extent);
    const Image clear = crop(constantColor(ColorValue{0, 0, 0, 0}), extent);
    return blendWithMask(image, clear, m);
}

Image BackgroundRemovalEngine::foregroundMask(const Bitmap& picture, double width, double height) {
    MaskPixels raw = segmenter_->segment(picture);
    const bool found = std::any_of(raw.values.begin(), raw.values.end(), [](float v) { return v >= 0.5f; });
    if (raw.width <= 0 || raw.height <= 0 || !found) throw Error(RemovalError::segmentationFailed);
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    cv::Mat small(raw.height, raw.width, CV_32F, raw.values.data());
    cv::Mat scaled;
    cv::resize(small, scaled, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
    // The mask's values enter the working space as they are (linear), rows
    // bottom-up: grey, opaque.
    Tile tile = Tile::uninitialized(PixelRect{0, 0, w, h});
    for (int y = 0; y < h; ++y) {
        const float* row = scaled.ptr<float>(h - 1 - y);
        float* q = tile.row(y);
        for (int x = 0; x < w; ++x, q += 4) {
            const float v = std::clamp(row[x], 0.0f, 1.0f);
            q[0] = q[1] = q[2] = v;
            q[3] = 1;
        }
    }
    return imageFromTile(std::move(tile));
}

BackgroundRemovalEngine::Removal BackgroundRemovalEngine::removeBackground(const Image& image, bool decontaminate,
                                                                           float feather, float erode, float low,
                                                                           float high) {
    const PixelRect pixels = RenderContext::integralExtent(image);
    if (pixels.isEmpty() || image.isInfinite()) throw Error(RemovalError::noImage);
    const Image picture = pixels.x == 0 && pixels.y == 0 ? image : image.translated(-pixels.x, -pixels.y);
    const Bitmap bitmap = RenderContext().render(picture, PixelRect{0, 0, pixels.width, pixels.height}, AlphaMode::straight);
    if (bitmap.empty()) throw Error(RemovalError::noImage);
    Image mask = foregroundMask(bitmap, pixels.width, pixels.height);
    if (pixels.x != 0 || pixels.y != 0) mask = mask.translated(pixels.x, pixels.y);
    Image cutOut = refineAndComposite(image, mask, decontaminate, feather, erode, low, high);
    return {mask, cutOut};
}

} // namespace corvane
