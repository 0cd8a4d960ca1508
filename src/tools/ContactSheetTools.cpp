// render_contact_sheet: documents and image files side by side in one grid.
#include "tools/support/ToolContext.hpp"
#include "tools/support/ToolReply.hpp"

#include "base/McpToolError.hpp"
#include "tools/ContactSheet.hpp"
#include "tools/support/DocumentToolSupport.hpp"
#include "tools/support/ToolArguments.hpp"
#include "tools/support/CatalogFragments.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane {

// Settles the two lists, the count, the column number and the cell size in turn, then returns the
// PNG as the only content item.
static ContentList handleRenderContactSheet(ToolContext& context, const Json& arguments) {
    const ToolArguments args(arguments);
    // A list with any item that is no text reads as empty.
    const std::vector<std::string> documents = args.textList("documents").value_or(std::vector<std::string>{});
    const std::vector<std::string> images = args.textList("images").value_or(std::vector<std::string>{});
    // Because a malformed list reads as empty, a call with one bad list still goes on with the
    // other.
    if (documents.empty() && images.empty())
        throw McpToolError("provide documents (workspace document names) and/or images (file paths) — both were empty");
    const auto count = static_cast<std::int64_t>(documents.size() + images.size());
    if (count > kContactSheetMaxItems)
        throw McpToolError("Maximum 20 documents+images per contact sheet, got " + std::to_string(count));
    const std::int64_t cell = args.integer("cell_width").value_or(512);
    // Chosen here so that the bounds check and the drawing use the same number. Twenty items get 5
    // columns and 4 rows, at the default cell a sheet of 2608x2184.
    const std::int64_t columns = args.integer("columns").value_or(automaticContactSheetColumns(count));
    // Has to come before the grid is drawn, which divides by the column count.
    if (columns < 1 || cell < kContactSheetMinCell) throw McpToolError("columns must be ≥1 and cell_width ≥64");
    // Refused before any document is rendered.
    checkContactSheetBounds(count, columns, cell);
    // The first false keeps the column count settled above; the second lets a failing document or
    // image end the call with its own error instead of leaving an empty cell.
    const ContactSheet sheet = renderContactSheet(context, documents, images, columns, false, false, cell);
    return {imageItem(sheet.png)};
}

namespace catalog {

std::vector<ToolDefinition> contactSheetToolDefinitions([[maybe_unused]] const SharedFragments& f) {
    std::vector<ToolDefinition> tools;

    // No argument is marked as required, since either list alone is enough and the handler refuses
    // a call with neither. The minimums and the default of 512 repeat values in the handler, so
    // both places have to change together.
    tools.push_back(toolDefinition(handleRenderContactSheet,
        "render_contact_sheet",
        "Render up to 20 documents and/or image files side by side in one labeled grid image — review a whole "
        "carousel (Instagram allows 20 slides) at a glance, or compare PNGs already on disk without leaving Corvane. "
        "Provide documents, images, or both (combined count ≤ 20).",
        {
            {"documents", arrayOfStrings("workspace document names")},
            {"images", arrayOfStrings("image file paths (readable anywhere on disk, same as add_image_layer's "
                                      "image_path) — an alternative/addition to documents for sheets built from files "
                                      "that aren't Corvane documents")},
            {"columns", withMinimum(integerProp("default: auto (≈ square)"), 1)},
            {"cell_width", withDefault(withMinimum(integerProp("px per cell, default 512"), 64), 512)},
        },
        {}));

    return tools;
}

} // namespace catalog

} // namespace corvane
