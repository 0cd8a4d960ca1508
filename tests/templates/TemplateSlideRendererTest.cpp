/*
 * Checks the path from a template's layers to image bytes: a size check before drawing,
 * compositing onto the canvas colour, then encoding. The budget tests compare whole refusal
 * messages, so a change of wording breaks them as surely as a change of limit. The drawing test
 * decodes the encoded bytes again and samples pixels, which covers compositing and both formats in
 * one pass.
 */
#include "templates/TemplateSlideRenderer.hpp"

#include "base/McpToolError.hpp"
#include "codecs/ImageDecoder.hpp"
#include "imagecore/RenderContext.hpp"
#include "render/DesignEngine.hpp"
#include "render/ImageEngine.hpp"
#include "templates/TemplateTestSupport.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;

// Turns the outcome into a string: the refusal's message, or an empty string if the slide is
// accepted. Only McpToolError is caught; another exception type would fail the test.
std::string refusal(std::int64_t w, std::int64_t h, const std::map<std::string, Image>& images = {}) {
    CanvasSpec canvas;
    canvas.width = w;
    canvas.height = h;
    try {
        checkSlideBudget("big", canvas, images);
    } catch (const McpToolError& e) {
        return e.what();
    }
    return {};
}

TEST(TemplateSlideRenderer, RefusesOversizedCanvasesAndWorkingSets) {
    const std::string limit = " canvas \u2014 over the limit of 16384 px a side and 100 MP";
    EXPECT_EQ(refusal(100000, 100), "Template big has a 100000x100" + limit);
    EXPECT_EQ(refusal(100, 16385), "Template big has a 100x16385" + limit);
    EXPECT_EQ(refusal(10001, 10000), "Template big has a 10001x10000" + limit);
    // 16384 * 6103 is 99,991,552 pixels, and one more row would pass 100 million. The longest
    // permitted side is itself allowed.
    EXPECT_EQ(refusal(16384, 6103), "");  // just under 100 MP
    EXPECT_EQ(refusal(0, 0), "");         // nothing to draw is compositing's to report
    // The canvas is exactly 100 MP and passes the first check, so the working set decides: 100 for
    // the canvas plus 16000 * 13000 = 208 for the picture gives 308.
    EXPECT_EQ(refusal(10000, 10000, {{"a", pictureOf(16000, 13000)}}),
              "render working set is ~308 MP (canvas + 1 source images) \u2014 over the 300 MP budget; downscale the "
              "source images or the canvas");
}

TEST(TemplateSlideRenderer, DrawsOverTheCanvasColourAndEncodesPngOrJpeg) {
    // The red box covers 10 to 30 on both axes of a blue 64x48 canvas, so the sample at 2, 2 sees
    // only canvas and the one at 20, 20 only box.
    const Template t = templateOf({shapeLayer("Box", frameAt(10, 10, 20, 20), ColorValue{1, 0, 0, 1})}, 64, 48,
                                  ColorValue{0, 0, 1, 1});
    const DesignEngine designEngine;
    ImageEngine imageEngine;
    const std::optional<Image> slide = compositeSlide(t.layers, t.canvas, {}, designEngine, imageEngine);
    ASSERT_TRUE(slide);
    const RenderContext context;
    for (const bool jpeg : {false, true}) {
        const std::optional<std::string> bytes = encodeSlide(*slide, context, {jpeg, 0.8});
        ASSERT_TRUE(bytes) << jpeg;
        const DecodedImage decoded =
            decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
        EXPECT_EQ(decoded.info.format, jpeg ? ImageFormat::jpeg : ImageFormat::png);
        // The size must hold before pixels are read by coordinate.
        ASSERT_EQ(decoded.pixels.width, 64);
        ASSERT_EQ(decoded.pixels.height, 48);
        const int tolerance = jpeg ? 16 : 2;  // saturated colours lose a little to JPEG's chroma
        EXPECT_NEAR(decoded.pixels.at(2, 2)[2], 255, tolerance) << "canvas colour, jpeg " << jpeg;
        EXPECT_NEAR(decoded.pixels.at(20, 20)[0], 255, tolerance) << "layer, jpeg " << jpeg;
        // Blue must be gone inside the box, which shows that the layer replaces the canvas colour
        // and is not added to it.
        EXPECT_NEAR(decoded.pixels.at(20, 20)[2], 0, tolerance) << "layer, jpeg " << jpeg;
    }
}

} // namespace
} // namespace corvane
