#pragma once
#include "imagecore/Bitmap.hpp"
#include "imagecore/Geometry.hpp"
#include "imagecore/Image.hpp"
#include "imaging/ForegroundSegmenter.hpp"

#include <exception>
#include <memory>
#include <string>

namespace corvane {

// Cuts the subject out of a picture: a foreground mask from the segmenter,
// tightened (minimum filter, levels) and softened (blur), the background
// colour taken out of soft edges, and the picture composited over
// transparent black through the mask. Every image shares the picture's
// extent E; the results are recipes, computed when rendered.
class BackgroundRemovalEngine {
public:
    enum class RemovalError { noImage, segmentationFailed };
    // "No image provided", "Background segmentation failed": the texts are
    // the errors' descriptions.
    class Error : public std::exception {
    public:
        explicit Error(RemovalError kind) : kind_(kind) {}
        RemovalError kind() const { return kind_; }
        const char* what() const noexcept override;

    private:
        RemovalError kind_;
    };

    struct Removal {
        Image mask;    // the segmenter's mask scaled to E
        Image cutOut;
    };

    static constexpr float decontaminationSlope = -12.5f;
    static constexpr float decontaminationOffset = 1.25f;
    static constexpr double backgroundBlurRadius = 16;
    static constexpr float denominatorOffset = 0.001f;
    static constexpr float maskFloor = 0.08f;

    // The installed model "BackgroundSegmentation" when its folder exists,
    // else the built-in segmenter. A model that is there but does not load
    // throws CorvaneError::modelLoadFailed with the loader's reason; it never
    // falls back to the built-in one silently.
    static std::shared_ptr<ForegroundSegmenter> installedSegmenter();

    explicit BackgroundRemovalEngine(std::shared_ptr<ForegroundSegmenter> segmenter)
        : segmenter_(std::move(segmenter)) {}

    Removal removeBackground(const Image& image, bool decontaminate, float feather, float erode, float low, float high);
    // The segmenter's mask of the picture, scaled bilinearly to width x
    // height and placed at (0, 0). Throws segmentationFailed when no value
    // reaches 0.5.
    Image foregroundMask(const Bitmap& picture, double width, double height);

    static Image refineAndComposite(const Image& image, const Image& mask, bool decontaminate, float feather, float erode,
                                    float low, float high);
    // Each of red, green and blue becomes clamp(s·v + b, 0, 1); alpha is kept.
    static Image applyLevels(const Image& image, float s, double b);
    // F = (I − (1 − M)·B) ÷ max(M, 0.08), with B the local mean colour of the
    // sure-background pixels (a blur of radius 16 over the picture and mask
    // extended by their edges). M is the mask's green value.
    static Image decontaminateColors(const Image& image, const Image& mask);
    // A blur of the image extended by edge repetition, cropped to `extent`.
    // Wide radii run on a reduced copy, so the cost stays bounded.
    static Image blurClamped(const Image& image, const Rect& extent, double radius);

private:
    std::shared_ptr<ForegroundSegmenter> segmenter_;
};

} // namespace corvane
