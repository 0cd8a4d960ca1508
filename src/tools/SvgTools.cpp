// export_svg and import_svg: documents written as SVG files, and SVG files
// brought into documents as vector layers or as a rendered picture.
#include "tools/support/LayerTree.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "base/McpToolError.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "render/DocumentRender.hpp"
#include "svg/SVGRasterizer.hpp"
#include "svg/SVGExporter.hpp"
#include "svg/SVGImporter.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

namespace {

// The assets that visible image layers show, at any depth of visible groups.
void shownAssets(const LayerList& layers, std::set<std::string>& ids) {
    // Recursion carries one set through the whole tree, so an asset shown by two layers, or at two
    // depths, is entered once. The ids are only added to, never cleared, which lets one call on
    // the top list collect everything.
    for (const Layer& layer : layers) {
        // The check comes before the recursion, so a hidden group drops its whole subtree, even
        // children whose own visible flag is set.
        if (!layer.visible) continue;
        if (const auto* image = std::get_if<ImageContent>(&layer.content)) {
            // An image layer may have no asset yet; its empty id would match no payload, so it is
            // left out here.
            if (!image->assetId.empty()) ids.insert(image->assetId);
        } else if (const auto* children = std::get_if<LayerList>(&layer.content)) {
            shownAssets(*children, ids);
        }
    }
}

// A view, not a copy: the string must outlive the span and must not be changed while the span is
// in use. The cast is needed because the decoders take unsigned bytes while payloads and files are
// held as strings.
std::span<const std::uint8_t> byteSpan(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// SVG files larger than this are refused unread.
constexpr std::uintmax_t kMaxSvgBytes = 64ull * 1024 * 1024;

// The file's bytes; a device, a FIFO or a huge file is refused before it is read.
std::string readSvgFile(const std::string& path) {
    try {
        return readBoundedFile(path, kMaxSvgBytes);
    } catch (const FileReadError& e) {
        // The error's number decides the wording. EINVAL and EISDIR become the regular-file
        // message, EFBIG the size message, and anything else, such as ENOENT, falls through to the
        // system's own text followed by the path.
        const int code = e.code().value();
        if (code == EINVAL || code == EISDIR) throw McpToolError("path is not a regular file: " + path);
        if (code == EFBIG) throw McpToolError("SVG file is larger than 64 MB: " + path);
        throw McpToolError(std::string(std::strerror(code)) + ": " + path);
    }
}

// The last path component, so "/a/b/logo.svg" gives "logo.svg". It names the imported layers and
// the error messages.
std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Without a precision argument to_chars gives the fewest digits that read back as the same double,
// so 0.1 prints as "0.1" and not as a long tail of digits. No terminating zero is written, so the
// string is built from the returned end pointer.
std::string shortest(double v) {
    char buf[32];
    const auto [end, error] = std::to_chars(buf, buf + sizeof buf, v);
    return error == std::errc() ? std::string(buf, end) : "?";
}

} // namespace

// import_svg's raster path: the file rendered into one image layer.
static ContentList importSvgRasterized(const Json& arguments, const std::string& path,
                                       ProjectBundleIO::Contents& contents, const std::filesystem::path& bundle);

// Runs import_svg: opens the document, turns the file into vector layers wrapped in one group,
// appends that group and saves. The document is changed only in memory until save(), so an
// exception from parsing or from the arguments leaves the stored bundle as it was.
static ContentList handleImportSvg(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    OpenedDocument document = openDocument(context.store(), arguments);
    const std::string path = expandTilde(requireString(arguments, "path"));
    // This branch works on the same opened contents by reference and writes the bundle itself, so
    // the save() below is not needed for it.
    if (args.flag("rasterize", false))
        return importSvgRasterized(arguments, path, document.contents, document.bundle);

    const std::string bytes = readSvgFile(path);
    // Probed before parsing, so a PNG passed by mistake gets advice on the right tool instead of a
    // parser error. Only whether the probe recognises a format matters; its sizes are not used.
    if (const std::optional<ImageInfo> raster = probeImage(byteSpan(bytes)))
        throw McpToolError(fileNameOf(path) + " is a raster image, not an SVG file \u2014 place it with add_image_layer");
    SVGImporter importer;
    SVGImporter::Result imported = importer.importSVG(bytes);
    // Checked before the document is touched, so a file with nothing to draw never leaves an empty
    // group behind.
    if (imported.layers.empty()) throw McpToolError("SVG contained no drawable elements");
    const LayerCommon common = parseLayerCommon(arguments);

    Layer group;
    group.id = makeUuid();
    group.name = fileNameOf(path);
    group.visible = common.visible;
    group.opacity = common.opacity;
    group.blendMode = common.blendMode;
    // The group starts at the origin in the SVG's own size: a 200x100 picture gets the frame 0, 0,
    // 200, 100. This is also the base that a frame argument is patched onto below.
    group.transform = LayerTransform{0, 0, imported.width, imported.height, 0, false, false};
    // Counted before the list is moved away on the next line. Only entries at the top of the list
    // count, so a nested group is one element however many children it has.
    const std::size_t count = imported.layers.size();
    group.content = LayerList(std::move(imported.layers));
    LayerList& layers = document.contents.project.layers;
    // The group is copied into the list rather than moved, because its id and transform are still
    // read below for the frame and the reply.
    layers.push_back(group);
    // The group has to be in the list already, since the replacement finds it by id and hands back
    // a list that takes the place of the old one.
    if (const Json* frame = args.object("frame"))
        layers = replacingLayerTransform(layers, group.id, patchFrame(*frame, group.transform));
    document.save();

    std::string reply = "Imported " + std::to_string(count) + " SVG elements as group " + group.id;
    std::vector<std::string> warnings = imported.warnings;
    // std::unique removes only neighbouring duplicates, so the sort must come first: "a", "b", "a"
    // becomes "a", "a", "b" and is reported as "a; b".
    std::sort(warnings.begin(), warnings.end());
    warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
    if (!warnings.empty()) {
        reply += "\nWarnings: ";
        for (std::size_t i = 0; i < warnings.size(); ++i) reply += (i ? "; " : "") + warnings[i];
    }
    reply += opacityClampLine(arguments);
    return textContent(std::move(reply));
}

// Renders the SVG to pixels, encodes them as PNG, registers the PNG as an asset and adds an image
// layer showing it. The contents are changed only after rendering, encoding and argument parsing
// have succeeded, so a failure there leaves them untouched.
static ContentList importSvgRasterized(const Json& arguments, const std::string& path,
                                       ProjectBundleIO::Contents& contents, const std::filesystem::path& bundle) {
    const std::string bytes = readSvgFile(path);
    const SVGRasterizer picture(bytes, path);

    const Json* frame = ToolArguments(arguments).object("frame");
    // Each side falls back to the picture's own size separately. For a 200x100 SVG, a frame with
    // only width 400 gives 400x100; the proportions are not restored here.
    const double width = frame ? ToolArguments(*frame).number("width", picture.width()) : picture.width();
    const double height = frame ? ToolArguments(*frame).number("height", picture.height()) : picture.height();
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // "width <= 0" would let NaN through to the size arithmetic.
    if (!(width > 0) || !(height > 0)) throw McpToolError("frame width/height must be positive");
    // Twice the frame must be a whole number the bitmap size can hold.
    if (!(2 * width < 9.2e18) || !(2 * height < 9.2e18))
        throw McpToolError("frame width/height too large: " + shortest(width) + "x" + shortest(height));
    // The bitmap is asked for at twice the frame, so a 300x200 frame requests 600x400 pixels. The
    // fitted size may be smaller, so everything below that speaks of pixels uses it and not the
    // doubled frame.
    const FittedRasterSize fitted = fitRasterSize(2 * width, 2 * height);
    const std::int64_t pw = fitted.width, ph = fitted.height;
    if (pw < 1 || ph < 1) throw McpToolError("raster context creation failed");
    // The bitmap lives only while it is encoded.
    std::optional<std::vector<std::uint8_t>> png =
        encodePng(picture.render(fitted.width, fitted.height, AlphaMode::straight), AlphaMode::straight);
    if (!png) throw McpToolError("SVG rasterization produced no image");

    // Parsed before the first change to contents, so bad layer arguments cannot leave an asset
    // that no layer uses.
    const LayerCommon common = parseLayerCommon(arguments);
    AssetReference asset;
    asset.id = makeUuid();
    asset.filename = asset.id + ".png";
    asset.originalName = fileNameOf(path);
    // The asset records the bitmap's pixels, 600x400 in the example of a 300x200 frame, while the
    // layer's transform below keeps the frame's 300x200.
    asset.size = AssetSize{static_cast<double>(pw), static_cast<double>(ph)};
    asset.colorProfile = ColorProfileType::sRGB;
    asset.fileSize = static_cast<std::int64_t>(png->size());
    // One id ties three places together: the payload's key, the entry in the project's asset list
    // and the assetId of the image layer. All three must agree, as export_svg finds the bytes by
    // looking up the layer's assetId among the payloads.
    contents.assetPayloads[asset.id] = std::string(png->begin(), png->end());
    contents.project.assets.push_back(asset);

    Layer layer;
    layer.id = makeUuid();
    layer.name = fileNameOf(path);
    layer.visible = common.visible;
    layer.opacity = common.opacity;
    layer.blendMode = common.blendMode;
    layer.transform = LayerTransform{0, 0, width, height, 0, false, false};
    // Width and height were already taken from the frame to size the bitmap; the patch runs over
    // the whole frame argument, as in the vector import.
    if (frame) layer.transform = patchFrame(*frame, layer.transform);
    ImageContent image;
    image.assetId = asset.id;
    layer.content = image;
    contents.project.layers.push_back(layer);
    // The asset, its bytes and the layer are all in place before this single write, so the bundle
    // is not stored with a layer whose picture is still to come.
    ProjectBundleIO::write(contents, bundle);
    std::string reply = "Rasterized SVG \u2192 image layer " + layer.id + " (" + std::to_string(pw) + "x" +
                        std::to_string(ph) + " px placed at " + truncatedText(layer.transform.width) + "x" +
                        truncatedText(layer.transform.height) + ")";
    if (fitted.reduced)
        reply += "\nNOTE: the bitmap was made " + std::to_string(pw) + "x" + std::to_string(ph) +
                 " px to stay within the 16384 px / 100 MP limit";
    // Given one per line in the rasterizer's order, without the sorting and merging that the
    // vector import applies.
    for (const std::string& warning : picture.warnings()) reply += "\nWARNING: " + warning;
    reply += opacityClampLine(arguments);
    return textContent(std::move(reply));
}

// Runs export_svg: gathers the shown images, checks their cost, decodes them, builds the SVG text
// and writes it. The document is opened as const and is not saved.
static ContentList handleExportSvg(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const OpenedDocument document = openDocument(context.store(), arguments);
    const std::string output = requireString(arguments, "output");
    const std::filesystem::path url = context.store().resolveOutputFile(output);

    SVGExporter::Options options;
    options.includeBackground = args.flag("include_background", true);
    options.prettyPrint = true;
    options.traceImages = args.flag("trace_images", false);
    options.traceThreshold = 0.5f;
    options.traceSimplify = 1.0f;

    // Only what is shown is decoded, each asset once, and the pixels held at
    // once stay within the render budget, checked from the headers first.
    const ProjectBundleIO::Contents& contents = document.contents;
    std::set<std::string> shown;
    shownAssets(contents.project.layers, shown);
    // Pointers to the map's own entries, which avoids copying payloads that may be large. They
    // stay valid because the contents are const and outlive the loop that decodes them.
    std::vector<const std::pair<const std::string, std::string>*> sources;
    std::vector<std::pair<double, double>> sizes;
    for (const std::string& id : shown) {
        auto payload = contents.assetPayloads.find(id);
        // An asset without bytes is passed over rather than failing the export; it simply has no
        // pixels in the image map.
        if (payload == contents.assetPayloads.end()) continue;
        std::optional<ImageInfo> info = probeImage(byteSpan(payload->second));
        // Unreadable, empty or oversized pictures are dropped before the budget check, so they
        // neither count against it nor get decoded later.
        if (!info || info->width <= 0 || info->height <= 0 || info->width > maxCanvasSide ||
            info->height > maxCanvasSide)
            continue;
        sources.push_back(&*payload);
        // Sizes are counted as the picture stands upright: one stored 4000x3000 but turned a
        // quarter counts as 3000x4000.
        sizes.emplace_back(info->uprightWidth(), info->uprightHeight());
    }
    const CanvasSpec& canvas = contents.project.canvas;
    // Must stay ahead of the decoding loop, as its purpose is to refuse before the pixel memory is
    // taken. The canvas size enters the working set together with the pictures.
    if (std::optional<std::string> refusal =
            renderBudgetError(renderWorkingSet(sizes, canvas.width, canvas.height), sources.size()))
        throw McpToolError(*refusal);
    SVGExporter::ImageMap images;
    for (const auto* source : sources) {
        std::optional<DecodedImage> decoded = tryDecodeImage(byteSpan(source->second));
        // A picture that passed the probe may still fail to decode; it is then left out. Pixels
        // are moved into the map, so each picture is held once.
        if (decoded && !decoded->pixels.empty()) images.emplace(source->first, std::move(decoded->pixels));
    }

    std::vector<std::string> notes;
    const std::string text = SVGExporter(options).exportSVG(canvas, contents.project.layers, images, &notes);
    // The text is complete before the output is touched, so an error while exporting leaves an
    // existing file alone.
    writeFileAtomically(url, text);
    std::string reply = "Exported SVG to " + url.string();
    for (const std::string& note : notes) reply += "\nNOTE: " + note;
    return textContent(std::move(reply));
}

namespace catalog {

// Each definition joins a handler to its name, description, argument schema and, last, the list of
// required arguments. The schema keys must match the strings the handlers read, so renaming one
// means changing both.
std::vector<ToolDefinition> svgToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleImportSvg,
        "import_svg",
        "Import an SVG file as a vector layer group (optionally placed into a frame). For brand logos or SVGs using "
        "CSS classes/<style>, filters, or complex transforms, pass rasterize: true — the SVG is rendered faithfully by "
        "the system and imported as an image layer instead.",
        {
            {"document", f.document},
            {"path", stringProp()},
            {"frame", f.frame},
            {"rasterize", booleanProp("render the SVG to pixels via the system renderer (handles <style>/CSS classes, "
                                      "gradients, filters); imports as an image layer")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "path"}));

    // The two flags carry no description of their defaults here; the handler takes a missing
    // include_background as true and a missing trace_images as false.
    tools.push_back(toolDefinition(handleExportSvg,
        "export_svg", "Export the document as SVG (vector layers stay vector; trace_images vectorizes photos).",
        {
            {"document", f.document},
            {"output", stringProp()},
            {"include_background", booleanProp()},
            {"trace_images", booleanProp()},
        },
        {"document", "output"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
