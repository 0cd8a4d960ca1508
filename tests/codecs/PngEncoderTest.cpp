#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvane;

namespace {

// Noise with some structure, so that every strip compresses differently.
Bitmap noisyBitmap(int w, int h) {
    Bitmap b(w, h);
    std::uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            std::uint8_t* p = b.at(x, y);
            p[0] = static_cast<std::uint8_t>(x + (s >> 28));
            p[1] = static_cast<std::uint8_t>(y * 3 + (s >> 29));
            p[2] = static_cast<std::uint8_t>(s >> 24);
            p[3] = static_cast<std::uint8_t>((x / 7 + y / 5) % 2 ? 255 : (s >> 25));
        }
    return b;
}

} // namespace

// Compression runs on strips of rows in parallel; the strips must join into one
// stream that decodes to exactly the pixels given, at every size, level and
// profile (the smooth-shades predictor reads the row above, across strips).
TEST(PngEncoderTest, StripsJoinIntoOneLosslessStream) {
    constexpr PngProfile standard = PngProfile::standard, smooth = PngProfile::smoothShades;
    struct {
        int width, height, level;
        PngProfile profile;
    } cases[] = {{1, 1, 6, standard},      {3, 2, 0, standard},    {1500, 800, 6, standard}, {1500, 800, 1, standard},
                 {16384, 70, 9, standard}, {64, 3000, 6, standard}, {1, 1, 6, smooth},       {1, 5, 6, smooth},
                 {3, 2, 0, smooth},        {1500, 800, 6, smooth},  {64, 3000, 6, smooth}};
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " level " +
                                  std::to_string(c.level) + (c.profile == smooth ? " smooth" : " standard");
        Bitmap original = noisyBitmap(c.width, c.height);
        auto png = encodePng(original, AlphaMode::straight, c.level, c.profile);
        ASSERT_TRUE(png) << label;
        DecodedImage decoded = decodeImage(*png);
        ASSERT_EQ(decoded.pixels.width, c.width) << label;
        ASSERT_EQ(decoded.pixels.height, c.height) << label;
        EXPECT_TRUE(decoded.pixels.pixels == original.pixels) << label;
    }
}

TEST(PngEncoderTest, AnIndependentDecoderReadsTheFile) {
    test::TempDir dir;
    auto png = encodePng(noisyBitmap(1200, 900), AlphaMode::straight, 6);
    ASSERT_TRUE(png);
    test::writeFile(dir / "a.png", std::string(png->begin(), png->end()));
    const std::string command = "identify -format '%m %wx%h' " + (dir / "a.png").string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(dir / "out.txt");
    EXPECT_EQ(test::readFile(dir / "out.txt"), "PNG 1200x900");
}
