/*
 * Holds the fixed facts about each output format and turns export options into JSON and back.
 * Names are converted in both directions through the EnumTable entries in the header, while utType
 * is a separate switch, so a new format needs an entry in both. ExportSettings::decode and encode
 * share their key strings, and a key changed in one must change in the other or the field no
 * longer survives a round trip. No function keeps state between calls.
 */
#include "render/ExportFormat.hpp"

#include "model/RecordCoding.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::string_view rawText(ExportFormat format) { return enumName(format); }

std::optional<ExportFormat> exportFormatFromRawText(std::string_view text) {
    return enumFromName<ExportFormat>(text);
}

std::vector<ExportFormat> allExportFormats() { return enumCases<ExportFormat>(); }

UniformType utType(ExportFormat format) {
    switch (format) {
        case ExportFormat::png: return {"public.png", "png", "image/png"};
        case ExportFormat::jpeg: return {"public.jpeg", "jpeg", "image/jpeg"};
        case ExportFormat::webp: return {"org.webmproject.webp", "webp", "image/webp"};
        case ExportFormat::heic: return {"public.heic", "heic", "image/heic"};
        case ExportFormat::tiff: return {"public.tiff", "tiff", "image/tiff"};
        case ExportFormat::gif: return {"com.compuserve.gif", "gif", "image/gif"};
        case ExportFormat::bmp: return {"com.microsoft.bmp", "bmp", "image/bmp"};
        case ExportFormat::ico: return {"com.microsoft.ico", "ico", "image/vnd.microsoft.icon"};
        case ExportFormat::pdf: return {"com.adobe.pdf", "pdf", "application/pdf"};
        case ExportFormat::svg: return {"public.svg-image", "svg", "image/svg+xml"};
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer; the
    // extension is then empty.
    return {"public.data", "", "application/octet-stream"};
}

// The returned view outlives the temporary UniformType because it refers to a string literal.
std::string_view fileExtension(ExportFormat format) { return utType(format).preferredExtension; }

std::string_view rawText(TIFFCompression compression) { return enumName(compression); }

std::optional<TIFFCompression> tiffCompressionFromRawText(std::string_view text) {
    return enumFromName<TIFFCompression>(text);
}

int tiffCompressionCode(TIFFCompression compression) {
    switch (compression) {
        case TIFFCompression::none: return 1;
        case TIFFCompression::lzw: return 5;
        case TIFFCompression::jpeg: return 7;
    }
    return 1;
}

ResizeOnExport ResizeOnExport::decode(const RecordReader& r) {
    r.expectObject();
    ResizeOnExport out;
    out.width = r.integer("width");
    out.height = r.integer("height");
    out.maintainAspectRatio = r.boolean("maintainAspectRatio");
    return out;
}

Json ResizeOnExport::encode() const {
    // Every inner pair starts with a string, so the JSON library builds an object here and not an
    // array of arrays.
    return Json{{"width", width}, {"height", height}, {"maintainAspectRatio", maintainAspectRatio}};
}

ExportSettings ExportSettings::decode(const RecordReader& r) {
    r.expectObject();
    ExportSettings out;
    out.format = readEnum<ExportFormat>(r, "format");
    out.quality = r.integer("quality");
    out.progressive = r.boolean("progressive");
    out.preserveMetadata = r.boolean("preserveMetadata");
    out.stripLocation = r.boolean("stripLocation");
    out.colorProfile = readEnum<ColorProfileType>(r, "colorProfile");
    out.resizeOnExport = readOptRecord<ResizeOnExport>(r, "resizeOnExport");
    out.targetFileSizeKB = r.optInteger("targetFileSizeKB");
    out.tiffCompression = readOptEnum<TIFFCompression>(r, "tiffCompression");
    // The presence test keeps an absent key apart from an empty list: without the key the optional
    // stays unset, while [] gives a set but empty vector.
    if (r.has("icoSizes"))
        out.icoSizes = r.list<std::int64_t>("icoSizes", [](const RecordReader& e) { return e.asInt(); });
    out.webpLossless = r.optBoolean("webpLossless");
    out.svgTraceImages = r.optBoolean("svgTraceImages");
    out.svgTraceThreshold = r.optFloat32("svgTraceThreshold");
    out.svgIncludeBackground = r.optBoolean("svgIncludeBackground");
    return out;
}

Json ExportSettings::encode() const {
    Json out = Json::object();
    out["format"] = enumJson(format);
    out["quality"] = quality;
    out["progressive"] = progressive;
    out["preserveMetadata"] = preserveMetadata;
    out["stripLocation"] = stripLocation;
    out["colorProfile"] = enumJson(colorProfile);
    putOptRecord(out, "resizeOnExport", resizeOnExport);
    // From here on each test asks whether the optional is set, not what it holds, so webpLossless
    // = false is still written and only unset fields leave no key.
    if (targetFileSizeKB) out["targetFileSizeKB"] = *targetFileSizeKB;
    if (tiffCompression) out["tiffCompression"] = enumJson(*tiffCompression);
    if (icoSizes) out["icoSizes"] = *icoSizes;
    if (webpLossless) out["webpLossless"] = *webpLossless;
    if (svgTraceImages) out["svgTraceImages"] = *svgTraceImages;
    // Assigned directly, the float would widen to double, and 0.1f would be written as
    // 0.10000000149011612.
    if (svgTraceThreshold) out["svgTraceThreshold"] = jsonFloat(*svgTraceThreshold);
    if (svgIncludeBackground) out["svgIncludeBackground"] = *svgIncludeBackground;
    return out;
}

std::optional<std::int64_t> ExportSettings::byteBudget() const {
    // Unset, zero and negative targets all mean no budget, so a returned budget is at least 1024
    // bytes.
    if (!targetFileSizeKB || *targetFileSizeKB < 1) return std::nullopt;
    // 2^53 KB and more does not fit a byte count; no file comes near it anyway.
    constexpr std::int64_t kLargest = (std::int64_t{1} << 53) - 1;
    if (*targetFileSizeKB > kLargest) return std::nullopt;
    // A target of 500 gives 512000 bytes. The largest accepted target, 2^53 - 1, gives 2^63 -
    // 1024, which still fits the signed 64-bit result; one more would overflow.
    return *targetFileSizeKB * 1024;
}

} // namespace corvane
