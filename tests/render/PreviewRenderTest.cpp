// The reduced preview against the full-size composite that export_image
// writes: every cell of a grid of solid colours must come back in its place,
// whichever path (one scaled render, or averaged bands past 16 MP) draws it.
#include "render/PreviewRender.hpp"

#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

namespace corvane {
namespace {

constexpr int kRows = 8;
constexpr int kColumns = 2;

// Distinct colours from the channel levels 0, 0.5 and 1.
ColorValue cellColor(int row, int column) {
    const int index = row * kColumns + column + 1;  // skips black, which a lost cell would also read as
    const auto level = [](int digit) { return static_cast<float>(digit) * 0.5f; };
    return {level(index % 3), level(index / 3 % 3), level(index / 9 % 3), 1};
}

// Row 0 is the top of the canvas; the image core's y runs up.
PixelRect cellRect(int width, int height, int row, int column) {
    const int x0 = column * width / kColumns, x1 = (column + 1) * width / kColumns;
    const int top = row * height / kRows, bottom = (row + 1) * height / kRows;
    return {x0, height - bottom, x1 - x0, bottom - top};
}

Image gridCanvas(int width, int height) {
    Image canvas = clearImage();
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
            canvas = sourceOver(constantColor(cellColor(row, column)).cropped(cellRect(width, height, row, column).toRect()),
                                canvas);
    return canvas;
}

struct PreviewCase {
    int width, height;
    std::int64_t limit;
};

class PreviewMatchesExport : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewMatchesExport, EveryCellKeepsItsPlaceAndColour) {
    const auto [width, height, limit] = GetParam();
    const Image canvas = gridCanvas(width, height);
    const Bitmap preview = renderPreviewBitmap(canvas, limit);
    const int longSide = std::max(width, height);
    const double factor = limit < longSide ? static_cast<double>(limit) / longSide : 1.0;
    ASSERT_EQ(preview.width, std::max(1, static_cast<int>(std::lround(width * factor))));
    ASSERT_EQ(preview.height, std::max(1, static_cast<int>(std::lround(height * factor))));

    const RenderContext context;
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
            const PixelRect cell = cellRect(width, height, row, column);
            // The export's pixel at the cell's centre (top-down rows in the file).
            const int cx = cell.x + cell.width / 2, cy = cell.y + cell.height / 2;
            const Bitmap exported = context.render(canvas, {cx, cy, 1, 1});
            const int px = std::min(preview.width - 1, static_cast<int>(cx * factor));
            const int py = std::min(preview.height - 1, static_cast<int>((height - 1 - cy) * factor));
            for (int channel = 0; channel < 4; ++channel)
                EXPECT_NEAR(preview.at(px, py)[channel], exported.at(0, 0)[channel], 1)
                    << "cell row " << row << " column " << column << " channel " << channel;
        }
}

INSTANTIATE_TEST_SUITE_P(
    FromOneToOneHundredMegapixels, PreviewMatchesExport,
    ::testing::Values(PreviewCase{1000, 1000, 800},   // 1 MP, one scaled render
                      PreviewCase{1400, 700, 2000},   // not enlarged
                      PreviewCase{4096, 4096, 800},   // the last size drawn in one render
                      PreviewCase{4200, 4000, 800},   // just past it: banded
                      PreviewCase{4902, 3775, 1024},  // a desktop mockup's canvas
                      PreviewCase{2000, 9000, 640},   // tall
                      PreviewCase{7000, 7000, 800},   // 49 MP square
                      PreviewCase{16384, 6103, 1000}), // 100 MP wide
    [](const auto& info) {
        return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
               std::to_string(info.param.limit);
    });

} // namespace
} // namespace corvane
