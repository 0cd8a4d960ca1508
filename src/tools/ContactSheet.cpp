/*
 * Lays pictures out in a labelled grid on one Cairo canvas and encodes the result as PNG.
 * renderContactSheet turns document names and image paths into loader closures, and
 * drawContactSheet runs them in order, each when its cell's turn comes, so no picture is opened
 * ahead of time. ContactSheetGeometry::of supplies the sizes for both the bounds check and the
 * drawing. That check has to pass before the canvas is made, and when it fails the same geometry
 * is searched for the limits named in the refusal.
 */
#include "tools/ContactSheet.hpp"

#include "base/McpToolError.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngineSupport.hpp"
#include "render/FontRegistry.hpp"
#include "render/PangoHandles.hpp"
#include "tools/support/ArgumentReaders.hpp"
#include "tools/support/ToolContext.hpp"
#include "tools/support/DocumentToolSupport.hpp"

#include <nlohmann/json.hpp>
#include <pango/pangocairo.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

namespace corvane {

namespace {

constexpr double kGround = 0.12;
constexpr double kLabelSize = 13;
constexpr double kLabelInset = 4;
// Measured up from the bottom of the 24-pixel label strip, so the text baseline lies 18 pixels
// below the image square.
constexpr double kLabelBaselineLift = 6;

// Fixed notation prints huge sizes as plain digits rather than with an exponent. The product of
// two 64-bit counts has at most 38 digits, so 64 characters are enough.
std::string integerText(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, std::floor(value), std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

// The largest cell side (or 0) with which `items` cells in `columns` columns fit the limits.
std::int64_t largestCell(std::int64_t items, std::int64_t columns) {
    // Binary search that relies on a larger cell not fitting where a smaller one fails. The
    // midpoint rounds up because `low = mid` would otherwise repeat forever once high is low + 1.
    // The starting 0 is not itself tested, so it stands for no fit.
    std::int64_t low = 0, high = static_cast<std::int64_t>(ContactSheetGeometry::maxSide);
    while (low < high) {
        const std::int64_t mid = (low + high + 1) / 2;
        if (ContactSheetGeometry::of(items, columns, mid).withinCanvasLimits()) low = mid;
        else high = mid - 1;
    }
    return low;
}

// The most columns (or 0) with which `items` cells of side `cell` fit the limits.
std::int64_t mostColumns(std::int64_t items, std::int64_t cell) {
    std::int64_t low = 0, high = static_cast<std::int64_t>(ContactSheetGeometry::maxSide);
    while (low < high) {
        const std::int64_t mid = (low + high + 1) / 2;
        if (ContactSheetGeometry::of(items, mid, cell).withinCanvasLimits()) low = mid;
        else high = mid - 1;
    }
    return low;
}

// The picture scaled into a square of `cell` pixels, rendered to a
// premultiplied bitmap; nothing when it has no usable extent.
std::optional<Bitmap> cellBitmap(const Image& picture, std::int64_t cell, const RenderContext& context) {
    const Rect extent = picture.extent();
    // Neither kind of extent gives a usable scale, and an empty one could divide by zero below.
    if (extent.isEmpty() || extent.isInfinite()) return std::nullopt;
    const double w = extent.width(), h = extent.height();
    // The smaller ratio lets the whole picture fit: 1000x500 in a 512 cell scales by 0.512 to
    // 512x256.
    const double scale = std::min(double(cell) / w, double(cell) / h);
    // Moving the corner to the origin first lets the crop below, which starts at 0,0, line up with
    // the scaled picture.
    Image placed = picture.translated(-extent.minX, -extent.minY);
    placed = lanczosScale(placed, scale);
    // Rounding can leave the scaled extent a pixel over the square.
    placed = placed.cropped(Rect::fromXYWH(0, 0, double(cell), double(cell)));
    const PixelRect area = RenderContext::integralExtent(placed);
    if (area.isEmpty()) return std::nullopt;
    Bitmap bitmap = context.render(placed, area, AlphaMode::premultiplied);
    if (bitmap.empty()) return std::nullopt;
    return bitmap;
}


void drawLabel(cairo_t* cr, const std::string& label, double left, double baseline) {
    FontRegistry::ensureRegistered();
    // Declared before the Pango handles, so it is released after them: layout, measuring, drawing
    // and clean-up all happen under the lock.
    const auto glyphs = FontRegistry::lockGlyphs();
    const PangoLayoutHandle owned(pango_cairo_create_layout(cr));
    PangoLayout* layout = owned.get();
    const PangoFontDescriptionHandle font(pango_font_description_new());
    pango_font_description_set_family(font.get(), std::string(FontRegistry::systemFamily).c_str());
    pango_font_description_set_weight(font.get(), PANGO_WEIGHT_MEDIUM);
    // An absolute size is in device units times PANGO_SCALE, so the text height does not depend on
    // a resolution setting.
    pango_font_description_set_absolute_size(font.get(), kLabelSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, font.get());
    // One line, never wrapped or shortened: a long label runs on past its cell.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, label.c_str(), static_cast<int>(label.size()));
    // pango_cairo_show_layout puts the layout's top left corner at the current point, so the
    // distance down to the baseline is subtracted to make `baseline` the line the text stands on.
    const double ascent = static_cast<double>(pango_layout_get_baseline(layout)) / PANGO_SCALE;
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, left, baseline - ascent);
    pango_cairo_show_layout(cr, layout);
}

} // namespace

// Rows round up: 7 items in 3 columns of 512 need 3 rows, so the sheet is 3 * 520 + 8 = 1568 wide
// and 3 * 544 + 8 = 1640 high. A column count below 1 gives 0 rows instead of a division by zero.
ContactSheetGeometry ContactSheetGeometry::of(std::int64_t items, std::int64_t columns, std::int64_t cell) {
    ContactSheetGeometry g;
    g.columns = static_cast<double>(columns);
    g.rows = columns > 0 ? std::ceil(static_cast<double>(items) / g.columns) : 0;
    g.width = (static_cast<double>(cell) + margin) * g.columns + margin;
    g.height = (static_cast<double>(cell) + labelHeight + margin) * g.rows + margin;
    return g;
}

// Area is tested as well as the sides, since 16000x16000 passes the side limit yet holds 256
// million pixels.
bool ContactSheetGeometry::withinCanvasLimits() const {
    return width >= 1 && height >= 1 && width <= maxSide && height <= maxSide && width * height <= maxPixels;
}

// Ten items start from ceil(3.16) = 4 and stay there, because 3 * 3 is below 10; the sheet then
// has 3 rows. The two loops correct a rounded root in either direction.
std::int64_t automaticContactSheetColumns(std::int64_t items) {
    if (items <= 1) return 1;
    auto columns = static_cast<std::int64_t>(std::ceil(std::sqrt(static_cast<double>(items))));
    while ((columns - 1) * (columns - 1) >= items) --columns;  // guard against sqrt rounding up
    while (columns * columns < items) ++columns;
    return columns;
}

void checkContactSheetBounds(std::int64_t items, std::int64_t columns, std::int64_t cell) {
    const auto geometry = ContactSheetGeometry::of(items, columns, cell);
    if (geometry.withinCanvasLimits()) return;
    std::string message = "contact sheet would be " + integerText(geometry.width) + "x" + integerText(geometry.height) +
                          " px — over the canvas limits (16384 px a side, 100 MP).";
    const std::int64_t cellLimit = largestCell(items, columns);
    // A limit under the minimum cell is not suggested, because the tool would refuse that value
    // too.
    if (cellLimit >= kContactSheetMinCell)
        message += " With " + std::to_string(columns) + " columns cell_width can be at most " +
                   std::to_string(cellLimit) + ".";
    else
        message += " " + std::to_string(columns) + " columns leave no room for a " +
                   std::to_string(kContactSheetMinCell) + " px cell.";
    const std::int64_t columnLimit = mostColumns(items, cell);
    if (columnLimit >= 1)
        message += " With cell_width " + std::to_string(cell) + " columns can be at most " +
                   std::to_string(columnLimit) + ".";
    else
        message += " With cell_width " + std::to_string(cell) + " no column count fits " + std::to_string(items) +
                   (items == 1 ? " item." : " items.");
    throw McpToolError(message);
}

ContactSheet drawContactSheet(const std::vector<ContactSheetItem>& items, std::int64_t columns, bool skipFailures,
                              std::int64_t cell) {
    const auto count = static_cast<std::int64_t>(items.size());
    // Past this check both sides lie between 1 and the canvas limit, which the casts to whole
    // pixels just below depend on.
    checkContactSheetBounds(count, columns, cell);
    const auto geometry = ContactSheetGeometry::of(count, columns, cell);
    auto canvas = CairoCanvas::make(static_cast<std::int64_t>(geometry.width), static_cast<std::int64_t>(geometry.height));
    if (!canvas) throw McpToolError("contact sheet context failed");
    cairo_t* cr = canvas->cr();
    cairo_set_source_rgba(cr, kGround, kGround, kGround, 1);
    cairo_paint(cr);

    ContactSheet sheet;
    const RenderContext context;
    for (std::int64_t i = 0; i < count; ++i) {
        const ContactSheetItem& item = items[static_cast<std::size_t>(i)];
        Image picture;
        try {
            picture = item.load();
        } catch (...) {
            // With skipFailures the index still moves on, so later items keep their own cells.
            if (!skipFailures) throw;
            sheet.skipped.push_back(item.label);
            continue;
        }
        // Items fill the grid row by row: with 3 columns, item 4 lands in column 1 of row 1. The
        // modulo and the division need at least one column.
        const double left = ContactSheetGeometry::cellLeft(i % columns, cell);
        const double top = ContactSheetGeometry::cellTop(i / columns, cell);
        // A picture that cannot be made into pixels is left out without a word.
        if (auto bitmap = cellBitmap(picture, cell, context)) {
            // Whole-pixel offsets avoid resampling the bitmap again; a 512x256 picture in a 512
            // cell moves down by 128.
            const double x = left + std::round((double(cell) - bitmap->width) / 2);
            const double y = top + std::round((double(cell) - bitmap->height) / 2);
            paintBitmap(cr, *bitmap, x, y);
            // Drawn in the same branch as the picture, so an unusable picture gets no label and no
            // entry in `skipped`.
            drawLabel(cr, item.label, left + kLabelInset,
                      top + double(cell) + ContactSheetGeometry::labelHeight - kLabelBaselineLift);
        }
    }

    const Bitmap pixels = canvas->snapshot();
    auto png = encodePng(pixels, AlphaMode::premultiplied);
    if (!png) throw McpToolError("contact sheet encode failed");
    sheet.png.assign(png->begin(), png->end());
    sheet.width = pixels.width;
    sheet.height = pixels.height;
    return sheet;
}

ContactSheet renderContactSheet(ToolContext& context, const std::vector<std::string>& documents,
                                const std::vector<std::string>& images, std::int64_t columns, bool autoColumns,
                                bool skipFailures, std::int64_t cellSize) {
    std::vector<ContactSheetItem> items;
    items.reserve(documents.size() + images.size());
    for (const std::string& name : documents)
        items.push_back({name, [&context, name] {
                             // The shared mode suits a loader that only reads. Capturing `context`
                             // by reference works because the loaders run before this function
                             // returns.
                             const OpenedDocument document =
                                 openDocument(context.store(), Json{{"document", name}}, FileLock::Mode::shared);
                             return context.renderComposite(document.contents);
                         }});
    for (const std::string& path : images)
        items.push_back({std::filesystem::path(path).filename().string(),
                         [path] { return loadImageInput(path, std::nullopt).image; }});
    if (autoColumns) columns = automaticContactSheetColumns(static_cast<std::int64_t>(items.size()));
    return drawContactSheet(items, columns, skipFailures, cellSize);
}

} // namespace corvane
