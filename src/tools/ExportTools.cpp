// render_preview and export_image: the whole document turned into pixels,
// either as a PNG for the agent to look at or as a file in the workspace.
#include "server/McpToolRegistry.hpp"

#include "base/Enum.hpp"
#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/ImageMetadata.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/ExportEngine.hpp"
#include "render/ExportFormat.hpp"
#include "render/ImageEngine.hpp"
#include "tools/DocumentToolSupport.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {

namespace {

constexpr std::int64_t kDefaultPreviewSide = 1024;
constexpr std::int64_t kDefaultQuality = 85;
constexpr int kPreviewCompression = 1;

const std::map<std::string, ExportFormat>& extensionTable() {
    static const std::map<std::string, ExportFormat> table = {
        {"png", ExportFormat::png},   {"jpg", ExportFormat::jpeg}, {"jpeg", ExportFormat::jpeg},
        {"webp", ExportFormat::webp}, {"heic", ExportFormat::heic}, {"heif", ExportFormat::heic},
        {"tif", ExportFormat::tiff},  {"tiff", ExportFormat::tiff}, {"gif", ExportFormat::gif},
        {"bmp", ExportFormat::bmp},   {"pdf", ExportFormat::pdf},
    };
    return table;
}

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

const Json* member(const Json& arguments, const char* key) {
    if (!arguments.is_object()) return nullptr;
    auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

bool isTrue(const Json& arguments, const char* key) {
    const Json* value = member(arguments, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

ExportFormat chooseFormat(const Json& arguments, const std::string& output) {
    if (const Json* given = member(arguments, "format"); given != nullptr && given->is_string() &&
                                                          !given->get_ref<const std::string&>().empty()) {
        const auto format = enumFromName<ExportFormat>(given->get_ref<const std::string&>());
        if (!format || *format == ExportFormat::ico || *format == ExportFormat::svg)
            throw McpToolError("format must be one of png/jpeg/webp/heic/tiff/gif/bmp/pdf");
        return *format;
    }
    const std::string extension = lowerAscii(std::filesystem::path(output).extension().string());
    const std::string bare = extension.empty() ? std::string() : extension.substr(1);
    if (auto it = extensionTable().find(bare); !bare.empty() && it != extensionTable().end()) return it->second;
    throw McpToolError("can't derive format from output's extension (" + (extension.empty() ? output : extension) +
                       ") — pass format explicitly, or give output one of these extensions: "
                       ".png/.jpg/.jpeg/.webp/.heic/.heif/.tif/.tiff/.gif/.bmp/.pdf");
}

// The metadata source of preserve_metadata: the asset with the most pixels
// (upright size from its header), the smallest id among equals, so the
// choice never depends on the order the bundle's files were listed in.
struct MetadataSource {
    std::string assetId;
    int width = 0;
    int height = 0;
    ImageMetadata metadata;
};

std::optional<MetadataSource> largestImageAsset(const ProjectBundleIO::Contents& contents) {
    std::optional<MetadataSource> best;
    std::int64_t bestArea = -1;
    for (const auto& [id, bytes] : contents.assetPayloads) {
        const auto info = probeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!info) continue;
        const std::int64_t area = std::int64_t(info->uprightWidth()) * info->uprightHeight();
        if (area > bestArea) {  // the map is ordered by id: ties keep the smaller id
            bestArea = area;
            best = MetadataSource{id, info->uprightWidth(), info->uprightHeight(), {}};
        }
    }
    if (best) best->metadata = ImageMetadata::fromBytes(contents.assetPayloads.at(best->assetId));
    return best;
}

Bitmap renderCanvas(const Image& composite) {
    const PixelRect area = RenderContext::integralExtent(composite);
    if (area.isEmpty()) return {};
    return RenderContext().render(composite, area, AlphaMode::premultiplied);
}

// Past this many pixels a reduced preview is not drawn from one scaled copy of
// the canvas (whose source would be the whole canvas in floats at once, 1.6 GB
// for 100 MP) but from bands of the full-size canvas averaged down one after
// the other, so memory stays near one band whatever the canvas.
constexpr std::int64_t kBandedPreviewPixels = 4096LL * 4096LL;
constexpr std::int64_t kBandPixels = 4LL << 20;

// The canvas `area` box-averaged down to outWidth x outHeight.
Bitmap bandedReduction(const Image& composite, const PixelRect& area, int outWidth, int outHeight) {
    Bitmap out(outWidth, outHeight);
    const auto sourceRow = [&](int outRow) {
        return static_cast<int>(static_cast<std::int64_t>(outRow) * area.height / outHeight);
    };
    const auto sourceColumn = [&](int outColumn) {
        return static_cast<int>(static_cast<std::int64_t>(outColumn) * area.width / outWidth);
    };
    const int rowsPerOutput = std::max(1, area.height / outHeight + 1);
    const int outputsPerBand =
        static_cast<int>(std::max<std::int64_t>(1, kBandPixels / (std::int64_t(area.width) * rowsPerOutput)));
    std::vector<std::uint64_t> sums(static_cast<std::size_t>(outWidth) * 4);
    for (int first = 0; first < outHeight; first += outputsPerBand) {
        const int last = std::min(outHeight, first + outputsPerBand);
        const int top = sourceRow(first), bottom = std::max(sourceRow(last), top + 1);
        const Bitmap band =
            RenderContext().render(composite, {area.x, area.y + top, area.width, bottom - top}, AlphaMode::premultiplied);
        if (band.empty()) return {};
        for (int oy = first; oy < last; ++oy) {
            const int y0 = sourceRow(oy) - top, y1 = std::max(sourceRow(oy + 1) - top, y0 + 1);
            std::fill(sums.begin(), sums.end(), 0);
            std::vector<std::uint64_t> counts(static_cast<std::size_t>(outWidth), 0);
            for (int ox = 0; ox < outWidth; ++ox) {
                const int x0 = sourceColumn(ox), x1 = std::max(sourceColumn(ox + 1), x0 + 1);
                for (int y = y0; y < y1 && y < band.height; ++y) {
                    const std::uint8_t* p = band.row(y) + static_cast<std::size_t>(x0) * 4;
                    for (int x = x0; x < x1 && x < band.width; ++x, p += 4) {
                        for (int c = 0; c < 4; ++c) sums[static_cast<std::size_t>(ox) * 4 + c] += p[c];
                        ++counts[static_cast<std::size_t>(ox)];
                    }
                }
            }
            std::uint8_t* row = out.row(oy);
            for (int ox = 0; ox < outWidth; ++ox) {
                const std::uint64_t n = std::max<std::uint64_t>(1, counts[static_cast<std::size_t>(ox)]);
                for (int c = 0; c < 4; ++c)
                    row[ox * 4 + c] = static_cast<std::uint8_t>((sums[static_cast<std::size_t>(ox) * 4 + c] + n / 2) / n);
            }
        }
    }
    return out;
}

// The pipeline steps of image layers that a render left out, as a line for
// the reply ("" when none): a missing effect must not look like success.
std::string leftOutLine(const std::vector<std::string>& failed) {
    if (failed.empty()) return {};
    std::string line = "Left out of the render (the step could not be built): ";
    for (std::size_t i = 0; i < failed.size(); ++i) line += (i ? "; " : "") + failed[i];
    return line + ".";
}

ContentList withLeftOutSteps(ContentList reply, const std::string& line) {
    if (!line.empty()) reply.push_back(McpToolRegistry::textItem(line));
    return reply;
}

} // namespace

ContentList McpToolRegistry::handleRenderPreview(const Json& arguments) {
    const OpenedDocument document = openDocument(store(), arguments, FileLock::Mode::shared);
    const std::int64_t limit = integerArgument(arguments, "max_dimension").value_or(kDefaultPreviewSide);
    // A zero or negative limit would make the scale collapse or mirror the picture.
    if (limit < 1)
        throw McpToolError("max_dimension must be at least 1 (the long-side limit in pixels), got " +
                           std::to_string(limit));
    imageEngine().takeFailedSteps();
    Image composite = renderComposite(document.contents);
    const std::string leftOut = leftOutLine(imageEngine().takeFailedSteps());
    const Rect extent = composite.extent();
    const double longSide = std::max(extent.width(), extent.height());
    const PixelRect full = RenderContext::integralExtent(composite);
    if (static_cast<double>(limit) < longSide && full.area() > kBandedPreviewPixels) {
        const double factor = static_cast<double>(limit) / longSide;
        const int outWidth = std::max(1, static_cast<int>(std::lround(full.width * factor)));
        const int outHeight = std::max(1, static_cast<int>(std::lround(full.height * factor)));
        const Bitmap reduced = bandedReduction(composite, full, outWidth, outHeight);
        if (reduced.empty()) throw McpToolError("render failed");
        const auto png = encodePng(reduced, AlphaMode::premultiplied, kPreviewCompression);
        if (!png) throw McpToolError("PNG encode failed");
        return withLeftOutSteps({imageItem(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))}, leftOut);
    }
    if (static_cast<double>(limit) < longSide) {
        const double factor = static_cast<double>(limit) / longSide;
        // Sampling reaches a pixel past the edges; the preview is the scaled canvas, no more.
        composite = affineTransform(composite, AffineTransform::scale(factor, factor))
                        .cropped(Rect::fromXYWH(extent.minX * factor, extent.minY * factor, extent.width() * factor,
                                                extent.height() * factor));
    }

    const PixelRect area = RenderContext::integralExtent(composite);
    Bitmap bitmap;
    if (!area.isEmpty()) bitmap = RenderContext().render(composite, area, AlphaMode::premultiplied);
    if (bitmap.empty()) throw McpToolError("render failed");
    const auto png = encodePng(bitmap, AlphaMode::premultiplied, kPreviewCompression);
    if (!png) throw McpToolError("PNG encode failed");
    return withLeftOutSteps({imageItem(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))}, leftOut);
}

ContentList McpToolRegistry::handleExportImage(const Json& arguments) {
    const OpenedDocument document = openDocument(store(), arguments, FileLock::Mode::shared);
    const std::string output = requireString(arguments, "output");
    const std::filesystem::path url = store().resolveOutputFile(output);
    const ExportFormat format = chooseFormat(arguments, output);

    imageEngine().takeFailedSteps();
    const Image composite = renderComposite(document.contents);
    const std::string leftOut = leftOutLine(imageEngine().takeFailedSteps());

    ExportSettings settings;
    settings.format = format;
    settings.quality = kDefaultQuality;
    settings.progressive = false;
    if (auto quality = integerArgument(arguments, "quality")) settings.quality = std::clamp<std::int64_t>(*quality, 1, 100);
    if (const Json* profile = member(arguments, "color_profile"); profile != nullptr && profile->is_string()) {
        const auto parsed = enumFromName<ColorProfileType>(profile->get_ref<const std::string&>());
        if (!parsed) throw McpToolError("color_profile must be sRGB/adobeRGB/displayP3");
        settings.colorProfile = *parsed;
    }
    if (auto kb = integerArgument(arguments, "target_size_kb"); kb && *kb >= 1) settings.targetFileSizeKB = *kb;
    std::string metadataNote;
    std::optional<MetadataSource> metadataSource;
    if (isTrue(arguments, "preserve_metadata")) {
        settings.preserveMetadata = true;
        metadataSource = largestImageAsset(document.contents);
        if (!metadataSource) {
            metadataNote = "\nNo metadata carried: the document has no image asset.";
        } else if (metadataSource->metadata.empty()) {
            metadataNote = "\nNo metadata carried: asset " + metadataSource->assetId + " (the largest image, " +
                           std::to_string(metadataSource->width) + "x" + std::to_string(metadataSource->height) +
                           ") has none.";
        } else {
            metadataNote = "\nMetadata carried from asset " + metadataSource->assetId + " (the largest image, " +
                           std::to_string(metadataSource->width) + "x" + std::to_string(metadataSource->height) +
                           "); orientation and pixel dimensions were not copied.";
        }
    }
    if (isTrue(arguments, "strip_location")) settings.stripLocation = true;

    const Bitmap pixels = renderCanvas(composite);
    const ImageMetadata* metadata =
        metadataSource && !metadataSource->metadata.empty() ? &metadataSource->metadata : nullptr;
    const ExportResult result = ExportEngine().exportImage(pixels, url, settings, metadata,
                                                           static_cast<double>(document.contents.project.canvas.dpi));

    std::error_code error;
    const auto size = std::filesystem::file_size(url, error);
    const std::int64_t bytes = error ? 0 : static_cast<std::int64_t>(size);

    Json manifest = Json::object();
    manifest["tool"] = "export_image";
    manifest["document"] = arguments["document"];
    manifest["output"] = output;
    manifest["format"] = std::string(rawText(format));
    manifest["bytes"] = bytes;
    std::vector<std::string> texts;
    collectLayerTexts(document.contents.project.layers, texts);
    manifest["texts"] = std::move(texts);
    if (const Json* source = member(arguments, "source_url"); source != nullptr && source->is_string())
        manifest["source_url"] = *source;
    std::filesystem::path manifestPath = url;
    manifestPath += ".manifest.json";
    try {
        writeExportManifest(std::move(manifest), manifestPath);
    } catch (...) {
        // An export without its manifest failed (a full disk takes the small
        // file after the large one): nothing of it stays behind.
        std::error_code ignored;
        std::filesystem::remove(url, ignored);
        std::filesystem::remove(manifestPath, ignored);
        throw;
    }

    std::string reply = "Exported " + url.string() + " (" + std::string(rawText(format)) + ", " +
                        std::to_string(bytes / 1024) + " KB) + manifest";
    reply += metadataNote;
    for (const std::string& warning : result.warnings) reply += "\n" + warning;
    if (!leftOut.empty()) reply += "\n" + leftOut;
    return textContent(std::move(reply));
}

} // namespace corvane
