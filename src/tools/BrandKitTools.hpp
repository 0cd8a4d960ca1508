#pragma once
// What the brand-kit tools share with the tools that brand a document as part
// of their work (article_to_formats, generate_social_asset).
#include "base/Record.hpp"
#include "brand/BrandKit.hpp"
#include "model/ProjectBundleIO.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Paints the document's background, recolours and re-fonts its text and adds
// the kit's logo, changing `contents` in place; returns its notes and never fails.
std::vector<std::string> applyBrandKit(ProjectBundleIO::Contents& contents, const BrandKit& kit,
                                       const BrandKitApplyOptions& options);
// `logo_height` as a number of pixels above 0; absent when not a number.
// Throws McpToolError "logo_height must be greater than 0 (px)".
std::optional<double> logoHeightArgument(const Json& arguments);
// A flag: a JSON boolean, absent or null (the default true), or the text
// "true"/"false" in any case. Throws McpToolError "<key> must be true or false".
bool brandFlagArgument(const Json& arguments, const std::string& key);

} // namespace corvane
