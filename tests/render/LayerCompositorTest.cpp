/*
 * Builds small layer stacks by hand, composites them over a background and checks single pixels,
 * so that each expectation can be worked out from frame geometry. The fixture holds the asset map
 * and the two engines; a test puts pictures into the map under an id, makes layers that refer to
 * that id, and renders through compose and render. Probe positions are (column, row from the top)
 * on the canvas. Three tests need no fixture: they call the display scale, corner rounding and
 * number conversion helpers directly. Asset colours are mostly pure primaries, so a probe in the
 * wrong half or quadrant misses by far more than the tolerance.
 */
#include "render/LayerCompositor.hpp"

#include "imagecore/ColorSpace.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "model/GroupLayout.hpp"
#include "render/DesignEngine.hpp"
#include "render/DrawingEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/RenderTestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvane {
namespace {

using Rgba = std::array<int, 4>;

// Alpha is 255 or 0 in these colours, so the values are the same premultiplied or straight. They
// can fill a premultiplied bitmap and also be compared with straight output.
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kYellow{255, 255, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kClear{0, 0, 0, 0};

// Asks fill for the colour of each pixel, with row 0 at the top. The size is passed along so that
// one pattern, such as quadrant, fits bitmaps of different sizes. The parameter is a plain
// function pointer, so a lambda given here must not capture anything. Pixels are taken as
// premultiplied: a half-transparent fill would have to scale its own colours.
Image solidBitmap(int w, int h, Rgba (*fill)(int x, int row, int w, int h)) {
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            Rgba c = fill(x, y, w, h);
            for (int k = 0; k < 4; ++k) b.at(x, y)[k] = static_cast<std::uint8_t>(c[static_cast<std::size_t>(k)]);
        }
    return imageFromBitmap(std::move(b), AlphaMode::premultiplied);
}

// Left half red, right half green.
Image redGreen(int w, int h) {
    return solidBitmap(w, h, [](int x, int, int w, int) { return x < w / 2 ? kRed : kGreen; });
}

// The crop gives the constant colour the extent of a w x h canvas with its origin at (0, 0).
Image canvasColor(const ColorValue& c, int w, int h) { return crop(constantColor(c), Rect::fromXYWH(0, 0, w, h)); }

// The picture is found later through assetId, so a layer may name an asset that is not in the map.
// The id is made from the asset id, which means two layers of one asset share an id.
Layer imageLayer(const std::string& assetId, LayerTransform frame) {
    Layer layer;
    layer.id = "LAYER-" + assetId;
    layer.transform = frame;
    ImageContent content;
    content.assetId = assetId;
    layer.content = content;
    return layer;
}

// An upright frame: no rotation and no flips. Tests that need those set them on the layer's
// transform afterwards.
LayerTransform frame(double x, double y, double w, double h) { return LayerTransform{x, y, w, h, 0, false, false}; }

// GoogleTest builds a new fixture object for each test, so pictures put into assets do not carry
// over to the next one. Fill assets before calling compose or render, as both pass the map on as
// it is at that moment.
class Compositor : public ::testing::Test {
protected:
    // Cuts the composite to the canvas, so the image that tests describe or render has no extent
    // beyond (0, 0, w, h).
    Image compose(const std::vector<Layer>& layers, const Image& background, int w, int h) {
        return crop(compositeLayers(layers, background, assets, design, engine, w, h), Rect::fromXYWH(0, 0, w, h));
    }
    // Straight 8-bit pixels of the canvas, rows from the top.
    Bitmap render(const std::vector<Layer>& layers, const Image& background, int w, int h) {
        // One thread is enough for canvases this small. The area equals the canvas, so bitmap
        // coordinates are canvas coordinates.
        return RenderContext({.threads = 1}).render(compose(layers, background, w, h), PixelRect{0, 0, w, h},
                                                    AlphaMode::straight);
    }
    static Rgba at(const Bitmap& b, int x, int row) {
        const std::uint8_t* p = b.at(x, row);
        return {p[0], p[1], p[2], p[3]};
    }

    AssetImages assets;
    DesignEngine design;
    ImageEngine engine;
};

// Alpha is compared like the colour channels, so a see-through pixel of the right colour fails. A
// difference of 2 passes and 3 fails, which leaves room for 8-bit rounding and resampling. The
// first channel that is off ends the check, but the message lists all four.
MATCHER_P(NearColor, expected, "within 2 of each channel") {
    for (std::size_t k = 0; k < 4; ++k)
        if (std::abs(arg[k] - expected[k]) > 2) {
            *result_listener << "got (" << arg[0] << ", " << arg[1] << ", " << arg[2] << ", " << arg[3] << ")";
            return false;
        }
    return true;
}

// The check is for the identical image and not for equal pixels: layers that draw nothing must
// leave no node in the recipe. Each layer has its own reason to be skipped: not visible, zero
// opacity, no picture for its asset, or empty text.
TEST_F(Compositor, NothingToDrawGivesTheBackgroundItself) {
    Image background = canvasColor({1, 1, 1, 1}, 10, 10);
    Layer hidden = imageLayer("A", frame(0, 0, 10, 10));
    hidden.visible = false;
    Layer faded = imageLayer("A", frame(0, 0, 10, 10));
    faded.opacity = 0;
    Layer missing = imageLayer("B", frame(0, 0, 10, 10));
    Layer emptyText;
    emptyText.transform = frame(0, 0, 10, 10);
    emptyText.content = TextContent{};
    // With "A" present, the hidden and faded layers can only be dropped for their own settings.
    // "B" stays out of the map on purpose.
    assets["A"] = redGreen(10, 10);
    for (const std::vector<Layer>& layers : {std::vector<Layer>{}, std::vector<Layer>{hidden, faded, missing, emptyText}})
        EXPECT_TRUE(compositeLayers(layers, background, assets, design, engine, 10, 10).isSameAs(background));
}

TEST_F(Compositor, RotationTurnsCounterClockwiseAboutTheFrameCentre) {
    assets["A"] = redGreen(40, 20);
    Layer layer = imageLayer("A", frame(30, 40, 40, 20));  // centre (50, 50)
    // The frame spans x 30 to 70 and rows 40 to 60 before the turn, and x 40 to 60 and rows 30 to
    // 70 after it. A clockwise turn would swap the green and red probes below.
    layer.transform.rotation = 90;
    Bitmap out = render({layer}, canvasColor({0, 0, 0, 1}, 100, 100), 100, 100);
    // The right (green) half now faces the top of the canvas.
    EXPECT_THAT(at(out, 50, 40), NearColor(kGreen));
    EXPECT_THAT(at(out, 50, 60), NearColor(kRed));
    EXPECT_THAT(at(out, 35, 50), NearColor(kBlack));  // the old left end is gone from the side
}

// The first frame spans x 10 to 50, so its centre is x = 30 and the probes at 15 and 45 mirror
// each other. The second spans rows 40 to 60, with probes near its top and bottom. Black at (5,
// 20) shows that the flip did not push the picture out of its frame.
TEST_F(Compositor, FlipsMirrorAboutTheFrameCentreWithoutMoving) {
    assets["A"] = redGreen(40, 20);
    Image top = solidBitmap(40, 20, [](int, int row, int, int h) { return row < h / 2 ? kBlue : kYellow; });
    assets["B"] = top;
    Layer h = imageLayer("A", frame(10, 10, 40, 20));
    h.transform.flipH = true;
    Layer v = imageLayer("B", frame(10, 40, 40, 20));
    v.transform.flipV = true;
    Bitmap out = render({h, v}, canvasColor({0, 0, 0, 1}, 60, 70), 60, 70);
    EXPECT_THAT(at(out, 15, 20), NearColor(kGreen));
    EXPECT_THAT(at(out, 45, 20), NearColor(kRed));
    EXPECT_THAT(at(out, 5, 20), NearColor(kBlack));
    EXPECT_THAT(at(out, 30, 42), NearColor(kYellow));
    EXPECT_THAT(at(out, 30, 57), NearColor(kBlue));
}

// Quadrants, from the top: blue | yellow over red | green.
Rgba quadrant(int x, int row, int w, int h) {
    if (row < h / 2) return x < w / 2 ? kBlue : kYellow;
    return x < w / 2 ? kRed : kGreen;
}

TEST_F(Compositor, CropIsInTheAssetsBottomLeftCoordinates) {
    // The crop is in asset pixels whether the asset was decoded at its full
    // size or at half of it; shown smaller, the frame's edges stay opaque.
    for (const AssetImage& asset : {AssetImage(solidBitmap(200, 200, quadrant)), AssetImage(solidBitmap(100, 100, quadrant), 0.5, 0.5)}) {
        // The same crop numbers serve both assets. For the half-size one, the scale of 0.5 turns a
        // crop of 100 x 50 into 50 x 25 decoded pixels.
        assets["Q"] = asset;
        struct Case {
            CropRect crop;
            Rgba expected;
        };
        // The y of a crop counts up from the bottom edge. {100, 150, 100, 50} covers y 150 to 200
        // of 200, the top right quarter, hence yellow; {0, 0, 100, 50} lies at the bottom left,
        // hence red. The last crop has odd sizes: at half size it starts at (1.5, 2.5) and is 46.5
        // x 20.5, so its edges fall between decoded pixels.
        for (const Case& c : {Case{{0, 0, 100, 50}, kRed}, Case{{100, 150, 100, 50}, kYellow}, Case{{100, 0, 100, 50}, kGreen},
                              Case{{0, 120, 100, 50}, kBlue}, Case{{3, 5, 93, 41}, kRed}}) {
            Layer layer = imageLayer("Q", frame(0, 0, 40, 20));
            std::get<ImageContent>(layer.content).crop = c.crop;
            Bitmap out = render({layer}, clearImage(), 40, 20);
            // The four corners and the middle of the 40 x 20 frame. The background is clear, so
            // any transparency let in at an edge shows up as alpha below 255.
            for (auto [x, row] : {std::pair{0, 0}, {39, 0}, {0, 19}, {39, 19}, {20, 10}})
                EXPECT_THAT(at(out, x, row), NearColor(c.expected))
                    << asset.scaleX << ": " << c.crop.x << "," << c.crop.y << " at " << x << "," << row;
        }
    }
}

// A picture enlarged into its frame fills the frame to its edges: nothing of
// the clear outside of the picture blends into the outermost pixels.
TEST_F(Compositor, EnlargedPictureKeepsOpaqueFrameEdges) {
    assets["R"] = solidBitmap(10, 10, [](int, int, int, int) { return kRed; });
    // The square frame enlarges by 4 in both directions; the other by 4 across and 2.5 down, which
    // covers unequal and fractional scales.
    for (LayerTransform f : {frame(5, 5, 40, 40), frame(5, 5, 40, 25)}) {
        Bitmap out = render({imageLayer("R", f)}, canvasColor({1, 1, 1, 1}, 50, 50), 50, 50);
        // Last column and row inside the frame: 5 + 40 - 1 = 44, and 44 or 29 for the bottom. The
        // probes one pixel further out must be white, so the picture may not spill over either.
        const int right = static_cast<int>(f.x + f.width) - 1, bottom = static_cast<int>(f.y + f.height) - 1;
        for (auto [x, row] : {std::pair{5, 5}, {right, 5}, {5, bottom}, {right, bottom}})
            EXPECT_THAT(at(out, x, row), NearColor(kRed)) << f.height << ": " << x << "," << row;
        EXPECT_THAT(at(out, 4, 4), NearColor(kWhite));
        EXPECT_THAT(at(out, right + 1, bottom + 1), NearColor(kWhite));
    }
}

TEST_F(Compositor, PhotoShownSmallIsReducedBeforeItsPipeline) {
    // A 400 x 400 picture shown at 40 x 40: the pipeline runs on the reduced
    // pixels, and a blur radius (in picture pixels) shrinks with them.
    assets["Q"] = solidBitmap(400, 400, quadrant);
    // The display scale is 40 / 400 = 0.1, which turns the blur radius of 20 into 2.
    Layer layer = imageLayer("Q", frame(0, 0, 40, 40));
    auto& content = std::get<ImageContent>(layer.content);
    content.adjustments.blurRadius = 20;  // 2 canvas pixels
    content.adjustments.exposure = 0.5f;
    Image image = compose({layer}, clearImage(), 40, 40);
    // Pixels alone would not tell whether the reduction came before the blur, so the recipe's text
    // is searched. The pattern ends at "2.0", which lets further digits follow.
    const std::string graph = image.describe();
    EXPECT_NE(graph.find("lanczosResample"), std::string::npos) << graph;
    EXPECT_NE(graph.find("CIGaussianBlur {\"inputRadius\":2.0"), std::string::npos) << graph;
    Bitmap out = render({layer}, clearImage(), 40, 40);
    // The quadrants stay sharp apart from the few blurred pixels at their borders.
    EXPECT_EQ(at(out, 5, 5)[2], 255);
    // The quadrants meet at 20, so (5, 5) and (30, 30) lie ten pixels or more from a border, well
    // clear of a blur of radius 2. Raised exposure leaves the full channels at their maximum.
    EXPECT_GT(at(out, 30, 30)[1], 250);
    EXPECT_LT(at(out, 30, 30)[0], 5);
    EXPECT_GT(at(out, 21, 10)[0], at(out, 18, 10)[0]);  // blue into yellow
}

// Each asset gets one scale, the largest that any of its visible layers needs, taken over both
// directions. "A" needs 250 / 1000 = 0.25 uncropped, but 100 / 200 = 0.5 for its cropped part. "C"
// is found inside the group and needs 300 / 1000 or 600 / 2000, both 0.3. "B" gets no entry, being
// hidden once and zero high once, and "D" gets none because its size is unknown.
TEST(AssetDisplayScales, LargestEnlargementOfTheShownPart) {
    auto layer = [](const std::string& asset, double w, double h) { return imageLayer(asset, frame(0, 0, w, h)); };
    Layer cropped = layer("A", 100, 100);
    std::get<ImageContent>(cropped.content).crop = CropRect{0, 0, 200, 400};
    Layer hidden = layer("B", 4000, 4000);
    hidden.visible = false;
    Layer group;
    group.transform = frame(0, 0, 500, 500);
    group.content = LayerList{layer("C", 300, 100), layer("C", 100, 600)};
    Layer text;
    text.content = TextContent{};
    const std::map<std::string, std::pair<double, double>> sizes{{"A", {1000, 1000}}, {"B", {100, 100}}, {"C", {1000, 2000}}};
    const std::map<std::string, double> scales =
        assetDisplayScales({layer("A", 250, 100), cropped, hidden, group, text, layer("D", 10, 10), layer("B", 50, 0)}, sizes);
    EXPECT_EQ(scales, (std::map<std::string, double>{{"A", 0.5}, {"C", 0.3}}));
}

// The picture covers rows 10 to 20 and its shadow, moved by 10, rows 20 to 30. White above and to
// the right of the picture rules out the opposite direction and a sideways shift.
TEST_F(Compositor, ShadowFallsDownByPositiveOffsetY) {
    assets["R"] = solidBitmap(10, 10, [](int, int, int, int) { return kRed; });
    Layer layer = imageLayer("R", frame(10, 10, 10, 10));
    LayerShadow shadow;
    shadow.offsetY = 10;
    shadow.opacity = 1;
    std::get<ImageContent>(layer.content).shadow = shadow;
    Bitmap out = render({layer}, canvasColor({1, 1, 1, 1}, 40, 40), 40, 40);
    EXPECT_THAT(at(out, 15, 15), NearColor(kRed));
    EXPECT_THAT(at(out, 15, 25), NearColor(kBlack));  // below, in black without a colour
    EXPECT_THAT(at(out, 15, 5), NearColor(kWhite));
    EXPECT_THAT(at(out, 25, 15), NearColor(kWhite));

    // No opacity, or no blur and no offset: nothing is drawn.
    for (LayerShadow none : {LayerShadow{0, 0, 0, 10, std::nullopt}, LayerShadow{0, 1, 0, 0, std::nullopt}}) {
        // The first of these shadows still has its offset of 10, so it would darken (15, 25) if
        // its zero opacity were ignored.
        std::get<ImageContent>(layer.content).shadow = none;
        EXPECT_THAT(at(render({layer}, canvasColor({1, 1, 1, 1}, 40, 40), 40, 40), 15, 25), NearColor(kWhite));
    }
}

TEST_F(Compositor, OpacityMixesInLinearLightAndFadesTheShadow) {
    assets["W"] = solidBitmap(10, 10, [](int, int, int, int) { return kWhite; });
    Layer layer = imageLayer("W", frame(0, 0, 10, 10));
    layer.opacity = 0.5f;
    LayerShadow shadow;
    shadow.offsetX = 10;
    shadow.opacity = 1;
    // White like the picture, so one expected value fits both. The shadow lies beside the picture
    // at x 10 to 20 and has full opacity of its own; only the layer's 0.5 can bring it down to
    // half.
    shadow.color = ColorValue{1, 1, 1, 1};
    std::get<ImageContent>(layer.content).shadow = shadow;
    Bitmap out = render({layer}, canvasColor({0, 0, 0, 1}, 20, 10), 20, 10);
    const int half = linearToSrgb8(0.5f);  // 188, not 128
    EXPECT_THAT(at(out, 5, 5), NearColor(Rgba{half, half, half, 255}));
    EXPECT_THAT(at(out, 15, 5), NearColor(Rgba{half, half, half, 255}));
}

// A hard stroke along row 10. With size 16 it reaches 8 around its points, so it covers about x -4
// to 20. Column 8 is well inside and column 32 is 12 beyond the end.
BrushStroke maskStroke() {
    BrushStroke s;
    s.id = "8E0F6E5C-2D7B-4E3A-9C1B-000000000001";
    s.points = {{4, 10, 1}, {12, 10, 1}};
    s.color = ColorValue{1, 1, 1, 1};
    s.brushType = BrushType::pencil;
    s.brushSize = 16;
    s.hardness = 1;
    return s;
}

// A drawing keeps only its strokes' part of the frame; the part reaches as
// far as the widest dab (pressure widens the brush) and sits the right way up.
TEST_F(Compositor, DrawingShowsItsStrokesWhereverTheyReach) {
    BrushStroke stroke;
    stroke.id = "8E0F6E5C-2D7B-4E3A-9C1B-000000000001";
    // The third number is the pressure, which multiplies the radius: 4 x 1 and 4 x 2. A part sized
    // from the brush size alone would cut off the last dab.
    stroke.points = {{20, 10, 1}, {30, 10, 2}};
    stroke.color = ColorValue{0, 0, 1, 1};
    stroke.brushType = BrushType::pencil;
    stroke.brushSize = 8;  // radius 4 at the first point, 8 at the last
    Layer drawing;
    drawing.transform = frame(0, 0, 60, 40);
    drawing.content = DrawingContent{{stroke}};
    Bitmap out = render({drawing}, canvasColor({1, 1, 1, 1}, 60, 40), 60, 40);
    EXPECT_THAT(at(out, 20, 10), NearColor(kBlue));
    for (auto [x, row] : {std::pair{30, 17}, {37, 10}})  // 7 from the last point: mostly covered
        EXPECT_LT(at(out, x, row)[0], 100) << x << "," << row;
    EXPECT_THAT(at(out, 20, 16), NearColor(kWhite));  // beyond the first dab
    // Row 30 is where the stroke would land if the 40 pixel high drawing were upside down, as 40 -
    // 10 = 30.
    EXPECT_THAT(at(out, 30, 30), NearColor(kWhite));
}

TEST_F(Compositor, MaskShowsWhereDrawnAndInvertedWhereNot) {
    assets["R"] = solidBitmap(40, 20, [](int, int, int, int) { return kRed; });
    Layer layer = imageLayer("R", frame(0, 0, 40, 20));
    LayerMask mask;
    mask.drawing.strokes = {maskStroke()};
    struct Case {
        bool enabled, inverted;
        Rgba inside, outside;
    };
    // A disabled mask has no effect at all, even with its inverted flag set: the third case shows
    // the whole picture.
    for (const Case& c : {Case{true, false, kRed, kWhite}, Case{true, true, kWhite, kRed}, Case{false, true, kRed, kRed}}) {
        mask.isEnabled = c.enabled;
        mask.isInverted = c.inverted;
        layer.mask = mask;
        Bitmap out = render({layer}, canvasColor({1, 1, 1, 1}, 40, 20), 40, 20);
        EXPECT_THAT(at(out, 8, 10), NearColor(c.inside)) << c.enabled << c.inverted;
        EXPECT_THAT(at(out, 32, 10), NearColor(c.outside)) << c.enabled << c.inverted;
    }
    // The mask is in the layer's own coordinates: it flips with the layer.
    mask.isEnabled = true;
    // On a layer 40 wide the flip moves the drawn part from column 8 to 40 - 8 = 32, so the two
    // probes trade colours.
    mask.isInverted = false;
    layer.mask = mask;
    layer.transform.flipH = true;
    Bitmap flipped = render({layer}, canvasColor({1, 1, 1, 1}, 40, 20), 40, 20);
    EXPECT_THAT(at(flipped, 32, 10), NearColor(kRed));
    EXPECT_THAT(at(flipped, 8, 10), NearColor(kWhite));
}

TEST_F(Compositor, BlendModesFollowTheirFormulasOverTheBackground) {
    // s is the layer and b the background, both as linear light, about 0.604 and 0.133. Blending
    // works on these and not on the sRGB codes: difference gives 0.471, which is stored as about
    // 183, while the codes would give 204 - 102 = 102.
    const float s = srgbToLinear(0.8f), b = srgbToLinear(0.4f);
    struct Case {
        BlendMode mode;
        float expected;  // linear light
    };
    // s is larger than b, so darken yields b, lighten yields s, and difference needs no absolute
    // value. Both images are opaque, so the formula's result is the final colour.
    for (const Case& c : {Case{BlendMode::normal, s}, Case{BlendMode::multiply, s * b},
                          Case{BlendMode::screen, s + b - s * b}, Case{BlendMode::darken, b},
                          Case{BlendMode::lighten, s}, Case{BlendMode::difference, s - b},
                          Case{BlendMode::exclusion, s + b - 2 * s * b}}) {
        assets["G"] = crop(constantColor({0.8f, 0.8f, 0.8f, 1}), Rect::fromXYWH(0, 0, 4, 4));
        Layer layer = imageLayer("G", frame(0, 0, 4, 4));
        layer.blendMode = c.mode;
        Bitmap out = render({layer}, canvasColor({0.4f, 0.4f, 0.4f, 1}, 4, 4), 4, 4);
        const int v = linearToSrgb8(c.expected);
        EXPECT_THAT(at(out, 1, 1), NearColor(Rgba{v, v, v, 255})) << ciFilterName(c.mode);
    }
}

// Children keep canvas coordinates; their frames are not relative to the group's frame. Whoever
// moves the group has to move the children too.
Layer groupOf(std::vector<Layer> children, LayerTransform frame) {
    Layer group;
    group.id = "00000000-0000-4000-8000-00000000GGGG";
    group.transform = frame;
    group.content = LayerList(std::move(children));
    return group;
}

TEST_F(Compositor, GroupChildrenMoveTogetherWithTheGroup) {
    assets["R"] = solidBitmap(10, 10, [](int, int, int, int) { return kRed; });
    assets["G"] = solidBitmap(10, 10, [](int, int, int, int) { return kGreen; });
    const LayerTransform oldFrame = frame(10, 10, 30, 10);
    Layer group = groupOf({imageLayer("R", frame(10, 10, 10, 10)), imageLayer("G", frame(30, 10, 10, 10))}, oldFrame);
    Bitmap before = render({group}, clearImage(), 60, 60);
    EXPECT_THAT(at(before, 15, 15), NearColor(kRed));
    EXPECT_THAT(at(before, 35, 15), NearColor(kGreen));

    const LayerTransform moved = frame(15, 40, 30, 10);
    // The new child frames are worked out from the old and the new group frame, so the old one
    // must still be known here. The group moves by (5, 30) at the same size, which takes the red
    // child from (10, 10) to (15, 40). Content and transform have to change together.
    group.content = relayoutGroupChildren(std::get<LayerList>(group.content), oldFrame, moved);
    group.transform = moved;
    Bitmap after = render({group}, clearImage(), 60, 60);
    EXPECT_THAT(at(after, 20, 45), NearColor(kRed));
    EXPECT_THAT(at(after, 40, 45), NearColor(kGreen));
    EXPECT_THAT(at(after, 15, 15), NearColor(kClear));
}

TEST_F(Compositor, GroupFrameBeyondTheCanvasDoesNotStretchIt) {
    assets["R"] = solidBitmap(10, 10, [](int, int, int, int) { return kRed; });
    // The frame is twice the canvas wide: flattening cuts at the canvas, and
    // the cut part must not be stretched back over the whole frame.
    Layer group = groupOf({imageLayer("R", frame(10, 10, 10, 10))}, frame(0, 0, 200, 40));
    // Stretching the 100 pixels that remain over the frame's 200 would move the red square from x
    // 10 to 20 out to x 20 to 40. Then (12, 15) would be clear and (25, 15) red.
    Bitmap out = render({group}, clearImage(), 100, 40);
    EXPECT_THAT(at(out, 12, 15), NearColor(kRed));
    EXPECT_THAT(at(out, 18, 15), NearColor(kRed));
    EXPECT_THAT(at(out, 25, 15), NearColor(kClear));
    EXPECT_THAT(at(out, 15, 25), NearColor(kClear));
}

TEST_F(Compositor, GroupActsAsOneLayerForOpacityAndRotation) {
    assets["R"] = redGreen(20, 10);
    Layer group = groupOf({imageLayer("R", frame(20, 25, 20, 10))}, frame(20, 25, 20, 10));
    // Only the group is turned, about its centre (30, 30); the child keeps its upright frame. The
    // picture then spans rows 20 to 40 with its right, green half on top.
    group.transform.rotation = 90;
    Bitmap out = render({group}, canvasColor({0, 0, 0, 1}, 60, 60), 60, 60);
    EXPECT_THAT(at(out, 30, 24), NearColor(kGreen));
    EXPECT_THAT(at(out, 30, 36), NearColor(kRed));
}

TEST_F(Compositor, TextLargerThanItsFrameIsClippedNotSqueezed) {
    // The fonts must be registered before the first drawing, so that the family named below can be
    // found.
    test::registerTestFonts();
    TextContent text;
    text.text = "Whole pixels wide\nand more lines than fit";
    text.fontSize = 30;
    text.fontFamily = "DejaVu Sans";
    text.color = ColorValue{0, 0, 0, 1};
    const double frameWidth = 100.4, frameHeight = 40;
    // Drawn directly with the fixture's engine as the reference for the composited result. The
    // text is black, so its shape is in the alpha channel, which is what gets compared.
    std::optional<Bitmap> bitmap = design.drawTextLayer(text, frameWidth, frameHeight);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->width, 101);  // whole pixels: wider than the frame
    Layer layer;
    layer.transform = frame(0, 0, frameWidth, frameHeight);
    layer.content = text;
    Bitmap out = render({layer}, clearImage(), 200, 60);
    // Drawn at its own scale: the frame's part of the bitmap, pixel for pixel.
    for (int row = 0; row < 40; ++row)
        for (int x = 0; x < 100; ++x)
            ASSERT_NEAR(out.at(x, row)[3], bitmap->at(x, row)[3], 2) << x << "," << row;
    // Cut at the frame: nothing to its right or below.
    double outside = 0;
    // The canvas is larger than the frame on both sides, which leaves room for stray text to show.
    // The sum must be exactly 0: a single faint pixel fails.
    for (int row = 0; row < 60; ++row)
        for (int x = 0; x < 200; ++x)
            if (x >= 100 || row >= 40) outside += out.at(x, row)[3];
    EXPECT_EQ(outside, 0);
}

TEST_F(Compositor, CornerRadiusIsInThePicturesPixelsAndFollowsTheFrame) {
    auto red = [](int, int, int, int) { return kRed; };
    // The same picture decoded in full and at half size. The radius is in full-size pixels, so
    // both must give the same corners.
    for (const AssetImage& asset : {AssetImage(solidBitmap(200, 100, red)), AssetImage(solidBitmap(100, 50, red), 0.5, 0.5)}) {
        SCOPED_TRACE(asset.scaleX);
        assets["R"] = asset;
        Layer layer = imageLayer("R", frame(0, 0, 100, 50));  // shown at half size
        std::get<ImageContent>(layer.content).cornerRadius = 40;  // 20 canvas pixels
        Bitmap out = render({layer}, clearImage(), 100, 50);
        // The corner circle has its centre at (20, 20). The middle of pixel (1, 1) is about 26
        // away from it, beyond the radius of 20, and that of (7, 7) about 17.7, inside it.
        EXPECT_EQ(out.at(1, 1)[3], 0);
        EXPECT_GT(out.at(7, 7)[3], 128);  // inside a 20 px corner, outside a 40 px one
        EXPECT_EQ(out.at(50, 25)[3], 255);
        EXPECT_EQ(out.at(0, 25)[3], 255);
        EXPECT_EQ(out.at(98, 48)[3], 0);
        layer.transform.flipH = true;  // the corners stay at the frame's corners
        out = render({layer}, clearImage(), 100, 50);
        EXPECT_EQ(out.at(98, 1)[3], 0);
        EXPECT_EQ(out.at(50, 1)[3], 255);
    }
}

// Compares the alpha of the rounded image, pixel by pixel, with a rounded rectangle drawn by cairo
// as a single path.
TEST(RoundImageCorners, MatchesOneRoundedRectangleAndCapsTheRadius) {
    Image opaque = crop(constantColor({1, 0, 0, 1}), Rect::fromXYWH(0, 0, 200, 100));
    auto alphaOf = [](const Image& image) {
        return RenderContext({.threads = 1}).render(image, PixelRect{0, 0, 200, 100}, AlphaMode::straight);
    };
    // Reference: the whole rounded rectangle drawn at once.
    auto reference = [](double r) {
        // An alpha-only surface: filling with cairo's default opaque source stores the coverage of
        // each pixel. The arcs run clockwise from the top right corner, and cairo joins them with
        // straight edges. The flush completes the drawing before the bytes are read, and the
        // caller must destroy the returned surface.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, 200, 100);
        cairo_t* cr = cairo_create(s);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 200 - r, r, r, -std::numbers::pi / 2, 0);
        cairo_arc(cr, 200 - r, 100 - r, r, 0, std::numbers::pi / 2);
        cairo_arc(cr, r, 100 - r, r, std::numbers::pi / 2, std::numbers::pi);
        cairo_arc(cr, r, r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
        cairo_close_path(cr);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        return s;
    };
    // A radius of 500 is cut to 50, half the shorter side of 200 x 100, so the ends become half
    // circles.
    for (auto [radius, effective] : {std::pair{20.0, 20.0}, {12.5, 12.5}, {500.0, 50.0}}) {
        Bitmap got = alphaOf(roundImageCorners(opaque, radius));
        cairo_surface_t* ref = reference(effective);
        const unsigned char* data = cairo_image_surface_get_data(ref);
        // Rows of a cairo surface may be padded, so they are stepped by the stride and not by the
        // width.
        const int stride = cairo_image_surface_get_stride(ref);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_NEAR(got.at(x, y)[3], data[y * stride + x], 2) << radius << " at " << x << "," << y;
        cairo_surface_destroy(ref);
    }
    EXPECT_TRUE(roundImageCorners(opaque, 0).isSameAs(opaque));
}

TEST(SaturatingConversion, TruncatesAndSaturates) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::int64_t wide;
        int narrow;
    };
    // Fractions are dropped toward zero and NaN becomes 0. 9.3e18 is just above the 64-bit maximum
    // of about 9.22e18, and 3e9 fits 64 bits but not 32, so there the two conversions differ. A
    // plain cast of an out-of-range double is undefined in C++, hence the explicit limits.
    for (const Case& c : {Case{3.7, 3, 3}, Case{-3.7, -3, -3}, Case{std::nan(""), 0, 0},
                          Case{1e300, INT64_MAX, INT32_MAX}, Case{-inf, INT64_MIN, INT32_MIN},
                          Case{9.3e18, INT64_MAX, INT32_MAX}, Case{3e9, 3000000000, INT32_MAX}}) {
        EXPECT_EQ(saturatingInt64(c.value), c.wide) << c.value;
        EXPECT_EQ(saturatingInt(c.value), c.narrow) << c.value;
    }
}

} // namespace
} // namespace corvane
