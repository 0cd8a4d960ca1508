#pragma once
// The labelled grid of documents and image files that `render_contact_sheet`
// returns and `list_documents` uses for its thumbnails.
#include "imagecore/Image.hpp"
#include "model/SizeLimits.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

class ToolContext;

// Sizes of a sheet of `items` cells in `columns` columns of `cell` pixels:
// an 8-pixel margin and gutters, and under every image square a 24-pixel
// label strip. Computed in 64-bit floats so absurd arguments cannot overflow.
struct ContactSheetGeometry {
    static constexpr int margin = 8;
    static constexpr int labelHeight = 24;
    static constexpr double maxSide = static_cast<double>(maxCanvasSide);
    static constexpr double maxPixels = static_cast<double>(maxCanvasPixels);

    double columns = 0;
    double rows = 0;
    double width = 0;
    double height = 0;

    static ContactSheetGeometry of(std::int64_t items, std::int64_t columns, std::int64_t cell);
    bool withinCanvasLimits() const;
    // Top-left corner of item i's image square.
    static double cellLeft(std::int64_t column, std::int64_t cell) { return margin + double(cell + margin) * column; }
    static double cellTop(std::int64_t row, std::int64_t cell) { return margin + double(cell + labelHeight + margin) * row; }
};

inline constexpr std::int64_t kContactSheetMaxItems = 20;
inline constexpr std::int64_t kContactSheetMinCell = 64;

// The ceiling of the square root of n (at least 1).
std::int64_t automaticContactSheetColumns(std::int64_t items);

// Refuses a sheet that would break the canvas limits (16384 px a side,
// 100 MP) with an McpToolError naming the largest cell_width for the columns
// and the most columns for the cell_width that would fit.
void checkContactSheetBounds(std::int64_t items, std::int64_t columns, std::int64_t cell);

// One cell: its label and how to get its picture (y-up image whose extent
// starts at the origin). The loader throws to report a failure.
struct ContactSheetItem {
    std::string label;
    std::function<Image()> load;
};

struct ContactSheet {
    std::string png;
    std::vector<std::string> skipped;  // labels of the items left out because their loader threw
    int width = 0;
    int height = 0;
};

// Draws the sheet: grey 0.12 ground, each picture scaled to fit its square
// (small pictures are enlarged) and centred, its label in white under it.
// A loader's failure ends the call unless `skipFailures`, in which case the
// label is listed and the cell stays empty. Throws McpToolError "contact sheet
// context failed" / "contact sheet encode failed", and the bounds refusal.
ContactSheet drawContactSheet(const std::vector<ContactSheetItem>& items, std::int64_t columns, bool skipFailures,
                              std::int64_t cell);

// Documents (workspace names, labelled as passed) and then image files
// (labelled by their last path component), rendered in that order. With
// `autoColumns` the column count is automaticContactSheetColumns of the item
// count and `columns` is not looked at.
ContactSheet renderContactSheet(ToolContext& context, const std::vector<std::string>& documents,
                                const std::vector<std::string>& images, std::int64_t columns, bool autoColumns,
                                bool skipFailures, std::int64_t cellSize);

} // namespace corvane
