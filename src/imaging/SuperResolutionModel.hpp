#pragma once
#include <opencv2/dnn.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

// Tightly packed 8-bit RGB pixels, rows top-down: what a super-resolution
// network reads and writes.
struct RgbPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;  // 3 per pixel

    RgbPixels() = default;
    RgbPixels(int w, int h)
        : width(w), height(h), bytes(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0) {}
    bool operator==(const RgbPixels&) const = default;
};

// A network that enlarges a picture by a whole factor, pixel-aligned: input
// pixel (x, y) becomes the output block at (f·x, f·y). Nothing when it gives
// no output. Calls run one at a time.
class SuperResolutionNetwork {
public:
    virtual ~SuperResolutionNetwork() = default;
    virtual std::optional<RgbPixels> predict(const RgbPixels& input) = 0;
    // Pictures of one size run together, each result as predict gives it:
    // a network may do more work a second in one batch. Nothing when it
    // gives no output. By default one after the other.
    virtual std::optional<std::vector<RgbPixels>> predictBatch(const std::vector<RgbPixels>& inputs);
};

// Why a model folder does not load; the text names the fault.
class ModelLoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A TensorFlow.js layers model (model.json and its float32 weight shards)
// rebuilt layer by layer as an OpenCV dnn network run on the CPU. Takes RGB
// 0–255 of any size; its output is clamped to 0…255 and rounded to bytes.
class SuperResolutionModel final : public SuperResolutionNetwork {
public:
    // Throws ModelLoadError for anything the loader does not understand (a
    // layer class, option or dtype) and for weights that do not match their
    // manifest.
    static std::unique_ptr<SuperResolutionModel> load(const std::filesystem::path& folder);

    std::optional<RgbPixels> predict(const RgbPixels& input) override;
    std::optional<std::vector<RgbPixels>> predictBatch(const std::vector<RgbPixels>& inputs) override;

private:
    explicit SuperResolutionModel(cv::dnn::Net net) : net_(std::move(net)) {}
    cv::dnn::Net net_;
};

} // namespace corvane
