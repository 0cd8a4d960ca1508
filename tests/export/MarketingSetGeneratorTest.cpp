/*
 * Checks how a picture and a canvas size become an editable two-layer document, and which canvas
 * sizes are offered. The helpers build a flat picture and a white canvas; makeProject combines
 * them with the shared card style, and the tests read the resulting layers by index, background
 * first and picture second. One test covers the fitting arithmetic, one the content of both
 * layers, and the last the preset table.
 */
#include "export/MarketingSetGenerator.hpp"

#include "imagecore/Ops.hpp"
#include "render/ScreenshotBeautifier.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// The crop gives the flat colour its size, which is what the fitting works from; the colour itself
// is not checked.
Image pictureOf(double width, double height) {
    return crop(constantColor(ColorValue{1, 0, 0, 1}), Rect::fromXYWH(0, 0, width, height));
}

// Also builds the expected value when the project's canvas is compared, so fields not set here
// must keep their defaults in the result.
CanvasSpec canvasOf(std::int64_t width, std::int64_t height) {
    CanvasSpec spec;
    spec.width = width;
    spec.height = height;
    spec.backgroundColor = ColorValue{1, 1, 1, 1};
    return spec;
}

TEST(MarketingSetGeneratorTest, PictureIsFittedInsideThePaddingAndCentred) {
    struct Case {
        double w, h;
        std::int64_t W, H;
        LayerTransform frame;
    };
    // On 1080 x 1080 the padding is 162, 15% of the side, which leaves 756. On 1200 x 630 it is
    // 94.5 at top and bottom, leaving a height of 441; the 1:2 picture is then 220.5 wide and
    // starts at (1200 - 220.5) / 2 = 489.75. On 1080 x 1920 the 2:1 picture is 756 by 378 and
    // starts at (1920 - 378) / 2 = 771.
    const Case cases[] = {
        {1000, 1000, 1080, 1080, {162, 162, 756, 756, 0, false, false}},
        // A portrait picture on a landscape canvas is held by the height.
        {500, 1000, 1200, 630, {489.75, 94.5, 220.5, 441, 0, false, false}},
        // A wide picture on a tall canvas is held by the width.
        {2000, 1000, 1080, 1920, {162, 771, 756, 378, 0, false, false}},
    };
    const BeautifyStyle style = MarketingSetGenerator::cardStyle();
    for (const Case& c : cases) {
        const Project project = MarketingSetGenerator::makeProject(pictureOf(c.w, c.h), "PIC", canvasOf(c.W, c.H), style);
        // Must be an ASSERT, since the next line indexes the second layer.
        ASSERT_EQ(project.layers.size(), 2u);
        const LayerTransform& frame = project.layers[1].transform;
        EXPECT_NEAR(frame.x, c.frame.x, 1e-9) << c.w << "x" << c.h << " on " << c.W << "x" << c.H;
        EXPECT_NEAR(frame.y, c.frame.y, 1e-9);
        EXPECT_NEAR(frame.width, c.frame.width, 1e-9);
        EXPECT_NEAR(frame.height, c.frame.height, 1e-9);
        EXPECT_EQ(project.canvas, canvasOf(c.W, c.H));
    }
}

TEST(MarketingSetGeneratorTest, DocumentIsAGradientCardUnderTheRoundedPicture) {
    const BeautifyStyle style = MarketingSetGenerator::cardStyle();
    const Project project = MarketingSetGenerator::makeProject(pictureOf(3000, 2000), "PIC", canvasOf(1080, 1080), style);
    EXPECT_EQ(project.version, "1.0");
    // The picture is referred to by its id alone; makeProject adds no asset entry for it.
    EXPECT_TRUE(project.assets.empty());
    EXPECT_TRUE(project.guides.empty());
    ASSERT_EQ(project.layers.size(), 2u);

    const Layer& background = project.layers[0];
    EXPECT_EQ(background.name, "Background");
    EXPECT_EQ(background.transform, (LayerTransform{0, 0, 1080, 1080, 0, false, false}));
    const auto* shape = std::get_if<ShapeContent>(&background.content);
    // get_if gives null when the layer holds another kind of content, so the test must stop before
    // reading through the pointer.
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->shapeType, ShapeType::rectangle);
    // The gradient is the only fill; a solid colour must not be set beside it.
    EXPECT_FALSE(shape->fillColor.has_value());
    ASSERT_TRUE(shape->fillGradient.has_value());
    EXPECT_EQ(shape->fillGradient->angle, 135);
    ASSERT_EQ(shape->fillGradient->stops.size(), 2u);
    EXPECT_EQ(shape->fillGradient->stops[0].color.hexString(), "#0575E6");
    EXPECT_EQ(shape->fillGradient->stops[0].position, 0);
    EXPECT_EQ(shape->fillGradient->stops[1].color.hexString(), "#021B79");
    EXPECT_EQ(shape->fillGradient->stops[1].position, 1);
    EXPECT_EQ(shape->strokeWidth, 0);
    EXPECT_EQ(shape->sides, 4);
    EXPECT_FALSE(shape->shadow.has_value());

    const Layer& screenshot = project.layers[1];
    EXPECT_EQ(screenshot.name, "Screenshot");
    const auto* image = std::get_if<ImageContent>(&screenshot.content);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->assetId, "PIC");
    EXPECT_FALSE(image->crop.has_value());
    // Radius and shadow in the picture's own pixels, as the beautifier gives them.
    const auto metrics = ScreenshotBeautifier::styleMetrics(screenshot.transform.width, screenshot.transform.height,
                                                            3000, style);
    // The expected value comes from the same function, so this checks that the displayed size and
    // the 3000 pixel width are passed on correctly. The picture is shown 756 wide, so 12 units on
    // the canvas span 12 * 3000 / 756, about 47.6 picture pixels.
    EXPECT_DOUBLE_EQ(image->cornerRadius, metrics.cornerRadius);
    EXPECT_GT(image->cornerRadius, 12);  // 12 displayed points are more pixels of a larger picture
    EXPECT_EQ(image->shadow, metrics.shadow);
    // Two empty optionals would compare equal above, so the shadow's presence needs its own check.
    ASSERT_TRUE(image->shadow.has_value());

    for (const Layer& layer : project.layers) {
        EXPECT_TRUE(layer.visible);
        EXPECT_FALSE(layer.locked);
        EXPECT_EQ(layer.opacity, 1);
        EXPECT_FALSE(layer.slotRole.has_value());
        EXPECT_FALSE(layer.paletteRole.has_value());
        // 36 characters is the text form of a UUID: 32 hex digits and 4 hyphens.
        EXPECT_EQ(layer.id.size(), 36u);
    }
    EXPECT_NE(project.layers[0].id, project.layers[1].id);
}

TEST(MarketingSetGeneratorTest, PresetTableHasTheSevenSizesInOrder) {
    std::vector<std::string> rows;
    for (const MarketingSetPreset& p : MarketingSetGenerator::presets()) {
        // Joining the fields into one string lets a single comparison below check ids, names,
        // sizes, count and order together.
        rows.push_back(p.id + "|" + p.name + "|" + std::to_string(p.spec.width) + "x" + std::to_string(p.spec.height));
        EXPECT_EQ(p.spec.dpi, 72);
        EXPECT_EQ(p.spec.backgroundColor, (ColorValue{1, 1, 1, 1}));
    }
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "instagram-square|Instagram Square|1080x1080", "instagram-story|Instagram Story|1080x1920",
                        "instagram-portrait|Instagram Portrait|1080x1350", "facebook-feed|Facebook Feed|1200x630",
                        "twitter-post|X Post|1200x675", "youtube-thumbnail|YouTube Thumbnail|1280x720",
                        "linkedin-post|LinkedIn Post|1200x627"}));
}

} // namespace
} // namespace corvane
