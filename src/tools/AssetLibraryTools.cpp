// Asset library tools: saving images and audio beds into the shared library,
// listing them, and placing a library image into a document.
#include "base/AtomicFile.hpp"
#include "base/BoundedFile.hpp"
#include "base/McpToolError.hpp"
#include "base/ProgressReporter.hpp"
#include "base/Unicode.hpp"
#include "base/UserFolders.hpp"
#include "base/Uuid.hpp"
#include "base/WriteFully.hpp"
#include "brand/AssetLibraryStore.hpp"
#include "brand/LibraryAsset.hpp"
#include "codecs/ImageDecoder.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "render/DocumentRender.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "video/MediaProbe.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// Written in lower case without the dot, the form saveAudio brings a file's extension into before
// searching here. The error text and the tool schema repeat the list and have to change with it.
constexpr std::array<std::string_view, 6> kAudioExtensions = {"mp3", "m4a", "aac", "wav", "aiff", "caf"};

// Rounds to one digit after the point for display, so 12.34 becomes "12.3".
std::string oneDecimal(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Reads errno at the moment of the call, so code that closes or removes files first must save
// errno and put it back, as those calls can overwrite it.
[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Copies the regular file `from` into `to` through a temporary file beside it,
// in pieces, then renames it into place: a large audio bed is never held in
// memory, and readers never see half a file.
void copyFileAtomically(const fs::path& from, const fs::path& to) {
    // Opening a FIFO for reading normally waits for a writer; with O_NONBLOCK the open returns at
    // once and the type check below can refuse it. Reads from a regular file are not changed by
    // the flag.
    const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) throwErrno("The file \"" + from.string() + "\" couldn't be read");
    struct stat info {};
    // Asks the open descriptor and not the path, so the answer is about the very file that will be
    // read, even if the path was replaced after saveAudio looked at it.
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        throw McpToolError("audio_path must name a regular file: " + from.string());
    }
    // The temporary file sits in the target's own folder because rename replaces a file in one
    // step only within a filesystem. For a target a.mp3 the pattern is .a.mp3.XXXXXX, and mkstemp
    // writes the real name into this string, which the later unlink and rename depend on.
    std::string temporary = (to.parent_path() / ("." + to.filename().string() + ".XXXXXX")).string();
    const int out = ::mkstemp(temporary.data());
    if (out < 0) {
        ::close(in);
        throwErrno("The file \"" + to.string() + "\" couldn't be written");
    }
    // For use only while both descriptors are open, as it closes them and removes the temporary
    // file. It keeps the errno of the failed step across that cleanup and does not return, so the
    // code after a call can assume success.
    auto fail = [&](const std::string& what) {
        const int saved = errno;
        ::close(in);
        ::close(out);
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno(what);
    };
    // One buffer of 1,048,576 bytes serves the whole copy, whatever the file's size.
    std::vector<char> buffer(1 << 20);
    while (true) {
        // A read interrupted by a signal is simply tried again. A short read is normal, so only
        // the n bytes that arrived are written, and 0 marks the end of the file.
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("The file \"" + from.string() + "\" couldn't be read");
        if (n == 0) break;
        if (!writeFully(out, buffer.data(), static_cast<std::size_t>(n)))
            fail("The file \"" + to.string() + "\" couldn't be written");
    }
    // mkstemp creates the file readable by its owner alone, so the mode is widened to 0644. The
    // fsync comes before the rename so that the final name is not given to data that has yet to
    // reach the disk.
    if (::fchmod(out, 0644) != 0 || ::fsync(out) != 0) fail("The file \"" + to.string() + "\" couldn't be written");
    ::close(in);
    // Closing can still report a late write error, and in that case the rename is skipped and the
    // target stays untouched. Both descriptors are already closed by now, so this step does its
    // own cleanup instead of calling fail, which would close them twice.
    if (::close(out) != 0 || ::rename(temporary.c_str(), to.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        throwErrno("The file \"" + to.string() + "\" couldn't be written");
    }
}

// Adds the record; when that fails, the item file written for it goes too,
// so a failed call leaves the library as it was.
void addOrRemoveItem(const AssetLibraryStore& library, const LibraryAsset& record, const fs::path& file) {
    // The file must already be in place when this is called. Removal uses the error code form so
    // that a failed removal cannot replace the original exception, which is passed on unchanged.
    try {
        library.add(record);
    } catch (...) {
        std::error_code ignored;
        fs::remove(file, ignored);
        throw;
    }
}

// Called before an item file is written, so an index that cannot be updated stops the call early
// instead of after the copy. The store's own error becomes a tool error with the same text.
void requireWritableIndex(const AssetLibraryStore& library) {
    try {
        library.checkIndexWritable();
    } catch (const AssetLibraryStore::StoreError& error) {
        throw McpToolError(error.what());
    }
}

std::string saveAudio(const ToolContext& context, const std::string& audioPath, const std::string& name,
                      std::vector<std::string> tags) {
    const fs::path path = expandTilde(audioPath);
    // Song.MP3 yields ".mp3" and then "mp3". A name without an extension stays empty, which is not
    // in the list and is refused as well.
    std::string extension = lowercased(path.extension().string());
    if (!extension.empty()) extension.erase(0, 1);
    if (std::find(kAudioExtensions.begin(), kAudioExtensions.end(), extension) == kAudioExtensions.end())
        throw McpToolError("audio_path must be mp3/m4a/aac/wav/aiff/caf, got '." + extension + "'");
    // A FIFO or a device would stall the probe and the copy.
    std::error_code ec;
    // Links are followed, so a link to a regular file is accepted. A missing path passes this test
    // and is left for the probe to report. The copy repeats the type check on the file it opens.
    const fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw McpToolError("audio_path must name a regular file: " + audioPath);

    ProgressReporter progress = context.progress("save_asset");
    const AssetLibraryStore& library = AssetLibraryStore::shared();
    // Comes ahead of the probe and the copy, so neither is done for an index that would refuse the
    // record.
    requireWritableIndex(library);
    MediaProbeResult media;
    try {
        media = probeMedia(path);
    } catch (const MediaProbeError& error) {
        throw McpToolError(error.what());
    }
    // The extension only tells what the file claims to be; the probe decides whether there is
    // sound in it.
    if (!media.hasAudio) throw McpToolError("no audio track in " + path.filename().string());
    progress.update(0.3);

    LibraryAsset record;
    record.id = AssetLibraryStore::makeAssetID();
    record.name = name;
    record.tags = std::move(tags);
    record.kind = "audio";
    record.fileExtension = extension;
    record.durationSeconds = media.durationSeconds;
    // The file is named by the new id, not by the user's name for it, so two assets with the same
    // name do not overwrite each other and the name needs no cleaning for use in a path.
    const fs::path file = library.directory() / (record.id + "." + extension);
    copyFileAtomically(path, file);
    progress.update(0.9);
    // The record is added after the copy, so the index does not list the item before its file is
    // there.
    addOrRemoveItem(library, record, file);
    progress.finish();
    // The duration is optional in the probe result and shows as a question mark when it is absent.
    return "Saved audio '" + name + "' (" + record.id + ", " +
           (media.durationSeconds ? oneDecimal(*media.durationSeconds) : "?") +
           " s). Use it as music in export_slideshow / export_animated_post / render_video_template by id or name.";
}

} // namespace

// The one-line description of an asset library item.
static std::string libraryAssetRow(const LibraryAsset& asset) {
    // Audio beds return early with a duration in place of a size, since saveAudio sets no width or
    // height.
    if (asset.kind == "audio")
        return asset.id + " \u2014 " + asset.name + " [audio, " +
               (asset.durationSeconds ? oneDecimal(*asset.durationSeconds) + " s" : "?") +
               "] tags: " + joined(asset.tags, ", ");
    std::string row = asset.id + " \u2014 " + asset.name + " " + std::to_string(asset.width) + "x" +
                      std::to_string(asset.height);
    // Aspect, source and license are optional and are left out of the row when missing, while the
    // tags label is printed even for an empty list.
    if (auto aspect = asset.aspectText()) row += " (" + *aspect + ")";
    row += " tags: " + joined(asset.tags, ", ");
    if (asset.source) row += " \u00b7 source: " + *asset.source;
    if (asset.license) row += " \u00b7 license: " + *asset.license;
    return row;
}

static ContentList handleSaveAsset(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    const std::string name = args.requiredText("name");
    // A list with anything but texts in it is not a list of tags.
    std::vector<std::string> tags = args.textList("tags").value_or(std::vector<std::string>{});
    // audio_path is looked at first, so when a picture is given along with it, only the audio is
    // saved.
    if (auto audioPath = args.text("audio_path"))
        return textContent(saveAudio(context, *audioPath, name, tags));

    const auto imagePath = args.text("image_path");
    if (!imagePath && !args.text("image_base64"))
        throw McpToolError("Provide image_path or image_base64 for a picture, or audio_path for a music bed");
    ProgressReporter progress = context.progress("save_asset");
    const ImageInput input = loadImageInput(imagePath, args.text("image_base64"));
    progress.update(0.4);
    std::string bytes = input.bytes;
    // Images are stored under a .png name, so a picture from a path with another extension, such
    // as photo.jpg, is swapped for its PNG encoding. A path ending in .png, in upper or lower
    // case, keeps its original bytes.
    if (imagePath && lowercased(fs::path(*imagePath).extension().string()) != ".png")
        if (auto png = pngBytes(input.image)) bytes = std::move(*png);
    progress.update(0.8);

    // The size comes from the decoded picture, with fractions cut off by the cast. Placing the
    // asset later uses these numbers before it turns to the file.
    const Rect extent = input.image.extent();
    LibraryAsset record;
    record.id = AssetLibraryStore::makeAssetID();
    record.name = name;
    record.tags = std::move(tags);
    record.width = static_cast<std::int64_t>(extent.width());
    record.height = static_cast<std::int64_t>(extent.height());
    record.kind = "image";
    record.fileExtension = "png";
    record.source = args.text("source");
    record.license = args.text("license");

    const AssetLibraryStore& library = AssetLibraryStore::shared();
    // The order matters: index check, then file, then record. A refused index leaves no stray
    // file, and a record that fails to save takes its file with it.
    requireWritableIndex(library);
    const fs::path file = library.directory() / (record.id + ".png");
    writeFileAtomically(file, bytes);
    addOrRemoveItem(library, record, file);
    progress.finish();
    return textContent("Saved library asset '" + name + "' (" + record.id + ", " + std::to_string(record.width) +
                       "x" + std::to_string(record.height) + "). Place it with add_asset_to_document.");
}

static ContentList handleListAssets(ToolContext&, const Json& arguments) {
    // An empty result is answered with a hint as ordinary text and not as an error, because a
    // library without matches is a valid state.
    const std::vector<LibraryAsset> records = AssetLibraryStore::shared().search(ToolArguments(arguments).text("query"));
    if (records.empty())
        return textContent(
            "No matching library assets. Add reusable logos/icons/textures with save_asset (or music via audio_path).");
    std::vector<std::string> rows;
    for (const auto& record : records) rows.push_back(libraryAssetRow(record));
    return textContent(joined(rows, "\n"));
}

// The document is changed in memory and stored by the single save near the end, so an error on the
// way there does not save a half-placed layer.
static ContentList handleAddAssetToDocument(ToolContext& context, const Json& arguments) {
    OpenedDocument opened = openDocument(context.store(), arguments);
    const std::string assetId = ToolArguments(arguments).requiredText("asset_id");
    const AssetLibraryStore& library = AssetLibraryStore::shared();
    // The full list is fetched because the error message offers the known ids as well. The
    // iterator found next points into this vector, which has to stay unchanged while record is in
    // use.
    const std::vector<LibraryAsset> records = library.search();
    auto record = std::find_if(records.begin(), records.end(), [&](const LibraryAsset& r) { return r.id == assetId; });
    // A record and a file are both required: an entry whose file cannot be located is reported
    // like an unknown id.
    const std::optional<fs::path> file = library.fileURL(assetId);
    if (record == records.end() || !file)
        throw McpToolError(unknownIdMessage("asset_id", assetId, catalogueIds(records), "list_assets"));
    // An audio bed placed as an image would be a layer nothing can draw.
    if (record->kind == "audio")
        throw McpToolError("Asset " + assetId +
                           " is an audio bed, not an image \u2014 use it as music in export_slideshow / "
                           "export_animated_post / render_video_template.");
    std::string bytes;
    try {
        bytes = readBoundedFile(*file, FileSizeCap::asset);
    } catch (const FileReadError&) {
        throw McpToolError("Unknown asset_id. Use list_assets.");
    }
    // The span only views the bytes, so they must stay in place until the probe is done. The
    // result proves that the file is an image and supplies the fallback size.
    const auto info = probeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!info) throw McpToolError("Library asset " + assetId + " is not a readable image");
    double width = static_cast<double>(record->width), height = static_cast<double>(record->height);
    // If either recorded side is not positive, both are replaced, so width and height come from
    // the same source and keep their ratio. A record of 0x600, for example, takes both sides from
    // the file.
    if (record->width <= 0 || record->height <= 0) {
        width = info->uprightWidth();
        height = info->uprightHeight();
    }

    AssetReference asset;
    // The document gets its own id and its own copy of the bytes, apart from the library item.
    // Placing the same asset twice therefore gives two entries that do not collide.
    asset.id = makeUuid();
    asset.filename = asset.id + ".png";
    asset.originalName = record->name;
    asset.size = {width, height};
    asset.colorProfile = ColorProfileType::sRGB;
    // Has to be read before the bytes are moved into the payload map below, after which the string
    // no longer holds them.
    asset.fileSize = static_cast<std::int64_t>(bytes.size());

    const LayerCommon common = parseLayerCommon(arguments);
    Layer layer;
    layer.id = makeUuid();
    layer.name = record->name;
    layer.visible = common.visible;
    layer.opacity = common.opacity;
    layer.blendMode = common.blendMode;
    // The frame and fit arguments are resolved here against the picture's size. The check that
    // follows is written as a negated "greater than zero" so that NaN is refused too, which a
    // plain "less than or equal" test would let through.
    layer.transform = imagePlacement(arguments, width, height);
    // A frame patched to no area would hide the picture for good.
    if (!(layer.transform.width > 0) || !(layer.transform.height > 0) || !std::isfinite(layer.transform.width) ||
        !std::isfinite(layer.transform.height))
        throw McpToolError("frame with positive width/height is required");
    ImageContent image;
    // The layer finds its picture by this id, so the entry in project.assets, the key in
    // assetPayloads and this field must hold the same value.
    image.assetId = asset.id;
    layer.content = image;

    Project& project = opened.contents.project;
    project.assets.push_back(asset);
    opened.contents.assetPayloads[asset.id] = std::move(bytes);
    // The new layer goes to the end of the project's layer list, leaving the order of the existing
    // ones as it was.
    project.layers.push_back(layer);
    opened.save();
    return textContent("Placed '" + record->name + "' as layer " + layer.id + opacityClampLine(arguments));
}

namespace catalog {

std::vector<ToolDefinition> assetLibraryToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    tools.push_back(toolDefinition(handleListAssets,
        "list_assets", "Search the reusable asset library (logos, icons, textures) by name or tag.",
        {{"query", stringProp("substring match on name/tags; omit for all")}}, {}));

    // Only name is marked as required, because the picture or audio can come in through three
    // different arguments; the handler itself insists on one of them.
    tools.push_back(toolDefinition(handleSaveAsset,
        "save_asset",
        "Save a reusable image (or an AUDIO music bed via audio_path) to the asset library with a name and tags. "
        "Images place with add_asset_to_document; audio is used as music in the video tools by id or name.",
        {
            {"name", stringProp()},
            {"image_path", stringProp()},
            {"image_base64", stringProp()},
            {"audio_path", stringProp("mp3/m4a/aac/wav/aiff/caf music file to store as a reusable audio bed")},
            {"tags", arrayOfStrings(R"~(e.g. ["rower", "aero", "Garmin"] — searchable via list_assets)~")},
            {"source", stringProp(R"~(provenance: where it came from (e.g. "pexels", "upload", a URL))~")},
            {"license", stringProp(R"~(usage license (e.g. "Pexels License", "CC0", "©VQ"))~")},
        },
        {"name"}));

    // The document, frame, opacity, blend mode and visibility entries come from the shared
    // fragments, so a change to those fragments shows up here too.
    tools.push_back(toolDefinition(handleAddAssetToDocument,
        "add_asset_to_document",
        "Place a library asset (by id from list_assets) into a document as an image layer. Aspect-preserved by "
        "default (fit=contain); pass fit=stretch to fill the frame exactly.",
        {
            {"document", f.document},
            {"asset_id", stringProp()},
            {"frame", f.frame},
            {"fit", withDefault(stringEnum({"contain", "stretch"},
                               "contain (default: aspect-preserved, centered) or stretch (fill the frame)"), "contain")},
            {"max_width", numberProp("cap placed width in px")},
            {"max_height", numberProp("cap placed height in px")},
            {"opacity", f.opacity},
            {"blend_mode", f.blendMode},
            {"visible", f.visible},
        },
        {"document", "asset_id"}));

    return tools;
}

} // namespace catalog

} // namespace corvane
