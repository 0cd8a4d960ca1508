#pragma once
// Writing a platform pack: every size of a named pack or of a custom list,
// and a manifest of what was written. The caller draws each size: a
// document cropped from one render, or a template laid out anew for it.
#include "imagecore/Bitmap.hpp"
#include "model/ProjectBundleIO.hpp"
#include "model/McpDocumentStore.hpp"
#include "render/ExportVariant.hpp"

#include <functional>
#include <string>
#include <vector>

namespace corvane {

// One size as drawn: pixels of any size (they are cover-fitted to the
// variant) and the layers its drawing cut, by name.
struct PackPicture {
    Bitmap bitmap;
    std::vector<std::string> cut;
};

// The sizes `arguments` asks for (preset or variants), checked.
std::vector<ExportVariant> platformPackVariantsFor(const Json& arguments);

// Writes each variant drawn by `draw` under output_dir with base_filename,
// then the manifest (texts from `document`); returns the reply.
std::string writePlatformPack(const McpDocumentStore& store, const Json& arguments,
                              const ProjectBundleIO::Contents& document, const std::vector<ExportVariant>& variants,
                              const std::function<PackPicture(const ExportVariant&)>& draw);

} // namespace corvane
