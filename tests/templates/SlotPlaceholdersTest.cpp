/*
 * Checks the pictures drawn for image slots that have no asset. fillPlaceholders returns the
 * layers with generated asset ids, plus the pictures under those ids; the helpers here render such
 * a picture to pixels and compare single points with colours worked out by hand. The cases cover
 * the card's tint, its border and glyph, the numbering of ids, extreme frame sizes and the slot
 * names that select the screen glyph.
 */
#include "templates/TemplateInstantiator.hpp"
#include "TemplateTestSupport.hpp"
#include "imagecore/RenderContext.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>

using namespace corvane;
using namespace corvane::test;
using namespace corvane::TemplateInstantiator;

namespace {

using Rgba = std::array<int, 4>;

// Straight 8-bit pixels of a picture, rows from the top.
Bitmap pixelsOf(const Image& picture) {
    // The render area starts at 0, 0 and its sides are cut to whole pixels, which fits pictures
    // whose extent begins at the origin.
    const Rect e = picture.extent();
    return RenderContext({.threads = 1})
        .render(picture, PixelRect{0, 0, static_cast<int>(e.width()), static_cast<int>(e.height())},
                AlphaMode::straight);
}

Rgba at(const Bitmap& b, int x, int row) {
    const std::uint8_t* p = b.at(x, row);
    return {p[0], p[1], p[2], p[3]};
}

::testing::AssertionResult near(const Rgba& actual, const Rgba& expected) {
    // Allows two steps of 255 per channel, so rounding in the renderer does not fail a test. The
    // channels are ints, which lets the difference go negative before abs.
    for (std::size_t k = 0; k < 4; ++k)
        if (std::abs(actual[k] - expected[k]) > 2)
            return ::testing::AssertionFailure() << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", "
                                                 << actual[3] << ") is not near (" << expected[0] << ", "
                                                 << expected[1] << ", " << expected[2] << ", " << expected[3] << ")";
    return ::testing::AssertionSuccess();
}

// The only picture of a template with one empty image slot as its last layer.
Bitmap placeholderOf(std::vector<Layer> below, Layer slot, ColorValue canvas = {1, 1, 1, 1}) {
    // The slot goes last, so the layers passed in lie beneath it and can affect its tint.
    below.push_back(std::move(slot));
    const auto filled = fillPlaceholders(templateOf(std::move(below), 1080, 1080, canvas));
    // EXPECT is used because ASSERT cannot return from a function with a result. On failure an
    // empty bitmap goes back, so a caller should check the size before reading pixels.
    EXPECT_EQ(filled.pictures.size(), 1u);
    return filled.pictures.empty() ? Bitmap{} : pixelsOf(filled.pictures.begin()->second);
}

// Rounds to the nearest step: 0.74 gives 188.7 + 0.5, cut to 189.
int channel(double c) { return static_cast<int>(c * 255 + 0.5); }

} // namespace

TEST(SlotPlaceholdersTest, TheCardTakesItsTintFromWhatLiesBehind) {
    const ColorValue dark{0.1f, 0.2f, 0.3f, 1};
    // Moves a channel 13 % of the way to white: 0.2 becomes 0.304, or 78 of 255. The white canvas
    // goes the other way, 1 - 0.085 = 0.915, or 233.
    auto lighter = [](float c) { return channel(c + (1 - c) * 0.13); };
    const Rgba darkCard{lighter(0.1f), lighter(0.2f), lighter(0.3f), 255};
    GradientFill gradient;
    // The stops average to 0.2 with alpha left out of the sum; weighting by alpha would give
    // 0.133. The half-transparent stop does not make the gradient looked through either.
    gradient.stops = {GradientStop{{0, 0, 0, 1}, 0}, GradientStop{{0.4f, 0.4f, 0.4f, 0.5f}, 1}};
    const Rgba gradientCard{lighter(0.2f), lighter(0.2f), lighter(0.2f), 255};
    const LayerTransform slotFrame = frameAt(100, 100, 400, 300);
    struct {
        const char* what;
        std::vector<Layer> below;
        Rgba card;
    } cases[] = {
        {"white canvas: 8.5 % toward black", {}, {233, 233, 233, 255}},
        {"dark opaque shape: 13 % toward white", {shapeLayer("Panel", frameAt(0, 0, 600, 600), dark)}, darkCard},
        {"a fill of alpha 0.9 is looked through",
         {shapeLayer("Panel", frameAt(0, 0, 600, 600), dark),
          shapeLayer("Veil", frameAt(0, 0, 600, 600), ColorValue{1, 0, 0, 0.9f})},
         darkCard},
        {"a shape that does not meet the slot is skipped",
         {shapeLayer("Panel", frameAt(0, 0, 600, 600), dark),
          shapeLayer("Aside", frameAt(700, 0, 100, 100), ColorValue{1, 0, 0, 1})},
         darkCard},
        {"a gradient gives the mean of its stops",
         {shapeLayer("Panel", frameAt(0, 0, 600, 600), std::nullopt, gradient)}, gradientCard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bitmap b = placeholderOf(c.below, imageSlot("Hero", slotFrame));
        ASSERT_EQ(b.width, 400);
        ASSERT_EQ(b.height, 300);
        // Halfway down near the left side, this point is inside the border and well clear of the
        // central glyph.
        EXPECT_TRUE(near(at(b, 20, 150), c.card));
    }
}

TEST(SlotPlaceholdersTest, CardBorderAndGlyphFollowTheSlotSize) {
    // 50 x 20: a card with a one-pixel border inset by two, no glyph (it would be 5.2 pixels).
    const Bitmap small = placeholderOf({}, imageSlot("Photo", frameAt(0, 0, 50, 20)));
    ASSERT_EQ(small.width, 50);
    // The loop stays four pixels from each side, clear of the border and its soft edge, and covers
    // the centre, where a glyph would show.
    for (int row = 4; row < 16; ++row)
        for (int x = 4; x < 46; ++x) ASSERT_TRUE(near(at(small, x, row), {233, 233, 233, 255})) << x << "," << row;
    EXPECT_FALSE(near(at(small, 2, 10), {233, 233, 233, 255}));  // the border

    // 400 x 300 with corner radius 24: transparent outside the rounded card.
    Layer rounded = imageSlot("Photo", frameAt(0, 0, 400, 300));
    std::get<ImageContent>(rounded.content).cornerRadius = 24;
    const Bitmap card = placeholderOf({}, rounded);
    // The centre of pixel (4, 4) is 19.5 from the corner centre on both axes, a distance of 27.6,
    // which is outside radius 24. Pixel (12, 12) is at 16.3, inside the border.
    EXPECT_EQ(at(card, 4, 4)[3], 0);
    EXPECT_EQ(at(card, 395, 295)[3], 0);
    EXPECT_TRUE(near(at(card, 12, 12), {233, 233, 233, 255}));
    // The border (26 % toward black) runs at radius 20.4 about the corner centre (24, 24).
    const Rgba border{channel(0.74), channel(0.74), channel(0.74), 255};
    // The centre of pixel (9, 9) is 14.5 away on both axes, a distance of 20.5, so it lies on the
    // border arc. On the straight left side the same line is 24 - 20.4 = 3.6 from the edge, in
    // pixel column 3.
    EXPECT_TRUE(near(at(card, 9, 9), border));
    EXPECT_TRUE(near(at(card, 3, 150), border));

    // The screen glyph's title bar crosses the glyph box (rows about 129 to 133); the photo glyph has none there.
    const Rgba glyph{channel(0.56), channel(0.56), channel(0.56), 255};
    // The glyph box is 0.26 of the short side: 78 pixels, centred at (200, 150), so from x 161 and
    // row 111. The same share of 20 gives the 5.2 mentioned above.
    const Bitmap screen = placeholderOf({}, imageSlot("App Screen", frameAt(0, 0, 400, 300)));
    const Bitmap photo = placeholderOf({}, imageSlot("Photo", frameAt(0, 0, 400, 300)));
    EXPECT_TRUE(near(at(screen, 220, 131), glyph));
    EXPECT_TRUE(near(at(photo, 220, 131), {233, 233, 233, 255}));
    // Both draw the glyph's outline on the box's left edge (x 161).
    EXPECT_TRUE(near(at(screen, 161, 150), glyph));
    EXPECT_TRUE(near(at(photo, 161, 150), glyph));
}

TEST(SlotPlaceholdersTest, IdsCountEveryTopLevelLayerAndFilledSlotsStay) {
    Template t = templateOf({shapeLayer("Bg", frameAt(0, 0, 1080, 1080), ColorValue{1, 1, 1, 1}),
                             imageSlot("Kept", frameAt(0, 0, 100, 100), "ASSET-1"),
                             layerOf("Card", LayerList{imageSlot("Inner", frameAt(0, 0, 10, 10))}, frameAt(0, 0, 10, 10)),
                             imageSlot("Empty", frameAt(0, 0, 100, 100))});
    // The number in an id is the layer's index in the top-level list, not a count of slots. Empty
    // has index 3, so its id ends in 3 although it is the only slot filled.
    const auto filled = fillPlaceholders(t);
    ASSERT_EQ(filled.layers.size(), 4u);
    EXPECT_EQ(std::get<ImageContent>(filled.layers[1].content).assetId, "ASSET-1");
    EXPECT_EQ(filled.layers[2], t.layers[2]);  // slots inside groups are left alone
    EXPECT_EQ(std::get<ImageContent>(filled.layers[3].content).assetId, "slot-placeholder-3");
    ASSERT_EQ(filled.pictures.size(), 1u);
    EXPECT_TRUE(filled.pictures.count("slot-placeholder-3"));
}

TEST(SlotPlaceholdersTest, OversizedAndDegenerateFramesGetSafePictures) {
    // A frame past the canvas limits gets the flat fallback, cut to the frame.
    const auto huge = fillPlaceholders(templateOf({imageSlot("Photo", frameAt(0, 0, 20000, 20000))}));
    const Image& flat = huge.pictures.at("slot-placeholder-0");
    EXPECT_EQ(flat.extent(), Rect::fromXYWH(0, 0, 20000, 20000));
    // Only one pixel is rendered: the whole picture at four bytes a pixel would take 1.6 GB.
    const Bitmap corner = RenderContext({.threads = 1}).render(flat, PixelRect{0, 0, 1, 1}, AlphaMode::straight);
    EXPECT_TRUE(near(at(corner, 0, 0), {channel(0.62), channel(0.65), channel(0.70), 255}));

    // Zero, negative and non-finite sides count as one pixel.
    for (double side : {0.0, -40.0, std::nan("")}) {
        // NaN fails ordinary comparisons, so it needs its own row beside zero and negative sides.
        const auto one = fillPlaceholders(templateOf({imageSlot("Photo", frameAt(0, 0, side, side))}));
        EXPECT_EQ(one.pictures.at("slot-placeholder-0").extent(), Rect::fromXYWH(0, 0, 1, 1)) << side;
    }
    // Halves round away from zero.
    EXPECT_EQ(drawSlotPlaceholder(false, 10.5, 9.4, 0, 1, 1, 1)->extent(), Rect::fromXYWH(0, 0, 11, 9));
}

TEST(SlotPlaceholdersTest, ScreenshotWordsMatchInsideLongerWords) {
    struct {
        const char* name;
        bool screen;
    } cases[] = {{"Screenshot", true}, {"APP SCREEN", true}, {"Guide", true},     {"Main Window", true},
                 {"Capture 2", true},  {"Dashboard", true},  {"Photo", false},    {"Hero Image", false},
                 {"", false}};
    // Upper case matches too, and an empty name counts as a photo slot.
    for (const auto& c : cases) EXPECT_EQ(isScreenshotSlotName(c.name), c.screen) << c.name;
}
