/*
 * Checks the buffers the inpainting code works on: float images converted from and to byte
 * bitmaps, cut into crops and pasted back, and hole masks built from rectangles, dilated and split
 * into connected regions. Expected values are small hand-written masks and numbers, or the result
 * of a slow direct computation that the tested function has to match. Masks are row-major flags,
 * so a mask and its width and height must agree for a comparison to mean anything. The random
 * cases use fixed seeds, so a failure can be repeated.
 */
#include "imagecore/Ops.hpp"
#include "imaging/InpaintImage.hpp"
#include "imaging/InpaintMask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace corvane;

namespace {

// Pixels are listed row by row as R, G, B, A bytes. The list must not be longer than w * h,
// because the index simply runs on.
Bitmap bitmapOf(int w, int h, std::initializer_list<std::array<std::uint8_t, 4>> pixels) {
    Bitmap b(w, h);
    std::size_t i = 0;
    for (const auto& p : pixels) {
        for (std::size_t c = 0; c < 4; ++c) b.pixels[i * 4 + c] = p[c];
        ++i;
    }
    return b;
}

// Hole flags from rows of '#' (hole) and '.'.
InpaintMask maskOf(std::initializer_list<const char*> rows) {
    InpaintMask m;
    m.height = static_cast<std::int64_t>(rows.size());
    // All rows must have the same length: the width is overwritten by each row, so the last one
    // decides it, while the flags of every row are appended.
    for (const char* row : rows) {
        m.width = static_cast<std::int64_t>(std::strlen(row));
        for (const char* c = row; *c; ++c) m.hole.push_back(*c == '#');
    }
    return m;
}

// Returns column numbers instead of raw flags, so that a failed comparison prints where the row's
// holes lie.
std::vector<int> setColumnsOfRow(const InpaintMask& m, std::int64_t y) {
    std::vector<int> xs;
    for (std::int64_t x = 0; x < m.width; ++x)
        if (m.hole[static_cast<std::size_t>(y * m.width + x)]) xs.push_back(static_cast<int>(x));
    return xs;
}

} // namespace

// Alpha is optional in the float image and is left out when every byte is 255, so callers have to
// test it before they read it. A single translucent pixel brings back one alpha value for every
// pixel, opaque ones included.
TEST(InpaintImageConversion, KeepsAlphaOnlyWhenSomePixelIsTranslucent) {
    auto opaque = InpaintImage::fromBitmap(bitmapOf(2, 1, {{10, 20, 30, 255}, {0, 0, 0, 255}}));
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->alpha);

    auto mixed = InpaintImage::fromBitmap(bitmapOf(3, 1, {{10, 20, 30, 255}, {0, 0, 0, 0}, {50, 50, 50, 100}}));
    ASSERT_TRUE(mixed && mixed->alpha);
    ASSERT_EQ(mixed->alpha->size(), 3u);
    EXPECT_EQ((*mixed->alpha)[0], 1.0f);
    // A transparent pixel has no colour to recover.
    EXPECT_EQ((*mixed->alpha)[1], 0.0f);
    // Colours are packed three to a pixel, so values 3 to 5 belong to the second pixel. Its alpha
    // of zero cannot be divided out, and zero is the defined result.
    EXPECT_EQ(mixed->rgb[3], 0.0f);
    EXPECT_EQ(mixed->rgb[4], 0.0f);
    EXPECT_EQ(mixed->rgb[5], 0.0f);
    // Premultiplied 50 at alpha 100 is straight 127.5.
    EXPECT_NEAR(mixed->rgb[6], 127.5f / 255.0f, 1e-6);

    // The way back multiplies alpha in again: 127.5 * 100 / 255 is 50, so the translucent pixel
    // gets its first bytes back.
    auto back = mixed->makeBitmap();
    ASSERT_TRUE(back);
    EXPECT_EQ(std::vector<std::uint8_t>(back->pixels.begin() + 4, back->pixels.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(std::vector<std::uint8_t>(back->pixels.begin() + 8, back->pixels.end()),
              (std::vector<std::uint8_t>{50, 50, 50, 100}));

    // In straight mode the colour is not divided by alpha: 51 / 255 is 0.2. Read as premultiplied,
    // the same byte would give 51 / 128, about 0.4.
    auto straight = InpaintImage::fromBitmap(bitmapOf(1, 1, {{51, 102, 0, 128}}), AlphaMode::straight);
    ASSERT_TRUE(straight);
    EXPECT_FLOAT_EQ(straight->rgb[0], 0.2f);
    EXPECT_FLOAT_EQ(straight->rgb[1], 0.4f);

    // An empty buffer gives no result in either direction, not an image of size zero.
    EXPECT_FALSE(InpaintImage::fromBitmap(Bitmap{}));
    EXPECT_FALSE(InpaintImage{}.makeBitmap());
}

// Red and blue run up while green runs down, so all 256 byte values pass through each colour
// channel and a mix-up of green with a neighbour shows.
TEST(InpaintImageConversion, EveryOpaqueByteSurvivesTheRoundTrip) {
    Bitmap b(256, 1);
    for (int v = 0; v < 256; ++v) {
        std::uint8_t* p = b.at(v, 0);
        p[0] = static_cast<std::uint8_t>(v), p[1] = static_cast<std::uint8_t>(255 - v), p[2] = static_cast<std::uint8_t>(v), p[3] = 255;
    }
    auto image = InpaintImage::fromBitmap(b);
    ASSERT_TRUE(image);
    // Compared exactly, and with a multiplication by 1 / 255: dividing by 255 can round
    // differently in the last bit.
    for (int v = 0; v < 256; ++v) EXPECT_EQ(image->rgb[static_cast<std::size_t>(v) * 3], static_cast<float>(v) * (1.0f / 255.0f));
    auto back = image->makeBitmap();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, b.pixels);
}

// A constant colour has no bounds and a default image has no content, so neither gives a pixel
// size to render at. Both have to come back empty.
TEST(InpaintImageConversion, RendersWholePixelsOfAFiniteImageOnly) {
    RenderContext context({.threads = 1});
    EXPECT_FALSE(InpaintImage::fromImage(constantColor(ColorValue{1, 0, 0, 1}), context));
    EXPECT_FALSE(InpaintImage::fromImage(Image{}, context));

    Bitmap red(4, 3);
    // Four bytes a pixel: this sets red and alpha, which makes the bitmap opaque and lets the
    // rendered image drop its alpha.
    for (int i = 0; i < 12; ++i) red.pixels[static_cast<std::size_t>(i) * 4] = 255, red.pixels[static_cast<std::size_t>(i) * 4 + 3] = 255;
    auto whole = InpaintImage::fromImage(imageFromBitmap(red, AlphaMode::premultiplied), context);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->width, 4);
    EXPECT_EQ(whole->height, 3);
    EXPECT_FALSE(whole->alpha);
    EXPECT_EQ(whole->rgb[0], 1.0f);

    // Extent (0.5, 0.25)-(3.5, 2.75): widened to (0, 0)-(4, 3), not cut to the covered centres.
    auto fractional = InpaintImage::fromImage(
        crop(imageFromBitmap(red, AlphaMode::premultiplied), Rect::fromXYWH(0.5, 0.25, 3, 2.5)), context);
    ASSERT_TRUE(fractional);
    EXPECT_EQ(fractional->width, 4);
    EXPECT_EQ(fractional->height, 3);
}

TEST(InpaintImageCropPaste, CopiesRowsAndPastesOnlyHolePixels) {
    InpaintImage image{4, 3, std::vector<float>(36), std::vector<float>(12)};
    // Every value in the buffer is different, so a crop that starts at the wrong row, column or
    // channel cannot match by chance.
    for (std::size_t i = 0; i < 36; ++i) image.rgb[i] = static_cast<float>(i) / 36.0f;
    for (std::size_t i = 0; i < 12; ++i) (*image.alpha)[i] = static_cast<float>(i) / 12.0f;

    InpaintImage crop = image.crop({1, 1, 2, 2});
    ASSERT_EQ(crop.rgb.size(), 12u);
    // The crop starts at (1, 1), so its first pixel is image pixel 1 * 4 + 1 = 5. Its last, (1, 1)
    // within the crop, is image pixel 2 * 4 + 2 = 10.
    EXPECT_EQ(crop.rgb[0], image.rgb[(1 * 4 + 1) * 3]);
    EXPECT_EQ(crop.rgb[11], image.rgb[(2 * 4 + 2) * 3 + 2]);
    EXPECT_EQ((*crop.alpha)[3], (*image.alpha)[2 * 4 + 2]);

    InpaintImage filled{2, 2, std::vector<float>(12, 0.9f), std::vector<float>(4, 0.5f)};
    InpaintImage unchanged = image;
    // With no hole flagged, nothing may be written, although the filled patch differs from the
    // image everywhere under the rectangle.
    unchanged.pasteHoles(filled, {1, 1, 2, 2}, InpaintMask{2, 2, HoleFlags(4, 0)});
    EXPECT_EQ(unchanged, image);

    InpaintImage pasted = image;
    // The mask is in the crop's coordinates. Its second flag is (1, 0) there, which is (2, 1) in
    // the image, or pixel 1 * 4 + 2 = 6. Colour and alpha are both taken from the patch at that
    // pixel and nowhere else.
    pasted.pasteHoles(filled, {1, 1, 2, 2}, InpaintMask{2, 2, {0, 1, 0, 0}});
    for (std::size_t p = 0; p < 12; ++p) {
        bool written = p == 1 * 4 + 2;
        for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(pasted.rgb[p * 3 + c], written ? 0.9f : image.rgb[p * 3 + c]) << p;
        EXPECT_EQ((*pasted.alpha)[p], written ? 0.5f : (*image.alpha)[p]) << p;
    }
}

// Each call breaks one size rule. A crop must lie inside the buffer: 3 + 2 passes the width 4, and
// 2 + 2 passes the height 3. A pasted patch must be as large as its rectangle, a radius must not
// be negative, and the flag count must be width times height: 12 flags fit neither 5 x 3 nor 4 x
// 4.
TEST(InpaintBuffersPreconditions, ThrowInsteadOfReadingOutOfBounds) {
    InpaintImage image{4, 3, std::vector<float>(36), std::nullopt};
    InpaintMask mask{4, 3, HoleFlags(12, 0)};
    EXPECT_THROW(image.crop({3, 0, 2, 1}), std::invalid_argument);
    EXPECT_THROW(image.crop({-1, 0, 1, 1}), std::invalid_argument);
    EXPECT_THROW(mask.crop({0, 2, 1, 2}), std::invalid_argument);
    InpaintImage small{1, 1, std::vector<float>(3), std::nullopt};
    EXPECT_THROW(image.pasteHoles(small, {0, 0, 2, 2}, InpaintMask{2, 2, HoleFlags(4, 1)}), std::invalid_argument);
    EXPECT_THROW(dilateMask(mask.hole, 4, 3, -1), std::invalid_argument);
    EXPECT_THROW(dilateMask(mask.hole, 5, 3, 1), std::invalid_argument);
    EXPECT_THROW(holeComponents(4, 4, mask.hole), std::invalid_argument);
}

// One mask and the bounds of its regions, in the order the search must return them. The name
// identifies the case in a failure message.
struct ComponentCase {
    const char* name;
    InpaintMask mask;
    std::vector<PixelRect> expected;
};

// Regions join across a shared edge, not a corner, so the diagonal pair stays two. They are listed
// by the pixel that a row-by-row scan meets first: in the "order" case (3, 0) comes before (0, 1),
// so the region on the right is first.
TEST(HoleComponents, BoundsEachFourConnectedRegionInFirstPixelOrder) {
    const std::vector<ComponentCase> cases = {
        {"L shape", maskOf({"#...", "#...", "###."}), {{0, 0, 3, 3}}},
        {"corner contact", maskOf({"#...", ".#..", "...."}), {{0, 0, 1, 1}, {1, 1, 1, 1}}},
        {"empty", maskOf({"....", "...."}), {}},
        // The second region's first pixel comes first in row order, though its
        // bounds start further left.
        {"order", maskOf({"...#", "#..#", "#..."}), {{3, 0, 1, 2}, {0, 1, 1, 2}}},
        {"U shape joins", maskOf({"#.#", "#.#", "###"}), {{0, 0, 3, 3}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(holeComponents(c.mask.width, c.mask.height, c.mask.hole), c.expected) << c.name;
}

// Regions by a plain flood fill from each first pixel, to hold the fast
// labelling against.
std::vector<PixelRect> floodFilledRegions(std::int64_t w, std::int64_t h, const HoleFlags& hole) {
    std::vector<PixelRect> regions;
    std::vector<bool> seen(hole.size());
    // Starting points are tried in row order, which gives the regions the same first-pixel order
    // as the function under test.
    for (std::int64_t start = 0; start < w * h; ++start) {
        if (!hole[start] || seen[start]) continue;
        // The bounds start inside out, so the first pixel taken from the stack sets all four.
        std::int64_t minX = w, minY = h, maxX = -1, maxY = -1;
        std::vector<std::int64_t> stack{start};
        // Pixels are marked when pushed, not when popped, so none can be on the stack twice.
        seen[start] = true;
        while (!stack.empty()) {
            const std::int64_t p = stack.back(), x = p % w, y = p / w;
            stack.pop_back();
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
            // -1 stands for a neighbour beyond the edge. Without the column tests, p - 1 at the
            // start of a row would be the last pixel of the row above: in width 4, pixel 4 would
            // join pixel 3.
            for (std::int64_t q : {x > 0 ? p - 1 : -1, x + 1 < w ? p + 1 : -1, y > 0 ? p - w : -1, y + 1 < h ? p + w : -1})
                if (q >= 0 && hole[q] && !seen[q]) seen[q] = true, stack.push_back(q);
        }
        // The maxima are inclusive, hence the + 1 for width and height.
        regions.push_back({int(minX), int(minY), int(maxX - minX + 1), int(maxY - minY + 1)});
    }
    return regions;
}

TEST(HoleComponents, MatchesAFloodFillOnRandomMasks) {
    // Runs that split and join from row to row, in widths on and off the
    // eight-flag steps of the scan.
    const std::vector<ComponentCase> shapes = {
        {"one run over two", maskOf({"###", "#.#"}), {{0, 0, 3, 2}}},
        {"two joined below", maskOf({"#.#", "###"}), {{0, 0, 3, 2}}},
        {"spiral", maskOf({"#####", "....#", "###.#", "#...#", "#####"}), {{0, 0, 5, 5}}},
    };
    for (const auto& c : shapes)
        EXPECT_EQ(holeComponents(c.mask.width, c.mask.height, c.mask.hole), c.expected) << c.name;
    std::mt19937 random(12345);
    for (int round = 0; round < 400; ++round) {
        const std::int64_t w = 1 + random() % 40, h = 1 + random() % 30;
        // Densities run from 0.1 to just under 0.9, from scattered single pixels to masks that are
        // nearly all hole.
        const double density = 0.1 + 0.8 * double(random() % 1000) / 1000.0;
        HoleFlags hole(static_cast<std::size_t>(w * h));
        // Holes get random values from 1 to 255, since any nonzero flag counts as a hole. A scan
        // that looks for exactly 1 would fail here.
        for (std::uint8_t& f : hole) f = double(random() % 1000) / 1000.0 < density ? std::uint8_t(1 + random() % 255) : 0;
        ASSERT_EQ(holeComponents(w, h, hole), floodFilledRegions(w, h, hole)) << w << "x" << h << " round " << round;
    }
}

// One region of four million pixels. A search that recursed once per pixel could exhaust the call
// stack on it.
TEST(HoleComponents, HandlesARegionAsLargeAsTheImage) {
    InpaintMask full{2000, 2000, HoleFlags(4000000, 1)};
    EXPECT_EQ(holeComponents(2000, 2000, full.hole), (std::vector<PixelRect>{{0, 0, 2000, 2000}}));
}

TEST(DilateMask, GrowsEachHoleByASquareClippedAtTheBorder) {
    EXPECT_EQ(dilateMask(maskOf({".....", ".....", "..#..", ".....", "....."}).hole, 5, 5, 1),
              maskOf({".....", ".###.", ".###.", ".###.", "....."}).hole);
    // A hole in the corner can grow in two directions only, so radius 1 gives 2 x 2 pixels and
    // must not wrap round to the far end of a row.
    EXPECT_EQ(dilateMask(maskOf({"#....", ".....", "....."}).hole, 5, 3, 1),
              maskOf({"##...", "##...", "....."}).hole);

    // Against the definition (Chebyshev distance at most r), for radii from 0 to
    // wider than the image.
    std::mt19937 gen(5);
    const std::int64_t w = 23, h = 17;
    HoleFlags hole(static_cast<std::size_t>(w * h));
    for (auto& f : hole) f = gen() % 13 == 0;
    // Radius 0 has to return the mask as it is. From 30 on, the square is wider than the 23 x 17
    // image, so a single hole fills all of it, and the cost must not grow with the radius's size.
    for (std::int64_t r : {0, 1, 2, 5, 30, 1000000}) {
        HoleFlags expected(hole.size(), 0);
        for (std::int64_t y = 0; y < h; ++y)
            for (std::int64_t x = 0; x < w; ++x)
                for (std::int64_t qy = std::max<std::int64_t>(0, y - r); qy <= std::min(h - 1, y + r); ++qy)
                    for (std::int64_t qx = std::max<std::int64_t>(0, x - r); qx <= std::min(w - 1, x + r); ++qx)
                        if (hole[static_cast<std::size_t>(qy * w + qx)]) expected[static_cast<std::size_t>(y * w + x)] = 1;
        EXPECT_EQ(dilateMask(hole, w, h, r), expected) << "radius " << r;
    }
}

TEST(InpaintMaskFromRects, WidensToWholePixelsPadsAndClips) {
    // Across, 10.4 to 15.4 widens to 10 to 16, and the padding of 6 makes it 4 to 22. Down, 20.6
    // to 25.6 widens to 20 to 26 and becomes 14 to 32. The upper ends are exclusive.
    InpaintMask m = InpaintMask::fromRects(40, 40, {Rect::fromXYWH(10.4, 20.6, 5, 5)}, 6);
    for (std::int64_t y = 0; y < 40; ++y) {
        std::vector<int> expected;
        if (y >= 14 && y < 32)
            for (int x = 4; x < 22; ++x) expected.push_back(x);
        EXPECT_EQ(setColumnsOfRow(m, y), expected) << "row " << y;
    }

    // A negative width counts from the other edge; overlapping rectangles unite.
    EXPECT_EQ(InpaintMask::fromRects(6, 2, {Rect::fromXYWH(3, 0, -2, 1), Rect::fromXYWH(2, 0, 2, 1)}, 0),
              maskOf({".###..", "......"}));
    // Clipped at the image.
    EXPECT_EQ(InpaintMask::fromRects(4, 3, {Rect::fromXYWH(-5, 1, 6.5, 1)}, 0), maskOf({"....", "##..", "...."}));
    // Padded, the rectangle spans 9 to 13 both ways, still outside the 4 x 3 image, so no pixel is
    // set.
    EXPECT_EQ(InpaintMask::fromRects(4, 3, {Rect::fromXYWH(10, 10, 2, 2)}, 1), maskOf({"....", "....", "...."}));
}

// Coordinates like 1e300 fit no integer type, so they have to be clipped while still floating
// point. A rectangle from -1e300 with width 1e300 ends at exactly 0 and covers nothing; with twice
// the width it covers the whole row. A width that is not a number gives no hole.
TEST(InpaintMaskFromRects, HugeCoordinatesClipWithoutIntegerOverflow) {
    const InpaintMask empty = maskOf({"....", "....", "...."});
    EXPECT_EQ(InpaintMask::fromRects(4, 3, {Rect::fromXYWH(1e300, 1e300, 5, 5)}, 6), empty);
    EXPECT_EQ(InpaintMask::fromRects(4, 3, {Rect::fromXYWH(-1e300, 1, 1e300, 1)}, 0), empty);
    EXPECT_EQ(InpaintMask::fromRects(4, 3, {Rect::fromXYWH(-1e300, 1, 2e300, 1)}, 0), maskOf({"....", "####", "...."}));
    EXPECT_EQ(InpaintMask::fromRects(4, 3, {Rect{0, 0, std::nan(""), 1}}, 0), empty);
}
