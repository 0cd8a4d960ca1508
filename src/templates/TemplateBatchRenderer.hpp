#pragma once
// One template rendered once per fill into a folder of PNG files, for the
// batch, carousel and article tools.
#include "imagecore/Image.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::TemplateInstantiator {

// The lower-case extensions that name an image file: png, jpg, jpeg, webp,
// gif, tiff, bmp.
const std::set<std::string, std::less<>>& knownImageExtensions();

// `name` as a file name ending in "." + the lower-cased `extension`: kept as
// it is when its own extension already matches in any letter case, with a
// known image extension replaced, and otherwise with the extension appended.
std::string pngFileName(std::string_view name, std::string_view extension);

// Instantiates `templ` with each fill and writes the composite, over the
// canvas colour, as one PNG per fill directly inside `outputFolder` (made
// with its parents). `assetImages` are the pictures the template's own
// layers show; a fill's new pictures win under the same id. File names come
// from `names` (only the part after the last "/"), else "<template id>_<i+1>";
// a name this batch already wrote gets "_2", "_3", ... before its extension.
// Returns the written files in fill order. Every fill's working set is
// checked against the render budget before anything is written (McpToolError
// with the budget message); fails with InstantiationError when fill i does
// not composite or encode, and with std::filesystem / std::system_error when
// the folder or a file cannot be written. Files already written stay.
// `onWritten` is called after each file, for progress. Each fill and its
// instance are released once its file is written, so pictures decoded for
// one fill (see deferredImageFromEncodedData) do not pile up over the batch.
std::vector<std::filesystem::path> renderBatch(const Template& templ, std::vector<TemplateFill> fills,
                                               const std::filesystem::path& outputFolder,
                                               const std::optional<std::vector<std::string>>& names,
                                               const std::map<std::string, Image>& assetImages,
                                               const std::function<void()>& onWritten = {});

} // namespace corvane::TemplateInstantiator
