/*
 * Checks how a template and a fill are turned into a project: picture frames and crops, value
 * bars, new asset and layer ids, which layers count as slots, and text that shrinks to fit. The
 * tests build a small template, call instantiate and look at the project and at the map from new
 * asset ids to pictures. Fill entries are matched to layers by name. The last test goes on to
 * composite and render the result, so that the computed frame is also seen in pixels.
 */
#include "templates/TemplateInstantiator.hpp"
#include "TemplateTestSupport.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/LayerCompositor.hpp"
#include "render/RenderTestSupport.hpp"

#include <gtest/gtest.h>


using namespace corvane;
using namespace corvane::test;
using namespace corvane::TemplateInstantiator;

namespace {

// 36 characters, upper-case hexadecimal in groups of 8-4-4-4-12.
bool isStoredUuid(const std::string& s) { return s.size() == 36 && parseUuid(s) == s; }

// The layer is named "Bar", which is the key its number is stored under in fill.values.
Layer valueSlot(LayerTransform frame) {
    return layerOf("Bar", ShapeContent{}, frame, TemplateSlotRole::value);
}

} // namespace

TEST(TemplateInstantiatorTest, FramesCropsAndBarsFollowTheFill) {
    struct Case {
        const char* what;
        Layer layer;
        // Size of the picture in pixels. A width of 0 means that the case puts no picture in the
        // fill, as for the bars.
        double imageW, imageH;
        // When this is not set the slot fills its frame, as the expected crops of those cases
        // show.
        std::optional<SlotImageFit> fit;
        // The point to keep, as fractions of the picture with y counted from the top. Without it
        // the centre is kept, and values outside 0 to 1 are clamped.
        std::optional<std::pair<double, double>> focus;
        // The share of the bar to show, clamped to 0 to 1. The longer side is scaled, and a square
        // bar scales its width. A tall bar keeps its bottom edge: 0.25 of a height of 400 is 100,
        // so y moves from 50 to 350 and the bottom stays at 450.
        std::optional<double> value;
        LayerTransform frame;
        // In picture pixels with y pointing up, unlike the frame. Keeping the top of a 500 x 1000
        // picture therefore gives y = 500, and keeping the bottom gives y = 0.
        std::optional<CropRect> crop;
    };
    Layer croppedSlot = imageSlot("Photo", frameAt(10, 20, 400, 400));
    // A crop set by the template must go when the slot is set to fit, because the letterbox is
    // worked out from the whole picture.
    std::get<ImageContent>(croppedSlot.content).crop = CropRect{1, 2, 3, 4};
    // For fit, 1000 x 500 in a 400 x 400 frame is scaled by 0.4 to 400 x 200, and half of the 200
    // left over moves y from 20 to 120. For fill, the largest square in the same picture is 500 x
    // 500, which leaves 500 pixels spare across: the centre takes x = 250, the left 0 and the
    // right 500. A focus of 7 is clamped to 1 and also gives 500.
    const Case cases[] = {
        {"fit letterboxes", imageSlot("Photo", frameAt(10, 20, 400, 400)), 1000, 500, SlotImageFit::fit, {}, {},
         frameAt(10, 120, 400, 200), std::nullopt},
        {"fit drops a template crop", croppedSlot, 1000, 500, SlotImageFit::fit, {}, {}, frameAt(10, 120, 400, 200),
         std::nullopt},
        {"fill, centre", imageSlot("Photo", frameAt(0, 0, 400, 400)), 1000, 500, {}, {}, {}, frameAt(0, 0, 400, 400),
         CropRect{250, 0, 500, 500}},
        {"fill, left", imageSlot("Photo", frameAt(0, 0, 400, 400)), 1000, 500, SlotImageFit::fill,
         std::pair{0.0, 0.5}, {}, frameAt(0, 0, 400, 400), CropRect{0, 0, 500, 500}},
        {"fill, right", imageSlot("Photo", frameAt(0, 0, 400, 400)), 1000, 500, {}, std::pair{1.0, 0.5}, {},
         frameAt(0, 0, 400, 400), CropRect{500, 0, 500, 500}},
        {"fill, top kept (y up)", imageSlot("Photo", frameAt(0, 0, 400, 400)), 500, 1000, {}, std::pair{0.5, 0.0},
         {}, frameAt(0, 0, 400, 400), CropRect{0, 500, 500, 500}},
        {"fill, bottom kept", imageSlot("Photo", frameAt(0, 0, 400, 400)), 500, 1000, {}, std::pair{0.5, 1.0}, {},
         frameAt(0, 0, 400, 400), CropRect{0, 0, 500, 500}},
        {"fill, focus clamped", imageSlot("Photo", frameAt(0, 0, 400, 400)), 1000, 500, {}, std::pair{7.0, -3.0},
         {}, frameAt(0, 0, 400, 400), CropRect{500, 0, 500, 500}},
        {"tall bar", valueSlot(frameAt(0, 50, 100, 400)), 0, 0, {}, {}, 0.25, frameAt(0, 350, 100, 100), {}},
        {"bar above 1", valueSlot(frameAt(0, 50, 100, 400)), 0, 0, {}, {}, 1.5, frameAt(0, 50, 100, 400), {}},
        {"wide bar below 0", valueSlot(frameAt(5, 5, 300, 40)), 0, 0, {}, {}, -0.2, frameAt(5, 5, 0, 40), {}},
        {"tall bar below 0", valueSlot(frameAt(0, 50, 100, 400)), 0, 0, {}, {}, -0.2, frameAt(0, 450, 100, 0), {}},
        {"square bar scales its width", valueSlot(frameAt(0, 0, 80, 80)), 0, 0, {}, {}, 0.5, frameAt(0, 0, 40, 80),
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TemplateFill fill;
        if (c.imageW > 0) fill.images[c.layer.name] = pictureOf(c.imageW, c.imageH);
        // Settings are added only when the case names them, so the other cases run on the
        // defaults.
        if (c.fit) fill.fits[c.layer.name] = *c.fit;
        if (c.focus) fill.focus[c.layer.name] = *c.focus;
        if (c.value) fill.values[c.layer.name] = *c.value;
        const auto result = instantiate(templateOf({c.layer}), fill);
        ASSERT_EQ(result.project.layers.size(), 1u);
        const Layer& out = result.project.layers[0];
        EXPECT_EQ(out.transform, c.frame);
        // Bars hold a shape and give a null pointer here, so only picture slots have their crop
        // compared.
        if (const auto* image = std::get_if<ImageContent>(&out.content)) {
            EXPECT_EQ(image->crop, c.crop);
        }
    }
}

TEST(TemplateInstantiatorTest, FilledImageSlotsGetFreshAssets) {
    // Two slots of one name are both filled: two asset ids, one picture.
    Template t = templateOf({imageSlot("Photo", frameAt(0, 0, 100, 100), "TEMPLATE-ASSET"),
                             imageSlot("Photo", frameAt(100, 0, 100, 100)), imageSlot("Other", frameAt(0, 0, 50, 50))});
    // Gives the template an asset of its own, to show below that it does not reach the project.
    t.assets = std::vector<AssetReference>{AssetReference{"TEMPLATE-ASSET", "t.png", "t", {10, 10}, {}, 3}};
    TemplateFill fill;
    const Image picture = pictureOf(640, 480);
    fill.images["Photo"] = picture;
    // No slot has this name. The entry is ignored and makes no asset, which the count of two below
    // confirms.
    fill.images["Nobody"] = picture;
    const auto result = instantiate(t, fill);

    // The counts are asserted first because the lines below index into the list.
    ASSERT_EQ(result.project.assets.size(), 2u);
    ASSERT_EQ(result.images.size(), 2u);
    const auto& first = result.project.assets[0];
    const auto& second = result.project.assets[1];
    EXPECT_NE(first.id, second.id);
    for (const auto& asset : result.project.assets) {
        EXPECT_TRUE(isStoredUuid(asset.id)) << asset.id;
        EXPECT_EQ(asset.filename, asset.id + ".png");
        EXPECT_EQ(asset.originalName, "Photo");
        EXPECT_EQ(asset.size, (AssetSize{640, 480}));
        EXPECT_EQ(asset.colorProfile, ColorProfileType::sRGB);
        EXPECT_EQ(asset.fileSize, 0);
        ASSERT_TRUE(result.images.count(asset.id));
        EXPECT_TRUE(result.images.at(asset.id).isSameAs(picture));  // handed on uncropped
    }
    // Assets are listed in the order of the layers they fill, so the first slot points to the
    // first asset.
    EXPECT_EQ(std::get<ImageContent>(result.project.layers[0].content).assetId, first.id);
    EXPECT_EQ(std::get<ImageContent>(result.project.layers[1].content).assetId, second.id);
    // An unfilled slot keeps its (empty) asset; the template's own assets are not carried over.
    EXPECT_EQ(std::get<ImageContent>(result.project.layers[2].content).assetId, "");
}

TEST(TemplateInstantiatorTest, OnlyTopLevelSlotsOfTheirOwnKindAreFilled) {
    // Has the same name as the top-level slots, so only its place inside the group can keep it
    // from being filled.
    Layer inner = textSlot("Title", "Old", 20);
    Layer group = layerOf("Card", LayerList{inner}, frameAt(0, 0, 400, 100));
    // The role says image but the content is a shape, so the slot is listed and yet cannot take a
    // picture.
    Layer shapeAsImage = layerOf("Photo", ShapeContent{}, frameAt(0, 0, 100, 100), TemplateSlotRole::image);
    // The last argument removes the slot role. The fill names this layer too, so its text would
    // change if the name alone were enough.
    Layer plainText = textSlot("Caption", "Plain", 20, frameAt(0, 0, 400, 100), std::nullopt);
    const Template t =
        templateOf({textSlot("Title", "Old", 20), group, shapeAsImage, plainText, textSlot("Title", "Old", 20)});

    // Slots come in layer order with duplicates kept. Text slots carry their current text as the
    // sample, and image slots have none.
    EXPECT_EQ(slots(t), (std::vector<SlotInfo>{{"Title", TemplateSlotRole::text, "Old"},
                                               {"Photo", TemplateSlotRole::image, std::nullopt},
                                               {"Title", TemplateSlotRole::text, "Old"}}));

    TemplateFill fill;
    fill.texts = {{"Title", "New"}, {"Caption", "Changed"}};
    fill.images["Photo"] = pictureOf(10, 10);
    const auto result = instantiate(t, fill);
    const auto& layers = result.project.layers;
    ASSERT_EQ(layers.size(), 5u);
    EXPECT_EQ(std::get<TextContent>(layers[0].content).text, "New");
    EXPECT_EQ(std::get<TextContent>(layers[4].content).text, "New");
    // The group's child is no slot: not filled, and it keeps its id.
    const auto& children = std::get<LayerList>(layers[1].content);
    ASSERT_EQ(children.size(), 1u);
    // Compares the whole child layer, so a new id would fail here as well as a new text.
    EXPECT_EQ(children[0], inner);
    // An image slot holding a shape, and a text without a slot role, stay as they are.
    EXPECT_EQ(layers[2].content, shapeAsImage.content);
    EXPECT_EQ(std::get<TextContent>(layers[3].content).text, "Plain");
    // A picture that no layer could take must not leave an unused asset behind.
    EXPECT_TRUE(result.project.assets.empty());
    EXPECT_TRUE(result.images.empty());
}

TEST(TemplateInstantiatorTest, AnEmptyFillGivesTheTemplateWithNewTopLevelIds) {
    Template t = templateOf({imageSlot("Photo", frameAt(0, 0, 100, 100), "TEMPLATE-ASSET"),
                             layerOf("Card", LayerList{textSlot("Title", "Hi", 20)}, frameAt(0, 0, 10, 10)),
                             textSlot("Title", "Hello", 30)});
    t.assets = std::vector<AssetReference>{};
    const auto result = instantiate(t, TemplateFill{});
    const Project& p = result.project;
    EXPECT_EQ(p.version, "1.0");
    EXPECT_EQ(p.canvas, t.canvas);
    EXPECT_TRUE(p.assets.empty());
    EXPECT_TRUE(p.guides.empty());
    ASSERT_EQ(p.layers.size(), t.layers.size());
    // Each top-level layer gets a new id and changes in nothing else. Putting the old id back on a
    // copy must make the two equal, and for the group that comparison includes the child with its
    // own id.
    for (std::size_t i = 0; i < t.layers.size(); ++i) {
        EXPECT_NE(p.layers[i].id, t.layers[i].id);
        EXPECT_TRUE(isStoredUuid(p.layers[i].id));
        Layer sameId = p.layers[i];
        sameId.id = t.layers[i].id;
        EXPECT_EQ(sameId, t.layers[i]);
    }
}

// Whether a text fits depends on font metrics, so the test fonts are registered once, before the
// first test of the suite.
class TemplateTextFitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerTestFonts(); }
};

TEST_F(TemplateTextFitTest, StrictKeepsTheSizeAndShrinkNeverEnlarges) {
    const std::string overflowing = "A much longer headline that cannot fit this narrow frame at all";
    const Template t = templateOf({textSlot("Title", "Hi", 40, frameAt(0, 0, 200, 60)),
                                   textSlot("Short", "Hi", 40, frameAt(0, 0, 600, 200))});
    TemplateFill fill;
    fill.texts = {{"Title", overflowing}, {"Short", "Ok"}};

    // The same fill is used twice with only this setting changed, so any difference in size comes
    // from it.
    fill.textFit = SlotTextFit::strict;
    auto strict = instantiate(t, fill).project.layers;
    // Strict leaves the size at 40 even though the text overflows the 200 x 60 frame.
    EXPECT_EQ(std::get<TextContent>(strict[0].content).fontSize, 40.0f);
    EXPECT_EQ(std::get<TextContent>(strict[0].content).text, overflowing);

    fill.textFit = SlotTextFit::shrink;
    auto shrunk = instantiate(t, fill).project.layers;
    EXPECT_LT(std::get<TextContent>(shrunk[0].content).fontSize, 40.0f);
    // The size may drop to 60 percent of the template's, here 24, and not below.
    EXPECT_GE(std::get<TextContent>(shrunk[0].content).fontSize, 40.0f * 0.6f);
    EXPECT_EQ(std::get<TextContent>(shrunk[1].content).fontSize, 40.0f);  // fits: never enlarged
}

TEST_F(TemplateTextFitTest, AFittedPictureCompositesInsideItsLetterbox) {
    const Template t = templateOf({imageSlot("Photo", frameAt(0, 0, 200, 200))}, 200, 200, {1, 1, 1, 1});
    TemplateFill fill;
    // The picture is 100 x 50 and blue on a white canvas. Fitted into 200 x 200 it is doubled to
    // 200 x 100, which leaves a white band of 50 rows above and below.
    fill.images["Photo"] = pictureOf(100, 50, {0, 0, 1, 1});
    fill.fits["Photo"] = SlotImageFit::fit;
    const auto result = instantiate(t, fill);

    AssetImages assets;
    // The compositor finds pictures by asset id, so the ids made by instantiate are carried over
    // as keys.
    for (const auto& [id, image] : result.images) assets[id] = AssetImage(image);
    DesignEngine design;
    ImageEngine engine;
    // The constant colour is cut to the size of the canvas to give the layers a bounded
    // background.
    const Image background = constantColor(t.canvas.backgroundColor).cropped(Rect::fromXYWH(0, 0, 200, 200));
    const Image composite = compositeLayers(result.project.layers, background, assets, design, engine, 200, 200);
    const Bitmap out = RenderContext({.threads = 1}).render(composite, PixelRect{0, 0, 200, 200}, AlphaMode::straight);
    auto rgb = [&](int x, int row) {
        const std::uint8_t* p = out.at(x, row);
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The 200 x 100 letterbox spans rows 50 to 149 of the canvas.
    for (int row : {55, 100, 144}) EXPECT_EQ(rgb(100, row), (std::array<int, 3>{0, 0, 255})) << row;
    // The rows probed stay about five away from the edges of the picture, so blending at the edges
    // cannot affect the result.
    for (int row : {5, 45, 154, 195}) EXPECT_EQ(rgb(100, row), (std::array<int, 3>{255, 255, 255})) << row;
}
