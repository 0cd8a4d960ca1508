/*
 * Checks how beautify edits a project in place. It grows the canvas around the chosen layer's
 * frame, moves that layer in by the padding, restyles it with the styleMetrics values if it holds
 * an image, and puts a background layer beneath it, so a screenshot at index 0 ends up at index 1.
 * The background is a gradient shape unless a painter delivers a mesh bitmap, which is then
 * returned to the caller and registered as an asset. Requests that are refused or out of range
 * must leave the project as it was.
 */
#include "render/ScreenshotBeautifier.hpp"

#include "base/McpToolError.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

BeautifyStyle cardStyle() {
    BeautifyStyle s;
    s.backgroundGradient.type = GradientType::linear;
    s.backgroundGradient.angle = 135;
    s.backgroundGradient.stops = {{ColorValue{5 / 255.f, 117 / 255.f, 230 / 255.f, 1}, 0},
                                  {ColorValue{2 / 255.f, 27 / 255.f, 121 / 255.f, 1}, 1}};
    // A fraction of the frame's side, added at both ends: a 1000 wide frame gains 150 left and 150
    // right. The radius and shadow lengths below apply as they stand to frames up to 1440 long.
    s.padding = 0.15;
    s.cornerRadius = 12;
    s.shadowRadius = 20;
    s.shadowOpacity = 0.3f;
    s.shadowOffset = {0, 8};
    s.meshSeed = 1;
    return s;
}

// The position (10, 20) is there to be overwritten, while the 15 and the unequal flags are
// distinctive values that must survive beautify. The fixed id lets a test see that the background
// gets a different one.
Layer layerWithFrame(LayerContent content, double w, double h) {
    Layer l;
    l.id = "5B7C4A1E-0000-4000-8000-000000000001";
    l.name = "Screenshot";
    l.transform = LayerTransform{10, 20, w, h, 15, true, false};
    l.content = std::move(content);
    return l;
}

// The asset keeps the frame's proportions, so its height is derived by dividing by w, which must
// not be 0. The red shadow is preset so that a test can tell whether it was replaced or removed.
Project screenshotDocument(double w, double h, double assetWidth) {
    Project p;
    p.canvas.width = 1080;
    p.canvas.height = 1080;
    AssetReference asset;
    asset.id = "ASSET-1";
    asset.size = {assetWidth, assetWidth * h / w};
    p.assets.push_back(asset);
    ImageContent image;
    image.assetId = "ASSET-1";
    image.shadow = LayerShadow{3, 1, 0, 0, ColorValue{1, 0, 0, 1}};
    p.layers.push_back(layerWithFrame(image, w, h));
    return p;
}

// Two factors are at work: frame length over 1440, never below 1, and pixel width over frame
// width. The corner radius takes both, the shadow only the first. A 500 x 1000 frame with 1000
// pixels across therefore gives 12 * 1 * 2 = 24.
TEST(ScreenshotBeautifierTest, StyleMetricsScaleWithLongFramesOnly) {
    BeautifyStyle style = cardStyle();
    // Shorter than 1440: lengths kept.
    auto small = ScreenshotBeautifier::styleMetrics(720, 1280, 720, style);
    EXPECT_DOUBLE_EQ(small.cornerRadius, 12);
    ASSERT_TRUE(small.shadow);
    // The opacity is stored as a float, and 0.3f widened to double is not equal to 0.3, so the
    // expected value has to be widened the same way for an exact comparison.
    EXPECT_EQ(*small.shadow, (LayerShadow{20, static_cast<double>(0.3f), 0, 8, std::nullopt}));
    // Twice 1440: everything doubled.
    auto large = ScreenshotBeautifier::styleMetrics(1440, 2880, 1440, style);
    EXPECT_DOUBLE_EQ(large.cornerRadius, 24);
    EXPECT_EQ(*large.shadow, (LayerShadow{40, static_cast<double>(0.3f), 0, 16, std::nullopt}));
    // The radius is converted from canvas units into the image's pixels.
    EXPECT_DOUBLE_EQ(ScreenshotBeautifier::styleMetrics(500, 1000, 1000, style).cornerRadius, 24);
    // Without a usable pixel width the factor is 1.
    EXPECT_DOUBLE_EQ(ScreenshotBeautifier::styleMetrics(500, 1000, 0, style).cornerRadius, 12);
}

// Zero opacity alone removes the shadow, but a zero radius does so only when the offset is zero
// too: an offset of 8 with no blur is still a visible hard shadow.
TEST(ScreenshotBeautifierTest, ShadowNeedsOpacityAndSomeExtent) {
    BeautifyStyle style = cardStyle();
    style.shadowRadius = 0;
    style.shadowOffset = {0, 0};
    EXPECT_FALSE(ScreenshotBeautifier::styleMetrics(720, 1280, 720, style).shadow);
    style.shadowOffset = {0, 8};
    auto offsetOnly = ScreenshotBeautifier::styleMetrics(720, 1280, 720, style).shadow;
    ASSERT_TRUE(offsetOnly);
    EXPECT_EQ(offsetOnly->radius, 0);
    EXPECT_EQ(offsetOnly->offsetY, 8);
    style = cardStyle();
    style.shadowOpacity = 0;
    EXPECT_FALSE(ScreenshotBeautifier::styleMetrics(720, 1280, 720, style).shadow);
}

TEST(ScreenshotBeautifierTest, GrowsTheCanvasAndCentresTheScreenshot) {
    // Padding of 0.15 adds 150 at each side and 300 at top and bottom, so the canvas becomes 1300
    // x 2600 whatever its earlier size, and the frame starts at (150, 300).
    Project p = screenshotDocument(1000, 2000, 2000);
    auto mesh = ScreenshotBeautifier::beautify(p, 0, cardStyle());
    EXPECT_FALSE(mesh);
    EXPECT_EQ(p.canvas.width, 1300);
    EXPECT_EQ(p.canvas.height, 2600);
    ASSERT_EQ(p.layers.size(), 2u);

    const Layer& shot = p.layers[1];
    EXPECT_EQ(shot.transform, (LayerTransform{150, 300, 1000, 2000, 15, true, false}));
    const auto& image = std::get<ImageContent>(shot.content);
    // Frame 2000 long: scale 2000 / 1440; the asset is twice the frame's width.
    const double scale = 2000.0 / 1440.0;
    // About 33.3 pixels: 12 * 1.389 for the long frame, then doubled because 2000 asset pixels
    // span 1000 canvas units. The shadow below stays in canvas units and is not doubled.
    EXPECT_DOUBLE_EQ(image.cornerRadius, 2 * scale * 12);
    ASSERT_TRUE(image.shadow);
    EXPECT_DOUBLE_EQ(image.shadow->radius, 20 * scale);
    EXPECT_DOUBLE_EQ(image.shadow->offsetY, 8 * scale);
    // The preset red is gone: the whole shadow is replaced, not just its lengths.
    EXPECT_FALSE(image.shadow->color);

    const Layer& bg = p.layers[0];
    EXPECT_EQ(bg.name, "Background");
    EXPECT_NE(bg.id, shot.id);
    EXPECT_EQ(bg.transform, (LayerTransform{0, 0, 1300, 2600, 0, false, false}));
    EXPECT_EQ(bg.opacity, 1.0f);
    const auto& shape = std::get<ShapeContent>(bg.content);
    EXPECT_EQ(shape.shapeType, ShapeType::rectangle);
    EXPECT_EQ(shape.fillGradient, cardStyle().backgroundGradient);
    EXPECT_FALSE(shape.fillColor);
    EXPECT_EQ(shape.strokeColor, (ColorValue{0, 0, 0, 0}));
    EXPECT_EQ(shape.sides, 4);
    EXPECT_EQ(p.assets.size(), 1u);
}

TEST(ScreenshotBeautifierTest, CropWidthWinsOverTheAssetAndAStyleWithoutShadowRemovesIt) {
    Project p = screenshotDocument(500, 1000, 4000);
    // 1000 cropped pixels over a 500 wide frame give a factor of 2 and a radius of 24. Using the
    // 4000 pixel asset instead would give 8 and 96.
    std::get<ImageContent>(p.layers[0].content).crop = CropRect{0, 0, 1000, 2000};
    BeautifyStyle style = cardStyle();
    style.shadowOpacity = 0;
    ScreenshotBeautifier::beautify(p, 0, style);
    const auto& image = std::get<ImageContent>(p.layers[1].content);
    EXPECT_DOUBLE_EQ(image.cornerRadius, 24);
    EXPECT_FALSE(image.shadow);
}

TEST(ScreenshotBeautifierTest, IndexOutsideTheLayersChangesNothing) {
    Project p = screenshotDocument(1000, 2000, 2000);
    const Project before = p;
    // The project has one layer, so 1 is the first index past the end.
    EXPECT_FALSE(ScreenshotBeautifier::beautify(p, 1, cardStyle()));
    EXPECT_FALSE(ScreenshotBeautifier::beautify(p, -1, cardStyle()));
    EXPECT_EQ(p, before);
}

TEST(ScreenshotBeautifierTest, OtherLayerKindsKeepTheirContent) {
    Project p;
    ShapeContent star;
    star.shapeType = ShapeType::star;
    star.cornerRadius = 3;
    p.layers.push_back(layerWithFrame(star, 400, 200));
    ScreenshotBeautifier::beautify(p, 0, cardStyle());
    // 400 * 1.3 and 200 * 1.3; each axis is padded by its own length, so the margins are 60 and
    // 30.
    EXPECT_EQ(p.canvas.width, 520);
    EXPECT_EQ(p.canvas.height, 260);
    EXPECT_EQ(p.layers[1].transform.x, 60);
    EXPECT_EQ(p.layers[1].transform.y, 30);
    // The star keeps its own corner radius of 3, since the style's radius and shadow go to image
    // layers.
    EXPECT_EQ(std::get<ShapeContent>(p.layers[1].content), star);
}

TEST(ScreenshotBeautifierTest, MeshBackgroundBecomesAnAssetWhenPainted) {
    BeautifyStyle style = cardStyle();
    style.meshColors = std::vector<ColorValue>{{1, 0, 0, 1}, {0, 0, 1, 1}};
    style.meshSeed = 42;
    std::uint64_t seenSeed = 0;
    // Starts as the opposite of the expected value, so the check below fails if the painter is
    // never called.
    bool seenVibrant = true;
    double seenW = 0, seenH = 0;
    MeshGradientPainter painter = [&](const std::vector<ColorValue>&, std::uint64_t seed, bool vibrant, double w, double h) {
        seenSeed = seed;
        seenVibrant = vibrant;
        seenW = w;
        seenH = h;
        return std::optional<Bitmap>(Bitmap(4, 4));
    };
    Project p = screenshotDocument(1000, 2000, 2000);
    auto mesh = ScreenshotBeautifier::beautify(p, 0, style, painter);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(seenSeed, 42u);
    EXPECT_FALSE(seenVibrant);  // the soft style
    // The painter is asked for the grown canvas, not for the 1000 x 2000 frame.
    EXPECT_EQ(seenW, 1300);
    EXPECT_EQ(seenH, 2600);
    ASSERT_EQ(p.assets.size(), 2u);
    const AssetReference& asset = p.assets.back();
    EXPECT_EQ(asset.id, mesh->assetId);
    EXPECT_EQ(asset.filename, mesh->assetId + ".png");
    EXPECT_EQ(asset.originalName, "Mesh Background");
    // The recorded size is the one requested from the painter, although the bitmap it returned is
    // only 4 x 4.
    EXPECT_EQ(asset.size, (AssetSize{1300, 2600}));
    EXPECT_EQ(asset.fileSize, 0);
    const auto& bg = std::get<ImageContent>(p.layers[0].content);
    // The layer, the asset entry and the returned mesh share one id, which is how the caller can
    // match the bitmap to its asset.
    EXPECT_EQ(bg.assetId, mesh->assetId);
    EXPECT_EQ(bg.adjustments, Adjustments{});
    EXPECT_EQ(bg.cornerRadius, 0);
    EXPECT_FALSE(bg.shadow);
}

TEST(ScreenshotBeautifierTest, MeshFallsBackToTheGradient) {
    int calls = 0;
    // The counter is captured by reference, so copies of this painter in the table all add to the
    // same count.
    MeshGradientPainter failing = [&](const std::vector<ColorValue>&, std::uint64_t, bool, double, double) {
        ++calls;
        return std::optional<Bitmap>();
    };
    struct Case {
        const char* what;
        std::optional<std::vector<ColorValue>> colors;
        MeshGradientPainter painter;
    };
    const Case cases[] = {
        {"empty colour list", std::vector<ColorValue>{}, failing},
        {"painter gives nothing", std::vector<ColorValue>{{1, 0, 0, 1}}, failing},
        {"no painter available", std::vector<ColorValue>{{1, 0, 0, 1}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BeautifyStyle style = cardStyle();
        style.meshColors = c.colors;
        Project p = screenshotDocument(100, 100, 100);
        EXPECT_FALSE(ScreenshotBeautifier::beautify(p, 0, style, c.painter));
        EXPECT_EQ(p.assets.size(), 1u);
        EXPECT_EQ(std::get<ShapeContent>(p.layers[0].content).fillGradient, style.backgroundGradient);
    }
    // Of the three cases, only the one with a colour and a painter gets as far as a call.
    EXPECT_EQ(calls, 1);  // an empty list is not worth painting
}

TEST(ScreenshotBeautifierTest, RefusesToGrowPastTheCanvasLimits) {
    struct Case {
        double w, h, padding;
    };
    const Case cases[] = {
        {15000, 1000, 0.15},  // 19500 a side
        {10000, 9000, 0.1},   // 12000 x 10800 = 129.6 MP
        {0, 1000, 0.15},      // nothing to show
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        // The helper divides by the width, so the zero case is built with a width of 1 and set to
        // 0 afterwards.
        Project p = screenshotDocument(c.w > 0 ? c.w : 1, c.h, 100);
        p.layers[0].transform.width = c.w;
        const Project before = p;
        BeautifyStyle style = cardStyle();
        style.padding = c.padding;
        try {
            ScreenshotBeautifier::beautify(p, 0, style);
            ADD_FAILURE() << "no error";
        } catch (const McpToolError& e) {
            // All three refusals carry the same limits text, including the one for area and the
            // one for an empty frame.
            EXPECT_NE(e.message().find("16384 pixels a side"), std::string::npos) << e.message();
        }
        // The size has to be checked before the first edit, or a refusal would leave a
        // half-changed project.
        EXPECT_EQ(p, before);
    }
    // 16384 a side and just under 100 MP is allowed.
    Project p = screenshotDocument(8192, 3000, 100);
    BeautifyStyle style = cardStyle();
    // Half the frame on both sides doubles it: 8192 becomes exactly 16384, so the side limit is
    // inclusive, and 16384 x 6000 is about 98.3 MP.
    style.padding = 0.5;
    ScreenshotBeautifier::beautify(p, 0, style);
    EXPECT_EQ(p.canvas.width, 16384);
    EXPECT_EQ(p.canvas.height, 6000);
}

} // namespace
} // namespace corvane
