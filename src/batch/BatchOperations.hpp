#pragma once
// The image operations of a batch, one source file in, one output file out.
// Failures are CorvaneError imageLoadFailed / exportFailed cases whose
// underlying error names the operation ("BatchResize", "BatchConvert",
// "BatchDPI", "BatchBeautify") and a code: 1 the source cannot be loaded, 2 the picture
// cannot be made, 3 the output cannot be written.
#include "batch/BatchModel.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/ImageMetadata.hpp"
#include "imagecore/Bitmap.hpp"

#include <filesystem>
#include <functional>
#include <optional>

namespace corvane {

struct LoadedBatchImage {
    DecodedImage decoded;   // upright, sRGB, straight alpha
    ImageMetadata metadata; // of the source file
};

// The source decoded upright; nothing when it cannot be read or decoded, or
// its header is over the decode budget. `decodeScale`, given the header,
// says what fraction of each side suffices (see tryDecodeImage); the
// decoded `info` keeps the full size.
std::optional<LoadedBatchImage> loadBatchImage(const std::filesystem::path& url,
                                               const std::function<double(const ImageInfo&)>& decodeScale = {});

// The source's metadata for an upright output: orientation and pixel
// dimensions dropped.
ImageMetadata batchWriteProperties(const ImageMetadata& source);

// Lanczos resampling of premultiplied RGBA to exactly width x height.
Bitmap scaleImageHighQuality(const Bitmap& image, std::int64_t width, std::int64_t height);

// The size a keep-aspect resize gives: the image fitted inside the box, each side at least 1.
std::pair<std::int64_t, std::int64_t> batchFittedSize(std::int64_t width, std::int64_t height, std::int64_t boxWidth,
                                                      std::int64_t boxHeight);

// The format an output file's extension names (jpg and tif included), png for any other.
ExportFormat batchFormatForExtension(const std::string& extension);

void batchResize(const std::filesystem::path& source, const std::filesystem::path& output, std::int64_t targetWidth,
                 std::int64_t targetHeight, bool maintainAspectRatio);
void batchConvert(const std::filesystem::path& source, const std::filesystem::path& output, ExportFormat format,
                  std::int64_t quality, bool preserveMetadata);
// Rewrites only the resolution fields of the file's bytes (no pixel is
// decoded or re-encoded; any size is accepted); formats without such a field
// fail with exportFailed("dpi").
void batchChangeDPI(const std::filesystem::path& source, const std::filesystem::path& output, std::int64_t dpi);
void batchBeautify(const std::filesystem::path& source, const std::filesystem::path& output, const BeautifyStyle& style);

// Stamps the text (white, outlined in black, in bold Helvetica of
// 0.4 x scale x the width, a font size from the edges) or, without text, the
// image at imageURL (scale x the width wide, 16 pixels from the edges) at the
// position, with the opacity; written in the source's format, upright.
void batchWatermark(const std::filesystem::path& source, const std::filesystem::path& output,
                    const BatchWatermarkParams& params);

// The lower-left corner (y up, image pixels) of a w x h stamp at `position`
// in a W x H image, `margin` from the edges it is near.
std::pair<double, double> watermarkCorner(WatermarkPosition position, double W, double H, double w, double h, double margin);

// Runs the operation of one batch item (the processor's default runner).
void performBatchOperation(const BatchOperation& operation, const std::filesystem::path& source,
                           const std::filesystem::path& output);

// The pixel count a source's header states (0 when it cannot be read), from
// at most its first few megabytes.
std::int64_t batchSourcePixels(const std::filesystem::path& source);

} // namespace corvane
