/*
 * Exercises the path from a project's layers and asset bytes to a composited picture, together
 * with the pixel budget that guards it and the cache that keeps decoded assets between renders.
 * renderDocument returns an Image that is only a recipe; the fixture's pixels helper runs it
 * through a RenderContext to get bytes that can be compared. Further tests call the budget
 * functions and DecodedAssetCache directly, and check that storeLayerPNG keeps a payload and its
 * asset record in step.
 */
#include "render/DocumentRender.hpp"

#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/JpegEncoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/Ops.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "render/DecodedAssetCache.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

std::string redPng(int w, int h) {
    Bitmap b(w, h);
    for (int i = 0; i < w * h; ++i) {
        b.pixels[std::size_t(i) * 4] = 255;
        b.pixels[std::size_t(i) * 4 + 3] = 255;
    }
    auto bytes = encodePng(b, AlphaMode::premultiplied);
    return std::string(bytes->begin(), bytes->end());
}

TEST(RenderBudget, AllowsExactlyThreeHundredMegapixels) {
    const std::vector<std::pair<double, double>> two100 = {{10000, 10000}, {10000, 10000}};
    // Two sources and the canvas at 100,000,000 pixels each make exactly 300,000,000, which still
    // passes: the limit is inclusive.
    EXPECT_EQ(renderWorkingSet(two100, 10000, 10000), 300'000'000);
    EXPECT_FALSE(renderBudgetError(renderWorkingSet(two100, 10000, 10000), 2));

    const std::vector<std::pair<double, double>> onePixelMore = {{10000, 10000}, {10000, 10000}, {1, 1}};
    // 300,000,001 pixels are refused, though the text still rounds them to 300 MP. The image count
    // in the text is the second argument, 2 here, not the three sizes summed above.
    std::optional<std::string> refusal = renderBudgetError(renderWorkingSet(onePixelMore, 10000, 10000), 2);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal,
              "render working set is ~300 MP (canvas + 2 source images) \u2014 over the 300 MP budget; downscale the "
              "source images or the canvas");
}

TEST(RenderBudget, WorkingSetSaturatesAndIgnoresNegativeAreas) {
    EXPECT_EQ(renderWorkingSet({}, -5, 10), 0);
    EXPECT_EQ(renderWorkingSet({{2.5, 2}}, 3, 3), 14);  // 5 + 9: sources multiplied as doubles
    // The product overflows even a double, so the sum has to be clamped; converting such a value
    // to an integer is undefined in C++.
    EXPECT_EQ(renderWorkingSet({{1e300, 1e300}}, 1, 1), INT64_MAX);
    EXPECT_EQ(renderWorkingSet({}, INT64_MAX, 3), INT64_MAX);
    // A negative side makes the area count as 0, so it can't lower the total or wrap around.
    EXPECT_EQ(renderWorkingSet({}, INT64_MAX, -3), 0);
}

ProjectBundleIO::Contents document(std::int64_t w, std::int64_t h, ColorValue background) {
    ProjectBundleIO::Contents c;
    c.project.canvas.width = w;
    c.project.canvas.height = h;
    c.project.canvas.backgroundColor = background;
    return c;
}

class DocumentRender : public ::testing::Test {
protected:
    DesignEngine design;
    ImageEngine engine;
    static Bitmap pixels(const Image& image, int w, int h) {
        return RenderContext({.threads = 1}).render(image, PixelRect{0, 0, w, h}, AlphaMode::straight);
    }
};

TEST_F(DocumentRender, CompositesLayersOverTheCanvasColour) {
    ProjectBundleIO::Contents c = document(8, 6, ColorValue{0, 0, 1, 1});
    c.assetPayloads["A"] = redPng(2, 2);
    c.assetPayloads["broken"] = "not an image";  // left out, not fatal
    Layer layer;
    layer.id = "L";
    layer.transform = LayerTransform{0, 0, 4, 3, 0, false, false};
    ImageContent content;
    content.assetId = "A";
    layer.content = content;
    c.project.layers = {layer};
    Image out = renderDocument(c, design, engine);
    EXPECT_EQ(out.extent(), Rect::fromXYWH(0, 0, 8, 6));
    Bitmap b = pixels(out, 8, 6);
    EXPECT_EQ(b.at(1, 1)[0], 255);  // top-left: the layer, stretched to its frame
    EXPECT_EQ(b.at(6, 4)[2], 255);  // elsewhere the background
    EXPECT_EQ(b.at(6, 4)[0], 0);
}

TEST_F(DocumentRender, TransparentBackgroundStaysTransparent) {
    Bitmap b = pixels(renderDocument(document(4, 4, ColorValue{1, 1, 1, 0}), design, engine), 4, 4);
    EXPECT_EQ(b.at(2, 2)[3], 0);
}

TEST_F(DocumentRender, RefusesOverBudgetBeforeRenderingAndFailsOnAnEmptyCanvas) {
    auto message = [&](const ProjectBundleIO::Contents& c) {
        try {
            renderDocument(c, design, engine);
        } catch (const McpToolError& e) {
            return e.message();
        }
        return std::string("(no error)");
    };
    ProjectBundleIO::Contents big = document(20000, 15000, ColorValue{});
    // 20000 x 15000 is already 300,000,000, so this one-pixel payload tips it over. It counts
    // although no layer shows it.
    big.assetPayloads["A"] = redPng(1, 1);
    EXPECT_EQ(message(big).rfind("render working set is ~300 MP (canvas + 1 source images) \u2014 over", 0), 0u)
        << message(big);
    EXPECT_EQ(message(document(20000, 15000, ColorValue{})), "(no error)");  // exactly the budget: builds the recipe
    // No width means no canvas area, so the budget has no objection and the failure comes from
    // compositing instead.
    EXPECT_EQ(message(document(0, 10, ColorValue{})), "compositing failed");
}

// A photo shown at a quarter of its size: the JPEG decodes at a quarter
// (its pixels are what the cache keeps), and the render shows the same
// picture whether its pixels come from the decoder or from the cache.
TEST_F(DocumentRender, PhotoShownSmallDecodesSmallAndIsKeptForTheNextRender) {
    Bitmap photo(400, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            std::uint8_t* p = photo.at(x, y);
            p[0] = x < 200 ? 255 : 0;
            p[2] = x < 200 ? 0 : 255;
            p[3] = 255;
        }
    RasterView view;
    view.width = photo.width;
    view.height = photo.height;
    view.rgba = photo.pixels.data();
    view.stride = static_cast<std::size_t>(photo.width) * 4;
    ProjectBundleIO::Contents c = document(100, 50, ColorValue{1, 1, 1, 1});
    c.assetPayloads["P"] = encodeJpeg(view, JpegOptions{});
    Layer layer;
    layer.id = "L";
    layer.transform = LayerTransform{0, 0, 100, 50, 0, false, false};
    ImageContent content;
    content.assetId = "P";
    content.cornerRadius = 40;
    layer.content = content;
    c.project.layers = {layer};

    DecodedAssetCache cache;
    // The render without a cache is the reference for both cached ones: the first fills the cache,
    // the second reads from it.
    const Bitmap uncached = pixels(renderDocument(c, design, engine), 100, 50);
    const Bitmap first = pixels(renderDocument(c, design, engine, &cache), 100, 50);
    EXPECT_EQ(cache.pixelCount(), 100 * 50);  // 1/4 of each side
    const Bitmap second = pixels(renderDocument(c, design, engine, &cache), 100, 50);
    EXPECT_EQ(first.pixels, uncached.pixels);
    EXPECT_EQ(second.pixels, uncached.pixels);
    // JPEG is lossy, so the halves are checked against a threshold, well away from the colour edge
    // at x = 50.
    EXPECT_GT(second.at(25, 25)[0], 240);  // red half
    EXPECT_GT(second.at(75, 25)[2], 240);  // blue half
    EXPECT_EQ(second.at(0, 0)[1], 255);    // the rounded corner shows the white canvas

    // Shown larger, it is decoded again at the larger size (6/8).
    c.project.layers[0].transform.width = 290;
    c.project.layers[0].transform.height = 145;
    // The returned picture is dropped, yet the count grows: decoding happens while the recipe is
    // built. 290 of 400 is 0.725, so 5/8 (250 pixels) is too small and 6/8 gives 300 x 150. The
    // 100 x 50 entry stays beside it.
    renderDocument(c, design, engine, &cache);
    EXPECT_EQ(cache.pixelCount(), 100 * 50 + 300 * 150);
}

TEST(DecodedAssetCache, KeepsTheMostRecentlyUsedWithinItsPixels) {
    auto bitmap = [](int w, int h) { return std::make_shared<const Bitmap>(w, h); };
    const auto a = DecodedAssetCache::digestOf(std::vector<std::uint8_t>{1, 2, 3});
    const auto b = DecodedAssetCache::digestOf(std::vector<std::uint8_t>{1, 2, 4});
    const auto d = DecodedAssetCache::digestOf(std::vector<std::uint8_t>{9});
    EXPECT_NE(a, b);
    // The limit is in pixels, not entries: 40 + 20 + 30 = 90 fit within 100.
    DecodedAssetCache cache(100);
    cache.insert(a, 1, bitmap(5, 8));
    cache.insert(a, 0.5, bitmap(4, 5));  // another size of the same bytes
    cache.insert(b, 1, bitmap(6, 5));
    EXPECT_EQ(cache.pixelCount(), 90);
    // A find also refreshes an entry's age. After these two, b is the oldest although it was
    // inserted last.
    EXPECT_EQ(cache.find(a, 1)->width, 5);  // now the most recent
    EXPECT_EQ(cache.find(a, 0.5)->width, 4);
    EXPECT_EQ(cache.find(a, 0.25), nullptr);
    cache.insert(d, 1, bitmap(5, 5));  // 115 pixels: the least recent (b) goes
    EXPECT_EQ(cache.find(b, 1), nullptr);
    EXPECT_EQ(cache.pixelCount(), 85);
    // The old 40 pixels leave the count before the new 4 join it: 85 - 40 + 4 = 49.
    cache.insert(a, 1, bitmap(2, 2));  // replaces, never doubles
    EXPECT_EQ(cache.pixelCount(), 49);
    EXPECT_EQ(cache.find(a, 1)->width, 2);
    cache.insert(b, 1, bitmap(11, 10));  // larger than the whole cache: not kept
    EXPECT_EQ(cache.find(b, 1), nullptr);
    // The 110 pixels are turned away without evicting anything, so the count stays at 49.
    EXPECT_EQ(cache.pixelCount(), 49);
}

TEST_F(DocumentRender, RegistryStoresPngAndKeepsRecordsTrue) {
    // A constant colour has no edges; the crop gives it the 6 x 5 bounds that encoding needs.
    Image image = crop(constantColor({0, 1, 0, 1}), Rect::fromXYWH(0, 0, 6, 5));
    ProjectBundleIO::Contents c = document(10, 10, ColorValue{});
    AssetReference ref;
    ref.id = "A";
    ref.filename = "photo.jpg";
    ref.originalName = "Photo.jpg";
    c.project.assets = {ref};
    storeLayerPNG(c, "A", image);
    ASSERT_EQ(c.project.assets.size(), 1u);
    EXPECT_EQ(c.project.assets[0].size, (AssetSize{6, 5}));
    EXPECT_EQ(c.project.assets[0].fileSize, static_cast<std::int64_t>(c.assetPayloads["A"].size()));
    // The name keeps its .jpg ending although the payload is now PNG, which the probe below reads
    // from the bytes.
    EXPECT_EQ(c.project.assets[0].filename, "photo.jpg");
    std::optional<ImageInfo> info = probeImage(
        {reinterpret_cast<const std::uint8_t*>(c.assetPayloads["A"].data()), c.assetPayloads["A"].size()});
    ASSERT_TRUE(info);
    EXPECT_EQ(info->format, ImageFormat::png);
    EXPECT_EQ(info->width, 6);

    // Without a record the pixels would not be saved with the bundle: one is made.
    storeLayerPNG(c, "B", image);
    ASSERT_EQ(c.project.assets.size(), 2u);
    EXPECT_EQ(c.project.assets[1].id, "B");
    EXPECT_EQ(c.project.assets[1].filename, "B.png");
    EXPECT_EQ(c.project.assets[1].size, (AssetSize{6, 5}));

    // Nothing to encode: refused, nothing changed.
    const ProjectBundleIO::Contents before = c;
    // The throw must come before the payload or the record is touched, hence the comparison with
    // the copy.
    EXPECT_THROW(storeLayerPNG(c, "A", clearImage()), McpToolError);
    EXPECT_EQ(c, before);
    EXPECT_FALSE(pngBytes(constantColor({1, 1, 1, 1})));
}

} // namespace
} // namespace corvane
