// render_preview and export_image: the whole document turned into pixels,
// either as a PNG for the agent to look at or as a file in the workspace.
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ExportManifest.hpp"
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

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
#include "render/PreviewRender.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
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

// Long side in pixels when max_dimension is not given. The schema of render_preview repeats the
// number 1024 in its text and its default, so a change here has to be made there too.
constexpr std::int64_t kDefaultPreviewSide = 1024;
constexpr std::int64_t kDefaultQuality = 85;
constexpr int kPreviewCompression = 1;

// Keys are lower case and have no dot, so a caller must bring an extension into that form first.
// Several spellings lead to one format, as jpg and jpeg do. The table is built on the first call
// and shared afterwards. Its extensions are also listed in the error text of chooseFormat and in
// the description of export_image.
const std::map<std::string, ExportFormat>& extensionTable() {
    static const std::map<std::string, ExportFormat> table = {
        {"png", ExportFormat::png},   {"jpg", ExportFormat::jpeg}, {"jpeg", ExportFormat::jpeg},
        {"webp", ExportFormat::webp}, {"heic", ExportFormat::heic}, {"heif", ExportFormat::heic},
        {"tif", ExportFormat::tiff},  {"tiff", ExportFormat::tiff}, {"gif", ExportFormat::gif},
        {"bmp", ExportFormat::bmp},   {"pdf", ExportFormat::pdf},
    };
    return table;
}

// Changes only A to Z and so doesn't depend on the locale; the bytes of non-ASCII UTF-8 characters
// pass through unchanged. The argument is a copy, so the caller's string stays as it was.
std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// An explicit format wins, and a bad one throws instead of falling back to the extension.
// Otherwise the extension decides: "shots/Hero.JPG" gives ".JPG", then ".jpg", then "jpg", which
// the table maps to jpeg. The two are not compared, so format png with output hero.jpg writes PNG
// data under the .jpg name.
ExportFormat chooseFormat(const Json& arguments, const std::string& output) {
    if (const std::optional<std::string> given = ToolArguments(arguments).nonEmptyText("format")) {
        const auto format = enumFromName<ExportFormat>(*given);
        // ico and svg are values of the enum and would parse, but this tool doesn't offer them, so
        // they get the same error as an unknown word.
        if (!format || *format == ExportFormat::ico || *format == ExportFormat::svg)
            throw McpToolError("format must be one of png/jpeg/webp/heic/tiff/gif/bmp/pdf");
        return *format;
    }
    const std::string extension = lowerAscii(std::filesystem::path(output).extension().string());
    // substr(1) on an empty string would throw out_of_range, hence the guard. A name ending in a
    // dot has the extension "." and also ends up with an empty bare, which leads to the error
    // below.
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
    // width and height are the upright size and serve the note in the export reply. metadata stays
    // empty until largestImageAsset has settled on a winner.
    std::string assetId;
    int width = 0;
    int height = 0;
    ImageMetadata metadata;
};

// Works in two steps: the headers of all payloads are probed for their size, then metadata is
// parsed for the winner alone. Payloads that don't probe as an image are skipped, and if none does
// the result is nullopt.
std::optional<MetadataSource> largestImageAsset(const ProjectBundleIO::Contents& contents) {
    std::optional<MetadataSource> best;
    // Below any real area, so the first readable image is always taken.
    std::int64_t bestArea = -1;
    for (const auto& [id, bytes] : contents.assetPayloads) {
        const auto info = probeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!info) continue;
        // Widened before multiplying: 50000 x 50000 is 2,500,000,000, more than a 32-bit int can
        // hold.
        const std::int64_t area = std::int64_t(info->uprightWidth()) * info->uprightHeight();
        if (area > bestArea) {  // the map is ordered by id: ties keep the smaller id
            bestArea = area;
            best = MetadataSource{id, info->uprightWidth(), info->uprightHeight(), {}};
        }
    }
    if (best) best->metadata = ImageMetadata::fromBytes(contents.assetPayloads.at(best->assetId));
    return best;
}

// Renders the composite at full size over its whole-pixel extent, unlike the preview, which goes
// through renderPreviewBitmap with a size limit. An empty extent gives an empty Bitmap without a
// render call.
Bitmap renderCanvas(const Image& composite) {
    const PixelRect area = RenderContext::integralExtent(composite);
    if (area.isEmpty()) return {};
    return RenderContext().render(composite, area, AlphaMode::premultiplied);
}

// The pipeline steps of image layers that a render left out, as a line for
// the reply ("" when none): a missing effect must not look like success.
std::string leftOutLine(const std::vector<std::string>& failed) {
    if (failed.empty()) return {};
    std::string line = "Left out of the render (the step could not be built): ";
    // The separator goes before each entry except the first, so steps a and b read "a; b" and the
    // full stop follows after the loop.
    for (std::size_t i = 0; i < failed.size(); ++i) line += (i ? "; " : "") + failed[i];
    return line + ".";
}

// Adds the line as a text item behind the image, so the picture stays the first item of the reply.
// An empty line leaves the reply unchanged.
ContentList withLeftOutSteps(ContentList reply, const std::string& line) {
    if (!line.empty()) reply.push_back(textItem(line));
    return reply;
}

} // namespace

static ContentList handleRenderPreview(ToolContext& context, const Json& arguments) {
    // A preview only reads the document, so it opens it in shared mode.
    const OpenedDocument document = openDocument(context.store(), arguments, FileLock::Mode::shared);
    const std::int64_t limit = ToolArguments(arguments).integer("max_dimension").value_or(kDefaultPreviewSide);
    // A zero or negative limit would make the scale collapse or mirror the picture.
    if (limit < 1)
        throw McpToolError("max_dimension must be at least 1 (the long-side limit in pixels), got " +
                           std::to_string(limit));
    // Taken and thrown away before the render: steps still recorded in the engine from earlier
    // work would otherwise be reported as missing from this picture. The order take, render, take
    // has to stay; the export handler follows it too.
    context.imageEngine().takeFailedSteps();
    const Image composite = context.renderComposite(document.contents);
    const std::string leftOut = leftOutLine(context.imageEngine().takeFailedSteps());
    const Bitmap bitmap = renderPreviewBitmap(composite, limit);
    // An empty bitmap becomes an error, so the agent never gets an empty picture as a result.
    if (bitmap.empty()) throw McpToolError("render failed");
    // The alpha mode named here has to match how the bitmap stores its pixels; otherwise
    // half-transparent areas would come out with wrong colours.
    const auto png = encodePng(bitmap, AlphaMode::premultiplied, kPreviewCompression);
    if (!png) throw McpToolError("PNG encode failed");
    return withLeftOutSteps({imageItem(std::string_view(reinterpret_cast<const char*>(png->data()), png->size()))}, leftOut);
}

static ContentList handleExportImage(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const OpenedDocument document = openDocument(context.store(), arguments, FileLock::Mode::shared);
    const std::string output = requireString(arguments, "output");
    // The output path and the format are settled before the composite is built, so a bad argument
    // fails before the costly work and before a file is written.
    const std::filesystem::path url = context.store().resolveOutputFile(output);
    const ExportFormat format = chooseFormat(arguments, output);

    context.imageEngine().takeFailedSteps();
    const Image composite = context.renderComposite(document.contents);
    const std::string leftOut = leftOutLine(context.imageEngine().takeFailedSteps());

    ExportSettings settings;
    settings.format = format;
    settings.quality = kDefaultQuality;
    settings.progressive = false;
    // Out-of-range values are pulled in instead of refused: 0 becomes 1 and 250 becomes 100. The
    // reply is given the original number further down so it can mention this.
    if (auto quality = args.integer("quality")) settings.quality = std::clamp<std::int64_t>(*quality, 1, 100);
    if (const Json* profile = args.find("color_profile")) {
        // A value that is not a string is turned into nullopt, so it ends in the same error as an
        // unknown profile name.
        const auto parsed =
            profile->is_string() ? enumFromName<ColorProfileType>(profile->get_ref<const std::string&>()) : std::nullopt;
        if (!parsed) throw McpToolError("color_profile must be sRGB/adobeRGB/displayP3");
        settings.colorProfile = *parsed;
    }
    // A missing target or one below 1 leaves the setting at its default instead of raising an
    // error.
    if (auto kb = args.integer("target_size_kb"); kb && *kb >= 1) settings.targetFileSizeKB = *kb;
    std::string metadataNote;
    std::optional<MetadataSource> metadataSource;
    // Three outcomes, each told in the reply: no readable image, a largest image without metadata,
    // or metadata carried. The choice doesn't move on to a smaller image when the largest has
    // none. None of them stops the export.
    if (args.flag("preserve_metadata", false)) {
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
    // Set independently of preserve_metadata; without the flag the default of ExportSettings
    // stays.
    if (args.flag("strip_location", false)) settings.stripLocation = true;

    const Bitmap pixels = renderCanvas(composite);
    // Points into metadataSource, which must therefore stay alive and unchanged until exportImage
    // returns. Null stands for both cases without metadata, no source and an empty one.
    const ImageMetadata* metadata =
        metadataSource && !metadataSource->metadata.empty() ? &metadataSource->metadata : nullptr;
    const ExportResult result = ExportEngine().exportImage(pixels, url, settings, metadata,
                                                           static_cast<double>(document.contents.project.canvas.dpi));

    std::error_code error;
    // The size is read back from the written file. With the error_code overload a failed query
    // doesn't throw: it yields 0 bytes in the manifest and the reply while the export still counts
    // as done.
    const auto size = std::filesystem::file_size(url, error);
    const std::int64_t bytes = error ? 0 : static_cast<std::int64_t>(size);

    Json manifest = Json::object();
    manifest["tool"] = "export_image";
    manifest["document"] = document.name;
    // The path as the caller gave it, while the reply names the resolved one.
    manifest["output"] = output;
    manifest["format"] = std::string(rawText(format));
    manifest["bytes"] = bytes;
    std::vector<std::string> texts;
    collectLayerTexts(document.contents.project.layers, texts);
    manifest["texts"] = std::move(texts);
    // The key is left out entirely when no source_url was given.
    if (const std::optional<std::string> source = args.text("source_url")) manifest["source_url"] = *source;
    std::filesystem::path manifestPath = url;
    // Appended to the full name, so hero.png gets hero.png.manifest.json. Replacing the extension
    // instead would make hero.png and hero.jpg share one manifest.
    manifestPath += ".manifest.json";
    try {
        writeExportManifest(std::move(manifest), manifestPath);
    } catch (...) {
        // An export without its manifest failed (a full disk takes the small
        // file after the large one): nothing of it stays behind.
        std::error_code ignored;
        // The error_code overloads keep a failed removal from throwing, so the caller sees the
        // exception that broke the manifest and not one from the cleanup.
        std::filesystem::remove(url, ignored);
        std::filesystem::remove(manifestPath, ignored);
        throw;
    }

    // Whole kilobytes, rounded down: 1535 bytes read as 1 KB and 900 bytes as 0 KB. The manifest
    // has the exact count.
    std::string reply = "Exported " + url.string() + " (" + std::string(rawText(format)) + ", " +
                        std::to_string(bytes / 1024) + " KB) + manifest";
    reply += metadataNote;
    for (const std::string& warning : result.warnings) reply += "\n" + warning;
    if (!leftOut.empty()) reply += "\n" + leftOut;
    // Read again from the arguments because settings.quality has already been clamped and no
    // longer shows what was asked for.
    if (auto quality = args.integer("quality"))
        if (auto note = clampNote("quality", static_cast<double>(*quality), 1, 100)) reply += "\n" + *note;
    return textContent(std::move(reply));
}

namespace catalog {

std::vector<ToolDefinition> exportToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // Only document is required. The minimum of 1 in the schema tells callers the rule; the
    // handler checks it again itself.
    tools.push_back(toolDefinition(handleRenderPreview,
        "render_preview", "Render the composited canvas as a PNG image — LOOK at your work after editing.",
        {{"document", f.document}, {"max_dimension", withDefault(withMinimum(integerProp("long-side limit, default 1024"), 1), 1024)}}, {"document"}));

    // The format names offered here must match what chooseFormat accepts: a name missing from the
    // enum would be hidden from callers, and one added only here would be refused at the call.
    // Quality gives its range in words only, which fits the handler's clamping.
    tools.push_back(toolDefinition(handleExportImage,
        "export_image",
        "Export the composited document to a file in the workspace (start the server with --workspace <project dir> "
        "to export straight into a project) (png/jpeg/webp/heic/tiff/gif/bmp/pdf). Also writes a "
        "<output>.manifest.json sidecar (document texts, output, format, optional source_url) for debug/reproduction. "
        "format is optional when output has a recognized extension "
        "(.png/.jpg/.jpeg/.webp/.heic/.heif/.tif/.tiff/.gif/.bmp/.pdf) — it is derived from that extension; an "
        "explicit format always wins over the extension.",
        {
            {"document", f.document},
            {"output", stringProp("Output path relative to the workspace — its extension is used to derive format "
                                  "when format is omitted")},
            {"format", stringEnum({"png", "jpeg", "webp", "heic", "tiff", "gif", "bmp", "pdf"},
                                  "optional — inferred from output's extension when omitted; set explicitly to "
                                  "override the extension")},
            {"quality", integerProp("1-100, lossy formats")},
            {"color_profile", stringEnum({"sRGB", "adobeRGB", "displayP3"})},
            {"target_size_kb", integerProp("cap the file size; lossy formats search quality, lossless downscale")},
            {"preserve_metadata", booleanProp("carry the source photo's EXIF through")},
            {"strip_location", booleanProp()},
            {"source_url", stringProp("provenance for the export manifest — e.g. the source article URL")},
        },
        {"document", "output"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
