#pragma once
// The vocabulary of one image export: output format, TIFF compression, a
// requested output size and the options record handed to ExportEngine.
#include "base/Enum.hpp"
#include "base/Record.hpp"
#include "model/Canvas.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

enum class ExportFormat { png, jpeg, webp, heic, tiff, gif, bmp, ico, pdf, svg };

// The raw text of a format is its case name; "jpg" and "tif" are no formats.
template <>
struct EnumTable<ExportFormat> {
    static constexpr std::array<std::pair<ExportFormat, std::string_view>, 10> entries{{
        {ExportFormat::png, "png"},
        {ExportFormat::jpeg, "jpeg"},
        {ExportFormat::webp, "webp"},
        {ExportFormat::heic, "heic"},
        {ExportFormat::tiff, "tiff"},
        {ExportFormat::gif, "gif"},
        {ExportFormat::bmp, "bmp"},
        {ExportFormat::ico, "ico"},
        {ExportFormat::pdf, "pdf"},
        {ExportFormat::svg, "svg"},
    }};
};

// The uniform type of a format: its identifier, preferred file-name extension
// and MIME type.
struct UniformType {
    std::string_view identifier;
    std::string_view preferredExtension;
    std::string_view mimeType;
};

std::string_view rawText(ExportFormat format);
std::optional<ExportFormat> exportFormatFromRawText(std::string_view text);
std::vector<ExportFormat> allExportFormats();
UniformType utType(ExportFormat format);
// The preferred file-name extension (the raw text for every format: "jpeg", "tiff").
std::string_view fileExtension(ExportFormat format);

enum class TIFFCompression { none, lzw, jpeg };

template <>
struct EnumTable<TIFFCompression> {
    static constexpr std::array<std::pair<TIFFCompression, std::string_view>, 3> entries{{
        {TIFFCompression::none, "none"},
        {TIFFCompression::lzw, "lzw"},
        {TIFFCompression::jpeg, "jpeg"},
    }};
};

std::string_view rawText(TIFFCompression compression);
std::optional<TIFFCompression> tiffCompressionFromRawText(std::string_view text);
// The TIFF Compression tag value: 1, 5 or 7.
int tiffCompressionCode(TIFFCompression compression);

struct ResizeOnExport {
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool maintainAspectRatio = false;

    static ResizeOnExport decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ResizeOnExport&) const = default;
};

// The options of one export. It lives for one call and is never stored; the
// engine works on its own copy.
struct ExportSettings {
    ExportFormat format = ExportFormat::png;
    std::int64_t quality = 100;
    bool progressive = false;
    bool preserveMetadata = false;
    bool stripLocation = false;
    ColorProfileType colorProfile = ColorProfileType::sRGB;
    std::optional<ResizeOnExport> resizeOnExport;
    std::optional<std::int64_t> targetFileSizeKB;
    std::optional<TIFFCompression> tiffCompression;
    std::optional<std::vector<std::int64_t>> icoSizes;
    std::optional<bool> webpLossless;
    std::optional<bool> svgTraceImages;
    std::optional<float> svgTraceThreshold;
    std::optional<bool> svgIncludeBackground;

    static ExportSettings decode(const RecordReader& r);
    Json encode() const;
    bool operator==(const ExportSettings&) const = default;

    // The byte budget, or none when there is no usable one. Budgets so large
    // that no file can exceed them count as none.
    std::optional<std::int64_t> byteBudget() const;
};

} // namespace corvane
