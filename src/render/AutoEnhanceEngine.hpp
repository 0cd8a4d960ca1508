#pragma once
#include "base/Enum.hpp"
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"

#include <opencv2/objdetect.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

enum class HistogramSignal { underexposed, overexposed, neutral };

template <>
struct EnumTable<HistogramSignal> {
    static constexpr std::array<std::pair<HistogramSignal, std::string_view>, 3> entries{{
        {HistogramSignal::underexposed, "underexposed"},
        {HistogramSignal::overexposed, "overexposed"},
        {HistogramSignal::neutral, "neutral"},
    }};
};

// What the engine learnt about a picture. Rectangles are normalised to the
// image (0...1 on both axes, origin at the bottom-left corner).
struct SuggestedAdjustments {
    std::vector<std::string> sceneLabels;
    bool hasFaces = false;
    std::vector<Rect> faceRects;
    HistogramSignal histogramSignal = HistogramSignal::neutral;
    std::optional<Rect> suggestedCropRect;
    std::optional<double> suggestedRotationDegrees;
    std::vector<Rect> textExclusionZones;
    bool operator==(const SuggestedAdjustments&) const = default;
};

// Grey-balance gains, black and white levels (sRGB-encoded luma) and a
// saturation factor, measured on a small render of the picture.
struct ColorAnalysis {
    std::array<float, 3> gains{1, 1, 1};
    float blackPoint = 0;
    float whitePoint = 1;
    float saturation = 1;
    bool operator==(const ColorAnalysis&) const = default;
    // Changes nothing: gains 1, black 0, white 1, saturation 1.
    static const ColorAnalysis& neutral();
};

// Corrects a photo in one call (grey balance, levels, saturation, red eyes)
// and gathers suggestions about it (faces, an exposure verdict). Calls on one
// engine run one at a time.
//
// Faces and eyes come from OpenCV's Haar cascades; the cascades are loaded
// when the engine is made and a missing cascade is an error then, so that a
// broken installation never passes for a picture without faces. There is no
// scene classifier on this platform: scene labels are always empty.
class AutoEnhanceEngine {
public:
    struct EnhancementResult {
        Image enhancedImage;  // the input's extent
        SuggestedAdjustments suggestions;
        // The correction steps applied, then the filters applied, in order.
        std::vector<std::string> appliedFilterNames;
    };

    struct CascadeFiles {
        std::string frontalFace;
        std::string eye;
        // The cascades of the opencv-data package.
        static CascadeFiles system();
    };

    // Throws CorvaneError (modelLoadFailed) when a cascade cannot be loaded.
    explicit AutoEnhanceEngine(const CascadeFiles& cascades = CascadeFiles::system());
    AutoEnhanceEngine(const AutoEnhanceEngine&) = delete;
    AutoEnhanceEngine& operator=(const AutoEnhanceEngine&) = delete;

    // Never fails: a failed face detection gives no faces, an image that
    // cannot be analysed is corrected with the neutral analysis.
    EnhancementResult enhance(const Image& image);

    // Always empty: no scene classifier is available here.
    std::vector<std::string> classifyScene(const Image& image);
    // Normalised face rectangles (origin bottom-left), largest first as the
    // detector reports them. Throws OpenCV's error when detection fails.
    std::vector<Rect> detectFaces(const Image& image);
    // The exposure verdict from a 256-bin histogram; neutral when there is none.
    HistogramSignal histogramSignal(const Image& image) const;
    // The verdict of 256 RGBA histogram bins (4 floats each): the mean bin
    // index of the grey histogram as a fraction of 256, below 0.2
    // underexposed, above 0.8 overexposed.
    static HistogramSignal exposureVerdict(std::span<const float> rgbaBins);

    // Measures the picture on at most 256 x 256 pixels.
    static ColorAnalysis analyzeColor(const Image& image);
    // `pixels` holds `count` RGBA pixels, 8 bits per channel (alpha unused).
    static ColorAnalysis colorStatistics(const std::uint8_t* pixels, std::size_t count);
    // The lazy correction chain; the neutral analysis returns `image` itself.
    static Image applyCorrection(const Image& image, const ColorAnalysis& analysis);
    // Automatic red-eye correction: eyes found inside detected faces whose
    // pupils are strongly red. Returns the image and the names of the filters
    // applied ("CIRedEyeCorrection", or nothing when no red eye was found).
    std::pair<Image, std::vector<std::string>> applyAutoAdjustFilters(const Image& image);
    // "neutral balance", "levels", "saturation": the steps that change something.
    static std::vector<std::string> appliedStepNames(const ColorAnalysis& analysis);

    // Name of the red-eye filter in appliedFilterNames.
    static constexpr std::string_view redEyeFilterName = "CIRedEyeCorrection";

private:
    struct FaceScan;
    FaceScan scanFaces(const Image& image);
    std::vector<Rect> redEyes(const Image& image, const FaceScan& scan);

    std::recursive_mutex mutex_;
    cv::CascadeClassifier faceCascade_;
    cv::CascadeClassifier eyeCascade_;
};

} // namespace corvane
