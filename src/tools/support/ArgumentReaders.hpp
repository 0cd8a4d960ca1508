#pragma once
// The argument readers every tools file shares, and the values they return.
#include "base/Record.hpp"
#include "imagecore/Image.hpp"
#include "model/BlendMode.hpp"
#include "model/ColorValue.hpp"
#include "model/Layer.hpp"
#include "model/ProjectBundleIO.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

struct Template;         // templates/Template.hpp
struct TemplatePalette;  // templates/TemplatePalette.hpp

// The text under `key`; throws McpToolError "<key> is required" when it is
// missing, empty or not a text.
std::string requireString(const Json& arguments, const std::string& key);
// A JSON number as a double; nothing for any other value.
std::optional<double> numberArgument(const Json& value);
std::optional<double> numberArgument(const Json& object, const std::string& key);
// "#RRGGBB" or "#RRGGBBAA" (the "#" optional, blanks around ignored); nothing
// without a text. Throws McpToolError "color must be #RRGGBB or #RRGGBBAA, got '<text>'".
std::optional<ColorValue> parseColor(const std::optional<std::string>& text);
// A size given as a JSON integer, a float (cut toward zero; beyond the
// 64-bit range it saturates, so bounds refuse it instead of it wrapping)
// or a text of an optional sign and digits only. Nothing for anything
// else; zero and negative values are the caller's to refuse.
std::optional<std::int64_t> positiveSizeArgument(const Json* value);

// The three properties every new layer takes from its arguments.
struct LayerCommon {
    float opacity = 1;
    bool visible = true;
    BlendMode blendMode = BlendMode::normal;
    bool operator==(const LayerCommon&) const = default;
};
// opacity (clamped to 0...1), blend_mode and visible; throws McpToolError
// for an unknown blend mode.
LayerCommon parseLayerCommon(const Json& arguments);
// The `frame` of a new layer; throws McpToolError "frame with positive
// width/height is required".
LayerTransform parseFrame(const Json& arguments);
// `transform` with the numbers `frame` gives laid over it.
LayerTransform patchFrame(const Json& frame, const LayerTransform& transform);
// The decoded payload of `assetId`; nothing when it is missing or does not decode.
std::optional<Image> imageFromAssetData(const ProjectBundleIO::Contents& contents, const std::string& assetId);
// `palette` (a non-empty text) looked up among the built-in and the saved
// palettes; absent without one. Throws McpToolError "Unknown palette
// \"<palette>\". Use list_palettes." when nothing matches.
std::optional<TemplatePalette> lookupPalette(const Json& arguments);
// The template repainted with the `palette` argument, or unchanged without
// one. Throws McpToolError "Template <id> is not palette-swappable (see
// list_templates)." for a template without role table or layer roles.
Template applyPaletteArgument(const Template& templ, const Json& arguments);

// An image handed in by the agent: the encoded bytes as read and the decoded,
// upright image.
struct ImageInput {
    std::string bytes;
    Image image;
};

// Reads the image at `imagePath` (any file on disk; a leading "~" is the
// home folder) or, without a path, decodes `imageBase64`. The header is
// probed before any pixel is decoded, so an image over 16384 pixels a side
// is refused without allocating it. Throws McpToolError "Provide image_path
// or image_base64", "image_base64 is not valid base64", "Image too large:
// WxH (max 16384 per side)" or "Not a readable image"; a file that cannot be
// read throws std::system_error with the system's reason.
ImageInput loadImageInput(const std::optional<std::string>& imagePath, const std::optional<std::string>& imageBase64);

// loadImageInput of a file whose pixels are made only when a render first
// reads them: the file is read and checked now (the same errors) and read
// again then, so a call naming many pictures holds neither their bytes nor
// their pixels beyond the returned `bytes`. A file changed in between fails
// that render with McpToolError "<path> changed while the call was using
// it ...", never as another picture.
ImageInput loadDeferredImageInput(const std::string& imagePath);

// The pictures one call has read, by the path as given: a call that fills
// many slides from a few files reads and decodes each file once. At most a
// render budget of decoded pixels is kept: a picture that would pass it
// starts the cache afresh, so many large files cannot pile up in memory.
struct ImageInputCache {
    std::map<std::string, ImageInput> byPath;
    std::int64_t keptPixels = 0;
    // loadImageInput(path) the first time, the kept result after that.
    ImageInput load(const std::string& path);
};

// Strict standard Base64: length a multiple of 4, "=" only as the padding of
// the last group, no blanks or line breaks. Absent for any other text.
std::optional<std::string> decodeBase64Strict(const std::string& text);

// What a reply says when a number was moved into its range: "<key> <given>
// clamped to <bound>" (shortest decimals, "opacity 1.7 clamped to 1") when
// `given` lies outside low...high; nothing when it is inside or absent.
std::optional<std::string> clampNote(std::string_view key, std::optional<double> given, double low, double high);

// The reply line, "\n" and the clampNote, for an `opacity` the layer readers
// clamped to 0...1; empty when it was inside or absent.
std::string opacityClampLine(const Json& arguments);

// A mesh seed under `key`: a JSON number with its fraction dropped, 1 when
// absent or not a number; anything below 2 is the first seed. Throws
// McpToolError "<key> must be a whole number within the 64-bit integer
// range" for a number beyond it (an infinity included).
std::uint64_t meshSeedArgument(const Json& arguments, const std::string& key);

} // namespace corvane
