#pragma once
// The values of one batch run: the operation applied to every source file,
// where the outputs go and how they are named, what became of each file and
// the progress snapshots handed out while the batch runs. They live for one
// tool call only and are never stored.
#include "base/Enum.hpp"
#include "model/CorvaneError.hpp"
#include "render/BeautifyStyle.hpp"
#include "render/ExportFormat.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane {

enum class BatchInterpolation { lanczos, linear, nearest };

template <>
struct EnumTable<BatchInterpolation> {
    static constexpr std::array<std::pair<BatchInterpolation, std::string_view>, 3> entries{{
        {BatchInterpolation::lanczos, "lanczos"},
        {BatchInterpolation::linear, "linear"},
        {BatchInterpolation::nearest, "nearest"},
    }};
};

enum class WatermarkPosition { topLeft, topRight, bottomLeft, bottomRight, center };

template <>
struct EnumTable<WatermarkPosition> {
    static constexpr std::array<std::pair<WatermarkPosition, std::string_view>, 5> entries{{
        {WatermarkPosition::topLeft, "topLeft"},
        {WatermarkPosition::topRight, "topRight"},
        {WatermarkPosition::bottomLeft, "bottomLeft"},
        {WatermarkPosition::bottomRight, "bottomRight"},
        {WatermarkPosition::center, "center"},
    }};
};

struct BatchResizeParams {
    std::int64_t targetWidth = 0;
    std::int64_t targetHeight = 0;
    bool maintainAspectRatio = true;  // fit inside the target box
    BatchInterpolation interpolation = BatchInterpolation::lanczos;  // one high-quality filter is used whatever it says
    bool operator==(const BatchResizeParams&) const = default;
};

struct BatchConvertParams {
    ExportFormat targetFormat = ExportFormat::png;
    std::int64_t quality = 90;  // per cent; jpeg, webp and heic only
    bool preserveMetadata = false;
    bool operator==(const BatchConvertParams&) const = default;
};

struct BatchDPIParams {
    std::int64_t dpi = 72;  // both axes
    bool operator==(const BatchDPIParams&) const = default;
};

struct BatchWatermarkParams {
    std::optional<std::string> text;                 // a non-empty text wins over the image
    std::optional<std::filesystem::path> imageURL;   // stamped when there is no text
    WatermarkPosition position = WatermarkPosition::bottomRight;
    float opacity = 1;  // 0..1
    float scale = 0.1f; // fraction of the image width
    bool operator==(const BatchWatermarkParams&) const = default;
};

struct BatchBeautifyParams {
    BeautifyStyle style;
    bool operator==(const BatchBeautifyParams&) const = default;
};

// The cases in order: resize, convert, dpiChange, watermark, beautify.
using BatchOperation =
    std::variant<BatchResizeParams, BatchConvertParams, BatchDPIParams, BatchWatermarkParams, BatchBeautifyParams>;

struct BatchItem {
    std::string id;  // a fresh UUID
    std::filesystem::path sourceURL;
    BatchOperation operation;
};

// What became of an item. The processor produces only succeeded and failed.
struct BatchItemStatus {
    enum class Kind { succeeded, failed, skipped, pending, processing };
    Kind kind = Kind::pending;
    std::filesystem::path outputURL;   // succeeded
    std::optional<CorvaneError> error; // failed
    std::string reason;                // skipped

    static BatchItemStatus succeeded(std::filesystem::path url) { return {Kind::succeeded, std::move(url), std::nullopt, {}}; }
    static BatchItemStatus failed(CorvaneError e) { return {Kind::failed, {}, std::move(e), {}}; }
    static BatchItemStatus skipped(std::string why) { return {Kind::skipped, {}, std::nullopt, std::move(why)}; }
};

struct BatchResult {
    std::string id;  // the item's id
    std::filesystem::path sourceURL;
    BatchItemStatus status;
    double processingTime = 0;  // seconds, failures included
};

struct BatchProgress {
    std::int64_t completed = 0;
    std::int64_t total = 0;    // results plus items still waiting to start
    std::string currentFile;   // the next waiting item's file name, empty when none waits
    std::optional<double> estimatedSecondsRemaining;
    std::vector<BatchResult> errors;  // failed results in collection order
};

struct BatchNamingPattern {
    enum class Kind { original, prefix, suffix, sequential };
    Kind kind = Kind::original;
    std::string text;            // prefix, suffix or sequential base
    std::int64_t padWidth = 0;   // sequential

    static BatchNamingPattern original() { return {}; }
    static BatchNamingPattern prefix(std::string p) { return {Kind::prefix, std::move(p), 0}; }
    static BatchNamingPattern suffix(std::string s) { return {Kind::suffix, std::move(s), 0}; }
    static BatchNamingPattern sequential(std::string base, std::int64_t padWidth) {
        return {Kind::sequential, std::move(base), padWidth};
    }
    bool operator==(const BatchNamingPattern&) const = default;
};

struct BatchOutputConfig {
    std::filesystem::path destinationURL;  // an existing folder
    BatchNamingPattern namingPattern;
    bool overwriteExisting = true;
};

enum class BatchState { idle, running, paused, done, cancelled };

template <>
struct EnumTable<BatchState> {
    static constexpr std::array<std::pair<BatchState, std::string_view>, 5> entries{{
        {BatchState::idle, "idle"},
        {BatchState::running, "running"},
        {BatchState::paused, "paused"},
        {BatchState::done, "done"},
        {BatchState::cancelled, "cancelled"},
    }};
};

// The failure of one operation that is not a CorvaneError case of its own:
// an error domain naming the operation ("BatchResize", ...) and a code.
class BatchOperationError : public std::runtime_error {
public:
    explicit BatchOperationError(UnderlyingError error) : std::runtime_error(error.description), error_(std::move(error)) {}
    const UnderlyingError& error() const { return error_; }

private:
    UnderlyingError error_;
};

// The extension of an item's output file: the target format's raw value for a
// conversion ("jpeg", never "jpg"), otherwise the source's own extension,
// letter case kept (empty when it has none).
std::string batchOutputExtension(const BatchOperation& operation, const std::filesystem::path& sourceURL);

// The source's file name without its last extension ("a.b.png" gives "a.b").
std::string batchSourceStem(const std::filesystem::path& sourceURL);

// The output file name: the stem as the pattern says, a dot (always), the
// extension. `sequence` is the item's 1-based position in the queue.
std::string batchOutputFilename(const std::filesystem::path& sourceURL, const BatchNamingPattern& pattern,
                                const std::string& extension, std::int64_t sequence);

} // namespace corvane
