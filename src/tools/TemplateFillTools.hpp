#pragma once
// What the template-filling tools share with the tools that fill templates
// as part of their work.
#include "imagecore/Image.hpp"
#include "model/ProjectBundleIO.hpp"
#include "templates/Template.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <map>
#include <string>

namespace corvane {

// The pictures a saved user template's layers show, decoded upright under
// their asset ids; none for a built-in template. Payloads that do not
// decode are left out.
std::map<std::string, Image> templateAssetImages(const Template& templ);
// A new document's contents from `templ` filled with `fill`: slot pictures
// stored as the agent's files held them (`imageBytes`, by slot name), and
// the pictures saved with a user template carried along.
ProjectBundleIO::Contents templateBundleContents(const Template& templ, const TemplateFill& fill,
                                                 const std::map<std::string, std::string>& imageBytes);

} // namespace corvane
