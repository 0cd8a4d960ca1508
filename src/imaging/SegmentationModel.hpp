#pragma once
#include "imaging/ForegroundSegmenter.hpp"
#include "imaging/SuperResolutionModel.hpp"  // ModelLoadError

#include <opencv2/dnn.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace corvane {

// How a segmentation model wants its picture and gives its mask, read from
// the manifest.json beside the model file.
struct SegmentationManifest {
    std::string name;        // shown in replies
    std::string file;        // the ONNX file in the same folder
    int inputWidth = 0;      // fixed input size, or 0 with `inputMultiple`
    int inputHeight = 0;
    int inputMultiple = 0;   // any size, each side rounded to a multiple of this
    int maximumSide = 1024;  // the longer side of a free-size input
    bool bgr = false;        // channel order
    float scale = 1.0f / 255.0f;
    std::array<float, 3> mean{0, 0, 0};
    std::array<float, 3> std{1, 1, 1};
    bool logits = false;     // sigmoid applied to the output
    bool normalize = false;  // output stretched to 0…1 by its minimum and maximum
    std::string licence;

    // Throws ModelLoadError naming the bad field.
    static SegmentationManifest parse(const std::string& json);
};

// Any ONNX model with one RGB input and one one-channel mask output, run on
// the CPU through OpenCV dnn. Only float32 graphs load: float16 weights and
// quantised graphs are refused with that reason.
class SegmentationModel final : public ForegroundSegmenter {
public:
    static constexpr const char* modelName = "BackgroundSegmentation";

    // Throws ModelLoadError with the reason.
    static std::unique_ptr<SegmentationModel> load(const std::filesystem::path& folder);
    // Why the ONNX bytes cannot run here, or empty when nothing stands out:
    // a file that is not a model, float16 weights, quantisation operators.
    static std::string unsupportedReason(const std::string& onnx);

    std::string displayName() const override { return manifest_.name; }
    MaskPixels segment(const Bitmap& picture) override;
    const SegmentationManifest& manifest() const { return manifest_; }

private:
    SegmentationModel(SegmentationManifest manifest, cv::dnn::Net net)
        : manifest_(std::move(manifest)), net_(std::move(net)) {}
    SegmentationManifest manifest_;
    cv::dnn::Net net_;
};

} // namespace corvane
