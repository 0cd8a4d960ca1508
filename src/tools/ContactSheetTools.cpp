// render_contact_sheet: documents and image files side by side in one grid.
#include "server/McpToolRegistry.hpp"

#include "base/McpToolError.hpp"
#include "tools/ContactSheet.hpp"
#include "tools/DocumentToolSupport.hpp"

#include <string>
#include <vector>

namespace corvane {

namespace {

// An array of strings, else (absent, another type, any non-string element) empty.
std::vector<std::string> stringList(const Json& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end() || !it->is_array()) return {};
    std::vector<std::string> list;
    for (const Json& element : *it) {
        if (!element.is_string()) return {};
        list.push_back(element.get<std::string>());
    }
    return list;
}

} // namespace

ContentList McpToolRegistry::handleRenderContactSheet(const Json& arguments) {
    const std::vector<std::string> documents = stringList(arguments, "documents");
    const std::vector<std::string> images = stringList(arguments, "images");
    if (documents.empty() && images.empty())
        throw McpToolError("provide documents (workspace document names) and/or images (file paths) — both were empty");
    const auto count = static_cast<std::int64_t>(documents.size() + images.size());
    if (count > kContactSheetMaxItems)
        throw McpToolError("Maximum 20 documents+images per contact sheet, got " + std::to_string(count));
    const std::int64_t cell = integerArgument(arguments, "cell_width").value_or(512);
    const std::int64_t columns = integerArgument(arguments, "columns").value_or(automaticContactSheetColumns(count));
    if (columns < 1 || cell < kContactSheetMinCell) throw McpToolError("columns must be ≥1 and cell_width ≥64");
    // Refused before any document is rendered.
    checkContactSheetBounds(count, columns, cell);
    const ContactSheet sheet = renderContactSheet(*this, documents, images, columns, false, false, cell);
    return {imageItem(sheet.png)};
}

} // namespace corvane
