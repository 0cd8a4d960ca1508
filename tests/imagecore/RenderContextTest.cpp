/*
 * Checks how image graphs become pixels: colour blending and encoding, the vertical axis, extents,
 * how much input a blur asks for, and whether tiling changes the result. The tests build a lazy
 * graph from small sources and filters, then pull it through render for 8-bit output, renderFloat
 * for floats, or renderWorking and evaluate for working-space tiles. Image coordinates grow
 * upward, while bitmap row 0 is the top. A probe source logs the regions requested from it, so
 * fetch sizes can be checked as well as pixels.
 */
#include "ImageTestSupport.hpp"
#include "imagecore/ImageOp.hpp"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <mutex>

namespace corvane {
namespace {

using test::linearPixel;
using test::makeBitmap;

TEST(RenderContextTest, HalfWhiteOverBlackCompositesInLinearLight) {
    Image white = constantColor({1, 1, 1, 0.5f});
    Image black = constantColor({0, 0, 0, 1});
    Bitmap out = RenderContext().render(sourceOver(white, black), {0, 0, 2, 2});
    ASSERT_EQ(out.width, 2);
    EXPECT_EQ(out.at(0, 0)[0], 188);  // linear 0.5, not sRGB 128
    // Alpha adds up to full coverage: 0.5 from the white plus 1 * (1 - 0.5) from the black is 1,
    // stored as 255.
    EXPECT_EQ(out.at(1, 1)[3], 255);
}

TEST(RenderContextTest, BitmapTopRowIsAtTheTopOfTheWorkingSpace) {
    // 3 x 4 bitmap: the top two rows red, the bottom two blue.
    Image img = imageFromBitmap(makeBitmap(3, 4, [](int, int row) {
                                    return row < 2 ? std::array<std::uint8_t, 4>{255, 0, 0, 255} : std::array<std::uint8_t, 4>{0, 0, 255, 255};
                                }),
                                AlphaMode::premultiplied);
    EXPECT_EQ(img.extent(), Rect::fromXYWH(0, 0, 3, 4));
    // With y growing upward, the top two rows of a 4-high image are y 2 to 4, so this crop must
    // come out red. An upside-down import would make it blue.
    Image topHalf = crop(img, Rect::fromXYWH(0, 2, 3, 2));
    EXPECT_EQ(topHalf.extent(), Rect::fromXYWH(0, 2, 3, 2));
    Bitmap out = RenderContext().render(topHalf, RenderContext::integralExtent(topHalf));
    ASSERT_EQ(out.height, 2);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(out.at(0, y)[0], 255);
        EXPECT_EQ(out.at(0, y)[2], 0);
    }
    // A render of the whole bitmap gives back the bitmap itself.
    Bitmap whole = RenderContext().render(img, {0, 0, 3, 4});
    EXPECT_EQ(whole.at(2, 0)[0], 255);
    EXPECT_EQ(whole.at(2, 3)[2], 255);
}

TEST(RenderContextTest, OutsideTheExtentIsTransparentAndBlursFadeAtEdges) {
    Image square = crop(constantColor({1, 1, 1, 1}), Rect::fromXYWH(10, 10, 20, 20));
    Image blurred = gaussianBlur(square, 3);
    // The blur reaches 3 sigma, here 9 pixels, on each side: 10 - 9 = 1 and 20 + 2 * 9 = 38.
    EXPECT_EQ(blurred.extent(), Rect::fromXYWH(1, 1, 38, 38));
    EXPECT_EQ(linearPixel(square, 5, 5)[3], 0.0f);
    EXPECT_EQ(linearPixel(square, 15, 15)[3], 1.0f);
    // Pixel 20 has its centre at 20.5, at least 9.5 from each side of the square. That is more
    // than the reach of 9, so the whole kernel falls on opaque pixels.
    EXPECT_NEAR(linearPixel(blurred, 20, 20, AlphaMode::premultiplied)[3], 1.0f, 1e-4);
    // Half-way across the edge the coverage is one half, and it falls off outward.
    float atEdge = (linearPixel(blurred, 9, 20)[3] + linearPixel(blurred, 10, 20)[3]) / 2;
    // The edge at x = 10 lies between the centres 9.5 and 10.5, so neither pixel alone is one
    // half, but their errors cancel in the mean.
    EXPECT_NEAR(atEdge, 0.5f, 0.02f);
    EXPECT_LT(linearPixel(blurred, 5, 20)[3], 0.1f);
    EXPECT_EQ(linearPixel(blurred, 0, 0)[3], 0.0f);
}

// Records every region its pixels are asked for.
class ProbeOp final : public ImageOp {
public:
    static const OpInfo& info() {
        static const OpInfo i{"probe", "records requested regions", {}, {}};
        return i;
    }
    explicit ProbeOp(Rect extent) : ImageOp(info(), {}, {}) { setExtent(extent); }
    // Runs once per region requested. It is const, so the log and its mutex are mutable, and the
    // lock keeps the log intact if tiles are computed on several threads.
    void compute(InputPixels&, Tile& dst) const override {
        std::lock_guard lock(mutex);
        requests.push_back(dst.rect);
        // Pixels are four floats with alpha last, so starting at 3 and stepping by 4 writes only
        // alpha.
        for (std::size_t i = 3; i < dst.data.size(); i += 4) dst.data[i] = 1;
    }
    mutable std::mutex mutex;
    mutable std::vector<PixelRect> requests;
};

TEST(RenderContextTest, ATileOfABlurAsksItsInputOnlyForTheTileGrownByTheReach) {
    auto probe = std::make_shared<const ProbeOp>(Rect::fromXYWH(0, 0, 1000, 1000));
    Image blurred = gaussianBlur(Image(probe), 5);
    const auto& blurOp = dynamic_cast<const ImageOp&>(blurred.op());
    EXPECT_EQ(blurOp.name(), "CIGaussianBlur");
    EXPECT_EQ(blurOp.parameter("inputRadius"), 5.0);
    // The area is exactly one 64-pixel tile, so a single request is expected; a smaller tile size
    // would split it and break the count below.
    RenderContext({.threads = 1, .tileSize = 64}).render(blurred, {200, 300, 64, 64});
    ASSERT_EQ(probe->requests.size(), 1u);
    EXPECT_EQ(probe->requests[0], (PixelRect{185, 285, 94, 94}));  // reach 3 sigma = 15

    // Near the input's edge the request is cut to the pixels the input has.
    probe->requests.clear();
    RenderContext({.threads = 1, .tileSize = 64}).render(blurred, {-10, -10, 20, 20});
    ASSERT_EQ(probe->requests.size(), 1u);
    // The tile spans -10 to 10, which grows by 15 to -25 to 25; cutting at 0 leaves 25 pixels a
    // side.
    EXPECT_EQ(probe->requests[0], (PixelRect{0, 0, 25, 25}));
}

TEST(RenderContextTest, AWideBlurOfASmallImageFetchesOnlyThatImage) {
    // Reach 6000 around a 10x10 input: fetching the grown tile would need gigabytes.
    auto probe = std::make_shared<const ProbeOp>(Rect::fromXYWH(0, 0, 10, 10));
    Image blurred = gaussianBlur(Image(probe), 2000);
    Bitmap out = RenderContext({.threads = 1, .tileSize = 64}).render(blurred, {-20, -20, 50, 50});
    ASSERT_EQ(probe->requests.size(), 1u);
    EXPECT_EQ(probe->requests[0], (PixelRect{0, 0, 10, 10}));
    // 100 opaque pixels spread over a sigma of 2000 leave almost nothing, but not nothing.
    Tile centre = RenderContext::evaluate(blurred, {5, 5, 1, 1});
    // A Gaussian's peak weight is 1 / (2 * pi * sigma^2), so 100 pixels give about 100 /
    // 25,000,000, or 0.000004. The lower bound catches a blur that drops its input altogether.
    EXPECT_GT(centre.data[3], 0.0f);
    EXPECT_LT(centre.data[3], 0.01f);
}

TEST(RenderContextTest, TiledParallelRenderGivesTheBytesOfAOneTileRender) {
    Bitmap noise = makeBitmap(300, 200, [](int x, int y) {
        std::uint8_t a = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
        // Each colour is capped at the alpha, because premultiplied pixels can't have colour above
        // their coverage.
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(std::min<int>(a, (x * 31) % 256)), static_cast<std::uint8_t>(std::min<int>(a, y)),
                                           static_cast<std::uint8_t>(std::min<int>(a, 90)), a};
    });
    // The graph mixes operations that read neighbouring pixels, such as blurs, morphology and
    // resampling, with fractional offsets and layers covering only part of the area. These are the
    // cases where a tile border could show.
    Image base = imageFromBitmap(std::move(noise), AlphaMode::premultiplied);
    Image graph = blend(BlendMode::softLight, gaussianBlur(base, 4.5).transformed(AffineTransform::rotation(0.3).then(AffineTransform::translation(40, -10))),
                        sourceOver(colorControls(base, 1.3, 0.05, 1.1), randomNoise(7)));
    graph = morphologyMaximum(lanczosScale(graph, 0.7), 2);
    graph = sourceOver(lanczosResample(base, Rect{3.3, 2.1, 200.7, 150.2}, 90, 61).translated(17, 9), graph);
    graph = sourceIn(hueAdjust(graph, 1.0), crop(constantColor({1, 1, 1, 1}), Rect::fromXYWH(5, 5, 220, 150)));
    // A small layer with its blurred silhouette over the whole (tiles that miss
    // it copy the background), and pixels rendered once and read back.
    Image small = crop(colorInvert(base), Rect::fromXYWH(30.5, 20, 40, 30));
    graph = sourceOver(small, sourceOver(blurredSilhouette(small, {0.1f, 0.2f, 0.3f, 0.6f}, 6).translated(5, -4), graph));
    // The stored area runs from 25 to 75 and 15 to 55, enclosing all of the small layer (30.5 to
    // 70.5 and 20 to 50), so storing it cuts nothing off.
    graph = blend(BlendMode::multiply, imageFromTile(RenderContext().renderWorking(small, {25, 15, 50, 40})), graph);
    graph = stackLayers(graph, {{BlendMode::normal, small.translated(100, 50)},
                                {BlendMode::screen, crop(base, Rect::fromXYWH(0, 0, 300, 40))},
                                {BlendMode::hue, exposureAdjust(small, 0.5).translated(-20, 90)}});
    const PixelRect area{-7, -3, 250, 170};
    Bitmap reference = RenderContext({.threads = 1, .tileSize = 4096}).render(graph, area);
    // 37 divides neither 250 nor 170, so the tiles at the far edges are partial. The reference
    // tile size of 4096 holds the whole area in one tile.
    Bitmap tiled = RenderContext({.threads = 0, .tileSize = 37}).render(graph, area);
    ASSERT_EQ(reference.pixels.size(), tiled.pixels.size());
    EXPECT_TRUE(reference.pixels == tiled.pixels);
    FloatBitmap f1 = RenderContext({.threads = 1, .tileSize = 4096}).renderFloat(graph, area);
    FloatBitmap f2 = RenderContext({.threads = 0, .tileSize = 50}).renderFloat(graph, area);
    // Floats are compared exactly, since rounding to 8 bits could hide small differences between
    // the two tilings.
    EXPECT_TRUE(f1.pixels == f2.pixels);
}

TEST(RenderContextTest, WorkingPixelsRenderedOnceReadBackUnchanged) {
    Image graph = gaussianBlur(imageFromBitmap(makeBitmap(40, 30, [](int x, int y) {
                                   return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 8), 90, 255};
                               }), AlphaMode::premultiplied), 2);
    const PixelRect area{-3, -2, 45, 33};
    Tile once = RenderContext({.tileSize = 16}).renderWorking(graph, area);
    // Rendering in 16-pixel tiles must equal evaluating the 45 x 33 area in one go, bit for bit.
    EXPECT_EQ(once.data, RenderContext::evaluate(graph, area).data);
    Image stored = imageFromTile(once);
    EXPECT_EQ(stored.extent(), Rect::fromXYWH(-3, -2, 45, 33));
    // The blur extends past the stored area, so the graph is cropped to the same extent before
    // comparing. The region read is larger on every side, which also checks that the stored image
    // is transparent outside its extent.
    EXPECT_EQ(RenderContext::evaluate(stored, {-10, -10, 60, 50}).data, RenderContext::evaluate(crop(graph, stored.extent()), {-10, -10, 60, 50}).data);
}

TEST(RenderContextTest, OutputEncodings) {
    Image img = test::linearColor(0.5f, 0.25f, 0.0f, 0.5f);
    RenderContext ctx;
    Bitmap straight = ctx.render(img, {0, 0, 1, 1}, AlphaMode::straight);
    EXPECT_EQ(straight.at(0, 0)[0], 188);
    EXPECT_EQ(straight.at(0, 0)[1], 137);
    EXPECT_EQ(straight.at(0, 0)[3], 128);
    Bitmap premultiplied = ctx.render(img, {0, 0, 1, 1});
    // Premultiplying happens after encoding: linear 0.5 encodes to 0.7354, and times alpha 0.5 and
    // 255 that is 94. Multiplying in linear light first would give 0.25, which encodes to 137.
    EXPECT_EQ(premultiplied.at(0, 0)[0], 94);
    FloatBitmap srgb = ctx.renderFloat(img, {0, 0, 1, 1}, AlphaMode::straight, ColorEncoding::srgb);
    EXPECT_NEAR(srgb.pixels[0], 0.7354f, 1e-3);
    // 8-bit straight sRGB survives the trip through the working space unchanged.
    Bitmap all = makeBitmap(256, 8, [](int x, int y) {
        // Red runs through all 256 values at eight alphas: 255, then 37 to 253 in steps of 36.
        // Alpha 0 is left out because premultiplying by it would erase the colour.
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(255 - x), 7, static_cast<std::uint8_t>(y == 0 ? 255 : 1 + 36 * y)};
    });
    Bitmap back = ctx.render(imageFromBitmap(all, AlphaMode::straight), {0, 0, 256, 8}, AlphaMode::straight);
    EXPECT_TRUE(back.pixels == all.pixels);
}

} // namespace
} // namespace corvane
