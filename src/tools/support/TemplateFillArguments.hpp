#pragma once
// The way from tool arguments to a validated template fill, shared by every
// tool that fills a template: the slot content as the agent sent it,
// validated, and the copy-fit report made for each filled text slot.
#include "base/Record.hpp"
#include "templates/TemplateInstantiator.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

struct ImageInputCache;  // tools/support/ArgumentReaders.hpp

struct BuiltTemplateFill {
    TemplateFill fill;
    // For every key of fill.images: the encoded bytes exactly as read, for
    // callers that store the pictures as document assets.
    std::map<std::string, std::string> imageBytes;
    std::vector<std::string> warnings;  // in the order the checks made them
};

// A raw argument is passed as a pointer to its JSON value, null when the key
// is absent.
// The string entries of the object under `key`; empty for anything else.
std::map<std::string, std::string> stringDictionaryArgument(const Json& arguments, const std::string& key);
// `image_fit`: one word for every key of `slotKeys`, or an object of
// key to word. Throws McpToolError for a word other than "fill"/"fit".
std::map<std::string, SlotImageFit> parseImageFit(const Json* value, const std::vector<std::string>& slotKeys);
// `text_fit`: absent is shrink. Throws McpToolError for anything but "shrink"/"strict".
SlotTextFit parseTextFit(const Json* value);
// The validated fill of `templ` (as it will be instantiated, after any
// palette), the image bytes as read and the warnings. Throws McpToolError
// with the agent's message for bad fit, focus or values, and the image
// loader's errors. With `images`, pictures already read in the call are
// taken from it and new ones kept there.
BuiltTemplateFill buildTemplateFill(const std::map<std::string, std::string>& texts,
                                    const std::map<std::string, std::string>& imagePaths, const Template& templ,
                                    const Json* imageFit, const Json* textFit, const Json* imageFocus,
                                    const Json* values, ImageInputCache* images = nullptr);

// The shrink-mode report of one text slot: the copy designed at `designed`
// px was fitted to `fitted` px and does (or does not) fit there. Absent when
// the copy fits having lost less than 20 % of its size. `graphemes` counts
// the user-perceived characters of the new copy.
std::optional<std::string> copyFitWarning(const std::string& layerName, float designed, float fitted, bool fits,
                                          std::size_t graphemes);

} // namespace corvane
