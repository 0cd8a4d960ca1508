#pragma once
// Data files compiled into the program (cmake/EmbedData.cmake embeds every
// *.json of src/templates/data), looked up by file name. The definition is
// generated into the corvane_data library, which the domain module links.
#include <optional>
#include <string_view>

namespace corvane {

// The file's bytes, or nullopt when no file of that name was embedded.
std::optional<std::string_view> embeddedData(std::string_view fileName);

} // namespace corvane
