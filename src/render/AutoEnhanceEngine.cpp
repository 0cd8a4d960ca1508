/*
 * Improves a photo automatically and reports what it found and did. enhance measures faces and
 * exposure on the original, derives a ColorAnalysis from a small render, applies it as one colour
 * correction, then searches the corrected picture for red eyes. Faces and exposure only feed the
 * suggestions; the colour analysis and the red-eye search change the image. The two cascades are
 * shared by the detection methods, so the public paths into them hold mutex_, which is recursive
 * because enhance calls methods that lock it again.
 */
#include "render/AutoEnhanceEngine.hpp"

#include "base/OpenCvLibrary.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/CorvaneError.hpp"
#include "render/ops/EnhanceOps.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace corvane {

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Faces are searched on a render whose longer side is at most this; each face
// is then rendered again at up to kFaceSide pixels wide for its eyes, so small
// faces in large photos still show their pupils.
constexpr double kScanSide = 1280;
constexpr double kFaceSide = 400;

void loadCascade(cv::CascadeClassifier& cascade, const std::string& path) {
    std::string name = std::filesystem::path(path).stem().string();
    bool loaded = false;
    try {
        // The file test comes first, so a missing path or a directory never reaches the OpenCV
        // loader. An OpenCV error counts as a failed load, while other exceptions pass through
        // unchanged.
        loaded = std::filesystem::is_regular_file(path) && cascade.load(path) && !cascade.empty();
    } catch (const std::exception& e) {
        if (!isOpenCvError(e)) throw;
        loaded = false;
    }
    if (!loaded)
        throw CorvaneError::modelLoadFailed(
            name, UnderlyingError{"AutoEnhanceEngine", 1, "cannot load the cascade " + path + " (install the opencv-data package)"});
}

// An 8-bit straight RGBA render of `image`'s extent scaled by `scale`, with
// the image's lower-left corner moved to the origin.
struct ScaledRender {
    Bitmap bitmap;
    Rect source;  // the rendered rectangle in the image's working space
    double scale = 1;

    // Working-space rectangle of the original for a top-down rectangle of the render.
    Rect toWorking(const cv::Rect& r) const {
        // Render rows run downward and working space runs upward, so y is measured from the bottom
        // edge of the rectangle. With source corner (100, 50), scale 0.5 and a bitmap 200 high,
        // the rectangle at (10, 20) sized 40 x 30 maps to (120, 350) sized 80 x 60.
        double x = source.minX + r.x / scale;
        double y = source.minY + (bitmap.height - r.y - r.height) / scale;
        return Rect::fromXYWH(x, y, r.width / scale, r.height / scale);
    }
};

// Returns nothing for an empty or infinite area, a scale that is not above 0 (NaN included) or an
// empty render. Pass a scale of at most 1: the picture is resampled only below 1, so a larger
// value would grow the bitmap but not its content.
std::optional<ScaledRender> renderScaled(const Image& image, const Rect& area, double scale) {
    if (area.isEmpty() || area.isInfinite() || !(scale > 0)) return std::nullopt;
    Image moved = image.cropped(area);
    if (area.minX != 0 || area.minY != 0) moved = moved.translated(-area.minX, -area.minY);
    if (scale < 1) moved = lanczosScale(moved, scale);
    // Fractions are cut off, but a side never falls to 0: an area of 3000 x 1 at scale 0.4 renders
    // as 1200 x 1.
    int w = std::max(1, static_cast<int>(area.width() * scale));
    int h = std::max(1, static_cast<int>(area.height() * scale));
    ScaledRender out{RenderContext{}.render(moved, PixelRect{0, 0, w, h}, AlphaMode::straight), area, scale};
    if (out.bitmap.empty()) return std::nullopt;
    return out;
}

cv::Mat greyOf(const Bitmap& bitmap) {
    // This header borrows the bitmap's pixels without copying and assumes rows packed at 4 bytes
    // per pixel. The const_cast only satisfies the constructor, since cvtColor just reads them.
    // The returned grey matrix has its own memory and may outlive the bitmap.
    cv::Mat rgba(bitmap.height, bitmap.width, CV_8UC4, const_cast<std::uint8_t*>(bitmap.pixels.data()));
    cv::Mat grey;
    cv::cvtColor(rgba, grey, cv::COLOR_RGBA2GRAY);
    cv::equalizeHist(grey, grey);
    return grey;
}

// Share of the pixels inside the eye's inscribed ellipse that are strongly red.
bool isRedEye(const Bitmap& bitmap, const cv::Rect& eye) {
    const double cx = eye.x + eye.width / 2.0, cy = eye.y + eye.height / 2.0;
    const double rx = eye.width / 2.0, ry = eye.height / 2.0;
    int inside = 0, red = 0;
    for (int y = std::max(0, eye.y); y < std::min(bitmap.height, eye.y + eye.height); ++y) {
        for (int x = std::max(0, eye.x); x < std::min(bitmap.width, eye.x + eye.width); ++x) {
            // Measured from the pixel's centre and divided by the radii, so the ellipse's edge
            // lies at distance 1 whatever the eye's proportions.
            double ex = (x + 0.5 - cx) / rx, ey = (y + 0.5 - cy) / ry;
            if (ex * ex + ey * ey >= 1) continue;
            ++inside;
            const std::uint8_t* p = bitmap.at(x, y);
            if (redEyeWeight(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f) >= 0.5f) ++red;
        }
    }
    // The floor of 3 keeps one or two stray pixels in a small eye from counting. Up to 150 inside
    // pixels 3 red ones are enough; at 200 it takes 4.
    return red >= 3 && red * 50 >= inside;  // at least 2 per cent of the eye
}

template <typename T>
T percentile(std::vector<T>& values, float fraction) {
    // The values must not be empty, or size() - 1 wraps around. The index is rounded down: 5
    // values at 0.3 give 1.2, hence the second smallest. nth_element reorders the caller's vector.
    auto index = static_cast<std::size_t>(static_cast<float>(values.size() - 1) * fraction);
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

} // namespace

// Faces are meaningful only together with the render whose pixels they are measured in; without a
// render the list is empty.
struct AutoEnhanceEngine::FaceScan {
    std::optional<ScaledRender> render;
    std::vector<cv::Rect> faces;  // top-down, in the render's pixels
};

const ColorAnalysis& ColorAnalysis::neutral() {
    static const ColorAnalysis analysis{};
    return analysis;
}

AutoEnhanceEngine::CascadeFiles AutoEnhanceEngine::CascadeFiles::system() {
    return {"/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml",
            "/usr/share/opencv4/haarcascades/haarcascade_eye.xml"};
}

// A cascade that cannot be loaded throws here, so an engine that exists has both detectors.
AutoEnhanceEngine::AutoEnhanceEngine(const CascadeFiles& cascades) {
    loadCascade(faceCascade_, cascades.frontalFace);
    loadCascade(eyeCascade_, cascades.eye);
}

AutoEnhanceEngine::EnhancementResult AutoEnhanceEngine::enhance(const Image& image) {
    Lock lock(mutex_);
    std::vector<std::string> labels = classifyScene(image);
    std::vector<Rect> faces;
    // Faces only fill the suggestions, so a failed search is reported as no faces and the
    // enhancement goes on.
    try {
        faces = detectFaces(image);
    } catch (const std::exception&) {
        faces.clear();
    }
    HistogramSignal signal = histogramSignal(image);

    ColorAnalysis analysis = analyzeColor(image);
    Image corrected = applyCorrection(image, analysis);
    auto [finalImage, filterNames] = applyAutoAdjustFilters(corrected);

    EnhancementResult result;
    result.enhancedImage = finalImage;
    result.suggestions.sceneLabels = std::move(labels);
    result.suggestions.hasFaces = !faces.empty();
    result.suggestions.faceRects = std::move(faces);
    result.suggestions.histogramSignal = signal;
    result.appliedFilterNames = appliedStepNames(analysis);
    for (std::string& name : filterNames) result.appliedFilterNames.push_back(std::move(name));
    return result;
}

std::vector<std::string> AutoEnhanceEngine::classifyScene(const Image&) { return {}; }

// Takes no lock itself, so callers must hold mutex_ while it uses the face cascade.
AutoEnhanceEngine::FaceScan AutoEnhanceEngine::scanFaces(const Image& image) {
    FaceScan scan;
    Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return scan;
    Rect area = pixelsCovered(extent).toRect();
    if (area.isEmpty()) return scan;
    // Large pictures shrink and small ones keep their size: 2560 x 1600 is scanned at 0.5 as 1280
    // x 800.
    double scale = std::min(kScanSide / std::max(area.width(), area.height()), 1.0);
    scan.render = renderScaled(image, area, scale);
    if (!scan.render) return scan;
    cv::Mat grey = greyOf(scan.render->bitmap);
    // The search window grows by 1.1 per step, a face needs 5 neighbouring hits, and faces under
    // 24 pixels in the scan are not reported.
    faceCascade_.detectMultiScale(grey, scan.faces, 1.1, 5, 0, cv::Size(24, 24));
    return scan;
}

std::vector<Rect> AutoEnhanceEngine::detectFaces(const Image& image) {
    Lock lock(mutex_);
    FaceScan scan = scanFaces(image);
    std::vector<Rect> out;
    if (!scan.render) return out;
    const double w = scan.render->bitmap.width, h = scan.render->bitmap.height;
    // Results are fractions of the picture with the origin at the bottom left. In a 1280 x 800
    // render, a face at (320, 200) sized 160 x 160 becomes (0.25, 0.55) sized 0.125 x 0.2.
    for (const cv::Rect& f : scan.faces)
        out.push_back(Rect::fromXYWH(f.x / w, (h - f.y - f.height) / h, f.width / w, f.height / h));
    return out;
}

// Needs a scan that holds a render and a caller that holds mutex_. Unlike detectFaces it returns
// working-space rectangles, the form redEyeCorrection is given.
std::vector<Rect> AutoEnhanceEngine::redEyes(const Image& image, const FaceScan& scan) {
    std::vector<Rect> eyes;
    const Rect extent = pixelsCovered(image.extent()).toRect();
    for (const cv::Rect& f : scan.faces) {
        Rect face = pixelsEnclosing(scan.render->toWorking(f)).toRect().intersected(extent);
        if (face.isEmpty()) continue;
        auto render = renderScaled(image, face, std::min(kFaceSide / face.width(), 1.0));
        if (!render) continue;
        cv::Mat grey = greyOf(render->bitmap);
        if (grey.cols < 24 || grey.rows < 24) continue;  // too small to show an eye
        // Eyes sit in the upper part of a frontal face.
        cv::Rect upper(0, 0, grey.cols, std::max(1, grey.rows * 6 / 10));
        // Eye sizes follow the face: a face 400 pixels wide is searched for eyes of 40 to 200
        // pixels, one 60 wide for 8 to 30.
        int minEye = std::max(8, grey.cols / 10);
        std::vector<cv::Rect> found;
        eyeCascade_.detectMultiScale(grey(upper), found, 1.1, 3, 0, cv::Size(minEye, minEye), cv::Size(grey.cols / 2, grey.cols / 2));
        for (const cv::Rect& e : found)
            if (isRedEye(render->bitmap, e)) eyes.push_back(render->toWorking(e));
    }
    return eyes;
}

std::pair<Image, std::vector<std::string>> AutoEnhanceEngine::applyAutoAdjustFilters(const Image& image) {
    Lock lock(mutex_);
    std::vector<Rect> eyes;
    try {
        // A new scan is needed because this method gets the colour-corrected picture, not the one
        // detectFaces saw.
        FaceScan scan = scanFaces(image);
        if (scan.render) eyes = redEyes(image, scan);
    } catch (const std::exception& e) {
        if (!isOpenCvError(e)) throw;
        eyes.clear();  // a detector that fails corrects nothing
    }
    if (eyes.empty()) return {image, {}};
    Image corrected = redEyeCorrection(image, eyes);
    // The filter is named only if it changed the image, so an empty list means the input came back
    // as it was.
    if (corrected.isSameAs(image)) return {image, {}};
    return {corrected, {std::string(redEyeFilterName)}};
}

HistogramSignal AutoEnhanceEngine::histogramSignal(const Image& image) const {
    Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return HistogramSignal::neutral;
    Image histogram = areaHistogram(image, extent, 256, 1);
    if (histogram.isEmpty()) return HistogramSignal::neutral;
    // The raw bin values: a colour conversion would distort the counts.
    Tile bins = RenderContext::evaluate(histogram, PixelRect{0, 0, 256, 1});
    if (bins.data.size() != 256 * 4) return HistogramSignal::neutral;
    return exposureVerdict(bins.data);
}

HistogramSignal AutoEnhanceEngine::exposureVerdict(std::span<const float> bins) {
    if (bins.size() < 256 * 4) return HistogramSignal::neutral;
    double sum = 0;
    // Each bin number is weighted by the mean of its three colour values; the fourth is ignored.
    // The sum is not divided by a total, so it is a mean level only when each channel's bins add
    // up to 1. All weight in bin 40 gives 0.16, underexposed; in bin 230, 0.90, overexposed.
    for (std::size_t i = 0; i < 256; ++i) sum += static_cast<double>(i) * (bins[4 * i] + bins[4 * i + 1] + bins[4 * i + 2]) / 3;
    double m = sum / 256;
    if (m < 0.2) return HistogramSignal::underexposed;
    if (m > 0.8) return HistogramSignal::overexposed;
    return HistogramSignal::neutral;
}

ColorAnalysis AutoEnhanceEngine::analyzeColor(const Image& image) {
    Rect extent = image.extent();
    if (extent.isEmpty() || extent.isInfinite()) return ColorAnalysis::neutral();
    Image moved = extent.minX != 0 || extent.minY != 0 ? image.translated(-extent.minX, -extent.minY) : image;
    // Statistics need no detail, so the longer side is reduced to at most 256 pixels, which bounds
    // the work for large photos.
    double s = std::min(256 / std::max(extent.width(), extent.height()), 1.0);
    if (s < 1) moved = lanczosScale(moved, s);
    int w = std::max(1, static_cast<int>(extent.width() * s));
    int h = std::max(1, static_cast<int>(extent.height() * s));
    Bitmap pixels = RenderContext{}.render(moved, PixelRect{0, 0, w, h});
    if (pixels.empty()) return ColorAnalysis::neutral();
    return colorStatistics(pixels.pixels.data(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
}

ColorAnalysis AutoEnhanceEngine::colorStatistics(const std::uint8_t* pixels, std::size_t count) {
    if (count == 0 || pixels == nullptr) return ColorAnalysis::neutral();
    struct Candidate {
        float r, g, b, chroma;
    };
    std::vector<Candidate> candidates;
    float saturationSum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels + 4 * i;
        float r = p[0] / 255.0f, g = p[1] / 255.0f, b = p[2] / 255.0f;
        float hi = std::max({r, g, b}), lo = std::min({r, g, b});
        float c = hi - lo;
        // Near-black pixels skip the division by a tiny maximum. They still count in the average
        // below, with saturation 0.
        if (hi > 0.001f) saturationSum += c / hi;
        float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
        if (y > 0.15f && y < 0.92f) candidates.push_back({r, g, b, c});
    }

    ColorAnalysis analysis;
    // At least 1 per cent of the pixels, and never under 16, must be midtones: 65536 pixels need
    // 655. With fewer the gains keep their defaults. The minimum also guarantees that percentile
    // gets a non-empty list.
    const std::size_t needed = count < 1600 ? 16 : count / 100;
    if (candidates.size() >= needed) {
        std::vector<float> chromas;
        chromas.reserve(candidates.size());
        for (const Candidate& c : candidates) chromas.push_back(c.chroma);
        const float t = percentile(chromas, 0.3f);
        float mR = 0, mG = 0, mB = 0, cm = 0;
        std::size_t n = 0;
        for (const Candidate& c : candidates) {
            // The threshold is itself one of the chromas, so at least one candidate stays and n
            // cannot be 0. Ties are kept, so more than 30 per cent may take part.
            if (c.chroma > t) continue;
            mR += c.r;
            mG += c.g;
            mB += c.b;
            cm += c.chroma;
            ++n;
        }
        const float nf = static_cast<float>(n);
        mR /= nf;
        mG /= nf;
        mB /= nf;
        cm /= nf;
        const float grey = (mR + mG + mB) / 3;
        // Near-neutral pixels that are already grey get 70 per cent of the
        // correction; from a mean chroma of 0.14 on they are taken as a
        // deliberate tint and get none.
        const float q = (0.14f - cm) / 0.08f;
        const float strength = q <= 0 ? 0.0f : std::min(q, 1.0f) * 0.7f;
        const float means[3] = {mR, mG, mB};
        for (int c = 0; c < 3; ++c) {
            // Each gain pulls its channel's mean toward their common grey. Means 0.5, 0.45, 0.4
            // give raw factors 0.9, 1 and 1.12 (1.125 clamped); a mean chroma of 0.10 gives
            // strength 0.35, so the gains are 0.965, 1 and 1.042.
            float raw = std::clamp(grey / std::max(means[c], 0.001f), 0.9f, 1.12f);
            analysis.gains[static_cast<std::size_t>(c)] = 1 + (raw - 1) * strength;
        }
    }

    std::vector<float> lumas(count);
    const auto& g = analysis.gains;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = pixels + 4 * i;
        // Brightness is taken after the gains, because applyCorrection applies the levels to the
        // balanced colours.
        lumas[i] = 0.2126f * g[0] * (p[0] / 255.0f) + 0.7152f * g[1] * (p[1] / 255.0f) + 0.0722f * g[2] * (p[2] / 255.0f);
    }
    // The extreme half per cent at each end is ignored, so a few outliers do not set the levels.
    // The clamps keep the two points at least 0.68 apart.
    analysis.blackPoint = std::clamp(percentile(lumas, 0.005f), 0.0f, 0.12f);
    analysis.whitePoint = std::clamp(percentile(lumas, 0.995f), 0.8f, 1.0f);

    // Only dull pictures (mean saturation below 0.35) are saturated, by at most 15 per cent.
    const float u = (0.35f - saturationSum / static_cast<float>(count)) / 0.2f;
    // A mean saturation of 0.25 gives u = 0.5 and a factor of 1.075; from 0.15 down the factor
    // stays at 1.15.
    analysis.saturation = u <= 0 ? 1.0f : 1 + 0.15f * std::min(u, 1.0f);
    return analysis;
}

Image AutoEnhanceEngine::applyCorrection(const Image& image, const ColorAnalysis& a) {
    if (a == ColorAnalysis::neutral()) return image;
    // The analysis measured sRGB-encoded values, so the correction works on them.
    Image out = linearToSrgbToneCurve(image);
    // Gain and levels share one matrix: output = (input * gain - black) * k. With black 0.05,
    // white 0.85 and gain 1, k is 1.25, so 0.05 maps to 0, 0.45 to 0.5 and 0.85 to 1. The floor of
    // 0.05 limits k when an analysis brings the points close together.
    const float k = 1 / std::max(a.whitePoint - a.blackPoint, 0.05f);
    ColorMatrix matrix;
    matrix.r = {a.gains[0] * k, 0, 0, 0};
    matrix.g = {0, a.gains[1] * k, 0, 0};
    matrix.b = {0, 0, a.gains[2] * k, 0};
    matrix.a = {0, 0, 0, 1};
    matrix.bias = {-a.blackPoint * k, -a.blackPoint * k, -a.blackPoint * k, 0};
    out = colorMatrix(out, matrix);
    out = colorClamp(out, {0, 0, 0, 0}, {1, 1, 1, 1});
    out = colorControls(out, a.saturation, 0, 1);
    // Raising saturation can push a channel outside 0 to 1 again, so the clamp is repeated before
    // the conversion back to linear.
    out = colorClamp(out, {0, 0, 0, 0}, {1, 1, 1, 1});
    out = srgbToneCurveToLinear(out);
    return out.cropped(image.extent());
}

std::vector<std::string> AutoEnhanceEngine::appliedStepNames(const ColorAnalysis& a) {
    std::vector<std::string> names;
    // Steps are named only above a small tolerance, though applyCorrection also applies smaller
    // changes; an empty list does not prove the pixels are unchanged.
    if (std::any_of(a.gains.begin(), a.gains.end(), [](float g) { return std::abs(g - 1) > 0.005f; }))
        names.emplace_back("neutral balance");
    if (a.blackPoint > 0.002f || a.whitePoint < 0.998f) names.emplace_back("levels");
    if (a.saturation > 1.005f) names.emplace_back("saturation");
    return names;
}

} // namespace corvane
