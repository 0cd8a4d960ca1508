#include "imaging/BackgroundRemovalEngine.hpp"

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

// input × background per channel (premultiplied): the mask-weighted picture.
class MultiplyCompositing final : public ImageOp {
public:
    MultiplyCompositing(const Image& input, const Image& background)
        : ImageOp(info(), {input, background}, nlohmann::ordered_json::object()) {
        setExtent(input.extent().intersected(background.extent()));
    }
    static const OpInfo& info() {
        static const OpInfo i{"CIMultiplyCompositing", "input x background per channel", {},
                              {"inputImage", "inputBackgroundImage"}};
        return i;
    }
    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& a = in.tile(0);
        const Tile& b = in.tile(1);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const float* ap = a.at(dst.rect.x, y);
            const float* bp = b.at(dst.rect.x, y);
            float* q = dst.row(y);
            for (int i = 0; i < 4 * dst.rect.width; ++i) q[i] = ap[i] * bp[i];
        }
    }
    bool fillsEveryPixel() const override { return true; }
};

// The foreground colour under a soft mask: with B = blur(I·wb) ÷ den, the
// colour that mixed with B in the mask's proportion gives the observed one,
// F = (I − B·(1 − M)) ÷ max(M, 0.08), per colour channel; alpha is the
// picture's.
class ForegroundColors final : public ImageOp {
public:
    ForegroundColors(const Image& picture, const Image& weightedBlur, const Image& denominator, const Image& mask)
        : ImageOp(info(), {picture, weightedBlur, denominator, mask}, {{"inputMaskFloor", BackgroundRemovalEngine::maskFloor}}) {
        setExtent(picture.extent().intersected(mask.extent()));
    }
    static const OpInfo& info() {
        static const OpInfo i{"foregroundColors", "(I - (blur(I wb) / den) (1 - M)) / max(M, floor) per colour channel",
                              {{"inputMaskFloor", "number", "the least mask value divided by"}},
                              {"inputImage", "inputWeightedBlur", "inputDenominator", "inputMask"}};
        return i;
    }
    void compute(InputPixels& in, Tile& dst) const override {
        const Tile& image = in.tile(0);
        const Tile& blurred = in.tile(1);
        const Tile& den = in.tile(2);
        const Tile& mask = in.tile(3);
        for (int y = dst.rect.y; y < dst.rect.maxY(); ++y) {
            const float* ip = image.at(dst.rect.x, y);
            const float* bp = blurred.at(dst.rect.x, y);
            const float* dp = den.at(dst.rect.x, y);
            const float* mp = mask.at(dst.rect.x, y);
            float* q = dst.row(y);
            for (int i = 0; i < 4 * dst.rect.width; i += 4) {
                const float m = mp[i + 1];
                const float divisor = std::max(m, BackgroundRemovalEngine::maskFloor);
                for (int c = 0; c < 3; ++c) {
                    const float b = dp[i + c] != 0 ? bp[i + c] / dp[i + c] : 0.0f;
                    q[i + c] = (ip[i + c] - b * (1.0f - m)) / divisor;
                }
                q[i + 3] = ip[i + 3];
            }
        }
    }
    bool fillsEveryPixel() const override { return true; }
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
    ColorMatrix m;
    m.r = {s, 0, 0, 0};
    m.g = {0, s, 0, 0};
    m.b = {0, 0, s, 0};
    m.a = {0, 0, 0, 1};
    const float bias = static_cast<float>(b);
    m.bias = {bias, bias, bias, 0};
    return colorClamp(colorMatrix(image, m), {0, 0, 0, 0}, {1, 1, 1, 1});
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

Image BackgroundRemovalEngine::blurWithinExtent(const Image& image, const Rect& extent) {
    return blurClamped(image, extent, backgroundBlurRadius);
}

Image BackgroundRemovalEngine::decontaminateColors(const Image& image, const Image& mask) {
    const Rect extent = image.extent();
    const Image wb = applyLevels(mask, decontaminationSlope, decontaminationOffset);
    const Image weighted = Image(std::make_shared<const MultiplyCompositing>(image, wb));
    const Image den = applyLevels(blurWithinExtent(wb, extent), 1, denominatorOffset);
    const Image foreground =
        Image(std::make_shared<const ForegroundColors>(image, blurWithinExtent(weighted, extent), den, mask));
    return crop(foreground, extent);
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
    const Image foreground = decontaminate ? decontaminateColors(image, m) : image;
    const Image clear = crop(constantColor(ColorValue{0, 0, 0, 0}), extent);
    return blendWithMask(foreground, clear, m);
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
