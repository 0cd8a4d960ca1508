#pragma once
// Pieces the document and layer tools share: the style reader of text layers,
// the placement of a picture in its frame, the shadow argument, the warnings
// about layers hidden under a full-canvas layer, and opening a document by
// name into its loaded bundle.
#include "base/FileLock.hpp"
#include "base/Record.hpp"
#include "model/Layer.hpp"
#include "model/LayerShadow.hpp"
#include "model/McpDocumentStore.hpp"
#include "model/Project.hpp"
#include "model/ProjectBundleIO.hpp"
#include "model/TextContent.hpp"

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The text every new text layer and every measurement starts from:
// "Helvetica Neue" 48, regular, opaque black, left, line spacing 1.2, no
// effects (transparent shadow and stroke), no vertical alignment.
TextContent defaultTextContent(std::string text = {});

// The longest text one text layer or measurement takes, in characters: the
// cost of laying text out grows with its length, and no design shows more.
inline constexpr std::size_t maxTextCharacters = 20000;

// Throws McpToolError naming the cap when `text` is longer than maxTextCharacters.
void checkTextLength(const std::string& text);

// Lays the style arguments over `content`, in this order: text, font_family,
// font_size, bold, weight, color, alignment, vertical_alignment, line_spacing,
// letter_spacing. A value of another JSON type leaves its field alone; numbers
// are stored unchecked; a text longer than maxTextCharacters is refused. Throws McpToolError for a weight outside the scale, a
// bad colour or a vertical alignment other than top/middle/bottom.
void parseTextStyle(const Json& arguments, TextContent& content);

// The frame of a picture of pictureWidth x pictureHeight pixels: (0, 0, W, H),
// overlaid by the numbers of `frame`, capped by max_width / max_height, then,
// unless fit is "stretch" (any letter case), the picture's aspect fitted and
// centred inside that box. Never flipped. Throws McpToolError for a fit
// other than contain or stretch.
LayerTransform imagePlacement(const Json& arguments, double pictureWidth, double pictureHeight);

// What the `shadow` argument asks for.
struct ShadowArgument {
    enum class Kind { absent, remove, set };
    Kind kind = Kind::absent;
    LayerShadow shadow;  // meaningful for `set`
};

// absent → absent; null or false → remove; true → the soft default shadow
// (radius 24, offset (0, 12), opacity 0.22); an object → its blur/radius,
// offset_x/x, offset_y/y, opacity and color keys over those defaults. Throws
// McpToolError for a bad colour or any other kind of value.
ShadowArgument parseShadowArgument(const Json& arguments);

// True when the layer hides everything under it: visible, opacity above 0.99,
// normal blend, unrotated, its frame covering the whole canvas, and an image
// with an asset or a square-cornered rectangle with an opaque fill.
bool fullCanvasOpaque(const Layer& layer, double canvasWidth, double canvasHeight);

// The one warning line about the top-level layer `layerId` just added or
// changed: hidden under an opaque full-canvas layer above it, or itself
// covering the visible layers below. Nothing otherwise (no leading line break).
std::optional<std::string> occlusionWarnings(std::string_view layerId, const Project& project);

// A document read from its bundle, with the path it is written back to. It
// holds the document's lock from the read until it is dropped, so a change
// made by another process between this read and its save cannot be lost.
struct OpenedDocument {
    std::string name;  // as the agent sent it
    std::filesystem::path bundle;
    ProjectBundleIO::Contents contents;
    std::optional<FileLock> lock;

    void save() const { ProjectBundleIO::write(contents, bundle); }
};

// Opening a document: `document` required, resolved inside the workspace,
// "No document at <document>. <hint>" when nothing is there, then locked and
// read. A call that only reads passes FileLock::Mode::shared (held for the
// read alone); one that saves keeps the default exclusive lock until the
// OpenedDocument is dropped. The bundle reader's and the lock's errors
// pass unchanged.
OpenedDocument openDocument(const McpDocumentStore& store, const Json& arguments,
                            FileLock::Mode mode = FileLock::Mode::exclusive);

// The lock of the document named `name` at `bundle` (see FileLock); its
// folder is created when missing, as a save would create it. An exclusive
// lock also clears the staging copies a killed save left beside the bundle.
FileLock lockDocument(const std::filesystem::path& bundle, const std::string& name,
                      FileLock::Mode mode = FileLock::Mode::exclusive);

// "No layer <id> in <document>", with the id and the document as the agent sent them.
std::string noLayerMessage(std::string_view idAsSent, std::string_view document);

// The kind of layer, as replies name it: "image", "shape", "text", "drawing" or "group".
std::string layerKindName(const Layer& layer);

// The image layer `layer_id` names (compared upper-cased, at any depth).
// Throws McpToolError "No layer <id> in <document>" when no layer has the id
// and "layer <id> is a <kind> layer, not an image layer" for any other kind,
// the id as sent.
struct ImageLayerRef {
    std::string id;  // upper case, as stored
    Layer layer;
    ImageContent content;
};
ImageLayerRef requireImageLayer(const OpenedDocument& document, const Json& arguments);

// "Unknown <key> "<value>" — did you mean "a", "b"? Use <listTool>.": the
// value as sent, up to three known ids closest to it (when any is close).
std::string unknownIdMessage(std::string_view key, std::string_view value, const std::vector<std::string>& known,
                             std::string_view listTool);
// The `id` of every entry of a catalogue, for unknownIdMessage.
template <class Entries>
std::vector<std::string> catalogueIds(const Entries& entries) {
    std::vector<std::string> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    return ids;
}

// The document name as a bundle name: ".corvane" appended unless it is there.
std::string bundleName(const std::string& document);

// The word under `key` when it is one of `allowed` (letter case included);
// absent when the key is absent or null. Any other value, a word outside the
// list or a value that is no text, throws McpToolError "<key> must be one of:
// a, b, c (got <JSON>)": a mistyped word read as the default would be a
// change the agent never asked for, reported as done.
std::optional<std::string> choiceArgument(const Json& arguments, std::string_view key,
                                          std::initializer_list<std::string_view> allowed);
// That refusal's text, for a handler that matches its words in its own way.
std::string choiceRefusal(std::string_view key, const Json& value, std::initializer_list<std::string_view> allowed);

// A JSON integer (a number with a fraction is not one), saturated to 64 bits.
std::optional<std::int64_t> integerArgument(const Json& arguments, std::string_view key);

// How reply texts print numbers: sizes and coordinates truncated toward zero
// (saturating, NaN as 0); rotations as the shortest real with ".0" on whole
// numbers; opacities as the shortest text of their 32-bit value.
std::string truncatedText(double value);
std::string rotationText(double degrees);
std::string opacityText(float opacity);

} // namespace corvane

