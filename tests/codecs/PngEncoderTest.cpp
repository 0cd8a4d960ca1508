/*
 * Encodes bitmaps to PNG bytes in memory and reads them back to show that pixels, chunk order and
 * thread count behave as promised. Round trips go from a computed bitmap through encodePng or
 * encodePngFile to decodeImage, and chunkTypes walks the raw bytes when the metadata matters
 * rather than the pixels. Two tests also save the file and hand it to the command-line tools
 * identify and vips, so both must be installed. The inputs come from fixed formulas, so a failure
 * repeats on the next run.
 */
#include "codecs/ColorProfiles.hpp"
#include "codecs/ImageDecoder.hpp"
#include "codecs/PngEncoder.hpp"
#include "imagecore/RenderContext.hpp"

#include "TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

using namespace corvane;

namespace {

// Noise with some structure, so that every strip compresses differently.
Bitmap noisyBitmap(int w, int h) {
    Bitmap b(w, h);
    // The fixed seed makes the noise the same on each run. The multiplication below wraps modulo
    // 2^32, which is well defined because s is unsigned.
    std::uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1103515245u + 12345u;
            std::uint8_t* p = b.at(x, y);
            // Adds noise of 0 to 15 to a ramp and keeps the low byte: x = 250 with noise 10 gives
            // 260, stored as 4.
            p[0] = static_cast<std::uint8_t>(x + (s >> 28));
            p[1] = static_cast<std::uint8_t>(y * 3 + (s >> 29));
            p[2] = static_cast<std::uint8_t>(s >> 24);
            // Cells of 7 by 5 pixels alternate between noisy alpha of 0 to 127 and full opacity:
            // (0, 0) is noisy, (7, 0) is 255. Colours are not scaled by alpha, so even a clear
            // pixel's colour has to survive the round trip.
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
        // The size is asserted before the pixels because equal byte counts alone would not tell
        // 3x2 from 2x3.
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
    // The format has no newline, so the output can be compared exactly. Error output goes into the
    // same file, which the assertion below prints when the tool fails.
    const std::string command = "identify -format '%m %wx%h' " + (dir / "a.png").string() + " > " +
                                (dir / "out.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(dir / "out.txt");
    EXPECT_EQ(test::readFile(dir / "out.txt"), "PNG 1200x900");
}

namespace {

// The chunk types of a PNG file in order, IDAT runs counted once.
std::vector<std::string> chunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Starts after the 8-byte PNG signature. A chunk takes at least 12 bytes, so the condition
    // keeps the reads of length and type inside the string and ends the walk on a cut-off tail.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        // The length is big-endian. Each char passes through uint8_t first, because where char is
        // signed a byte of 0x80 or more would widen with its upper bits set.
        const std::uint32_t length = (std::uint32_t{static_cast<std::uint8_t>(png[at])} << 24) |
                                     (std::uint32_t{static_cast<std::uint8_t>(png[at + 1])} << 16) |
                                     (std::uint32_t{static_cast<std::uint8_t>(png[at + 2])} << 8) |
                                     std::uint32_t{static_cast<std::uint8_t>(png[at + 3])};
        std::string type = png.substr(at + 4, 4);
        if (types.empty() || type != "IDAT" || types.back() != "IDAT") types.push_back(std::move(type));
        // Skips 4 length bytes, 4 type bytes, the data and 4 CRC bytes. IHDR holds 13 bytes, so
        // the walk goes from 8 to 33.
        at += 12 + length;
    }
    return types;
}

} // namespace

// A 100 MP export file: the same bytes however many threads compress it,
// the pixels given (un-premultiplied) read back by libpng, and vips reading
// the whole file to the same average.
TEST(PngEncoderTest, A100MegapixelFileIsTheSameForAnyThreadCount) {
    constexpr int w = 10000, h = 10000;
    Bitmap premultiplied(w, h);
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = premultiplied.row(y);
        for (int x = 0; x < w; ++x, p += 4) {
            // Shades with a seam every few hundred rows, and some translucency.
            const int a = (y / 700) % 3 == 0 ? 255 : 128;
            const int r = (x / 40) & 255, g = (y / 40) & 255, b = (x + y) / 80 & 255;
            // Division truncates: r = 200 with a = 128 is stored as 100. The check further down
            // therefore starts from these stored values and not from r, g and b.
            p[0] = static_cast<std::uint8_t>(r * a / 255);
            p[1] = static_cast<std::uint8_t>(g * a / 255);
            p[2] = static_cast<std::uint8_t>(b * a / 255);
            p[3] = static_cast<std::uint8_t>(a);
        }
    }
    const RasterView view = rasterViewOf(premultiplied, true);
    std::optional<std::string> all = encodePngFile(view, {.threads = 0});
    ASSERT_TRUE(all);
    // The file made with threads = 0 is the reference, and both other counts must reproduce it
    // byte for byte.
    for (unsigned threads : {1u, 3u}) {
        std::optional<std::string> some = encodePngFile(view, {.threads = threads});
        ASSERT_TRUE(some);
        EXPECT_TRUE(*some == *all) << threads << " threads gave other bytes";
    }
    const DecodedImage decoded = decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(all->data()), all->size()));
    ASSERT_EQ(decoded.pixels.width, w);
    ASSERT_EQ(decoded.pixels.height, h);
    // Samples a grid instead of 100 million pixels. Steps of 37 and 41 share no factor with the
    // 40-pixel shade blocks, so the samples fall at varying places within them.
    for (int y = 0; y < h; y += 37) {
        for (int x = 0; x < w; x += 41) {
            const std::uint8_t* p = premultiplied.at(x, y);
            const std::uint8_t* q = decoded.pixels.at(x, y);
            const int a = p[3];
            ASSERT_EQ(q[3], a);
            // Dividing by a needs a nonzero alpha, which holds as the bitmap has just 255 and 128.
            // Adding a / 2 rounds to nearest: 100 at alpha 128 gives (25500 + 64) / 128 = 199.
            for (int c = 0; c < 3; ++c) ASSERT_EQ(q[c], std::min(255, (p[c] * 255 + a / 2) / a)) << x << "," << y;
        }
    }
    // Sums alpha along with the colours, because vips avg takes its mean over all bands.
    for (std::size_t i = 0; i < decoded.pixels.pixels.size(); ++i) sum += decoded.pixels.pixels[i];

    test::TempDir dir;
    test::writeFile(dir / "big.png", *all);
    const std::string command = "vips avg " + (dir / "big.png").string() + " > " + (dir / "avg.txt").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << test::readFile(dir / "avg.txt");
    EXPECT_NEAR(std::stod(test::readFile(dir / "avg.txt")), sum / static_cast<double>(decoded.pixels.pixels.size()), 1e-3);
}

// An export file carries its profile and resolution in place of the sRGB
// chunks, the same pixels as the plain encoding.
TEST(PngEncoderTest, ExportFilesCarryTheirProfileAndResolution) {
    const Bitmap pixels = noisyBitmap(1500, 800);
    RasterView view = rasterViewOf(pixels, false);
    const std::string icc = "not really a profile, but bytes to embed";
    view.icc = icc;
    view.dpi = 300;
    std::optional<std::string> tagged = encodePngFile(view);
    ASSERT_TRUE(tagged);
    EXPECT_EQ(chunkTypes(*tagged), (std::vector<std::string>{"IHDR", "iCCP", "pHYs", "IDAT", "IEND"}));
    // Only the profile is cleared, the resolution stays. The second file thus shows that pHYs does
    // not depend on iCCP, and that the sRGB chunks do not return when the profile is absent.
    view.icc = {};
    std::optional<std::string> untagged = encodePngFile(view);
    ASSERT_TRUE(untagged);
    EXPECT_EQ(chunkTypes(*untagged), (std::vector<std::string>{"IHDR", "pHYs", "IDAT", "IEND"}));
    auto plain = encodePng(pixels, AlphaMode::straight);
    ASSERT_TRUE(plain);
    EXPECT_EQ(chunkTypes(std::string(plain->begin(), plain->end())),
              (std::vector<std::string>{"IHDR", "sRGB", "gAMA", "cHRM", "IDAT", "IEND"}));
    const DecodedImage decoded =
        decodeImage(std::span(reinterpret_cast<const std::uint8_t*>(untagged->data()), untagged->size()));
    EXPECT_TRUE(decoded.pixels.pixels == pixels.pixels);
    // A default view has no image to encode, and the encoder must report that through an empty
    // result.
    EXPECT_FALSE(encodePngFile(RasterView{}));
}
