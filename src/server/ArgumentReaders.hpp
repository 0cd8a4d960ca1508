#pragma once
// Values the shared argument readers return, and the readers that are not
// registry members. The registry's readers (requireString, parseColor,
// parseFrame ...) are declared in McpToolRegistry.hpp and defined in
// ArgumentReaders.cpp.
#include "base/Record.hpp"
#include "imagecore/Image.hpp"
#include "model/BlendMode.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The three properties every new layer takes from its arguments.
struct LayerCommon {
    float opacity = 1;
    bool visible = true;
    BlendMode blendMode = BlendMode::normal;
    bool operator==(const LayerCommon&) const = default;
};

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
